// The mission runner end to end: the real queue and store, real git restore points, the
// stand-in model server behind a small scripted agent turn, and a stand-in notification server
// on the private session bus.

#include "missions/EngineMissionRunner.h"

#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "missions/MissionQueue.h"
#include "platform/DesktopNotifications.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/ScriptedAgentTurn.h"
#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Receives notifications as a desktop's notification server does, on a bus connection of
// its own so that they really cross the bus.
class NotificationStandin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // What a test checks of one Notify call. The identifier comes from the "x-korvu-identifier"
    // hint and ties the notice to a mission or to a marker.
    struct Notice {
        QString identifier;
        QString title;
        QString body;
    };

    // Leaves early when start() never connected, as after a SetUp that failed before it. Otherwise
    // the name is given up before its connection is closed.
    ~NotificationStandin() override {
        if (!m_bus.isConnected()) return;
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // Each step runs only if the one before it succeeded, and the service name comes last, so that
    // the object is already there when the name appears on the bus.
    bool start() {
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("notification-standin"));
        return m_bus.isConnected() &&
               m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    /// Every notice received up to a marker posted now: the bus keeps one sender's order, so
    /// nothing posted before the marker can still be on its way.
    QList<Notice> noticesSoFar() {
        // A new id for each call lets the marker be told from the missions' notices and from
        // earlier markers. Markers stay in `notices`, so a second call in one test would also
        // return the first call's marker.
        const QString marker = QUuid::createUuid().toString();
        DesktopNotifications::poster(marker, QStringLiteral("marqueur"), QString());
        const bool arrived = TestWait::until([&] {
            return std::any_of(notices.cbegin(), notices.cend(),
                               [&](const Notice& notice) { return notice.identifier == marker; });
        });
        // Not an ASSERT, which cannot be used in a function that returns a value. After a timeout
        // the loop below meets no marker and returns everything received.
        EXPECT_TRUE(arrived) << "the marker notice never arrived";
        QList<Notice> before;
        for (const Notice& notice : notices) {
            if (notice.identifier == marker) break;
            before.append(notice);
        }
        return before;
    }

    // In order of arrival, markers included; tests read it through noticesSoFar().
    QList<Notice> notices;

public slots:
    // Appends even when the caller asks to replace a notice, so the size of the list is the number
    // of calls. That size is also the returned id, which starts at 1.
    uint Notify(const QString& /*application*/, uint /*replaces*/, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& hints, int /*timeout*/) {
        notices.append(
            {hints.value(QStringLiteral("x-korvu-identifier")).toString(), summary, body});
        return uint(notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    QDBusConnection m_bus{QString()};
};

// The exact note of an interrupted turn. A stop by the user leaves it both as the mission's
// summary and as the last message; the time limit leaves it only in the conversation.
const QString interruptionNote = QStringLiteral(
    "Tache interrompue avant la fin (stop ou changement de conversation). Rien n'est perdu : "
    "renvoie la demande ou ecris « continue » pour reprendre ici.");

// Gives each test a project, a queue file in a temporary folder and a model server that plays back
// queued replies. A test queues its replies first, then its missions, waits until the queue is
// idle, and checks the stored mission, the conversation and the notices.
class EngineMissionRunnerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Must follow listen(), since the port is known only then, and must come before anything
        // that talks to the model.
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel(QStringLiteral("gemma4:12b"), {"completion", "tools"}, 32768);
        ASSERT_TRUE(notifications.start());
        project =
            *pm().createProject(QStringLiteral("Demo"), QString(), QStringLiteral("gemma4:12b"));
        // The agent turn is static in ChatViewModel, hence common to the whole process. Some tests
        // replace it again, and TearDown clears it so that it does not leak into the next test.
        ChatViewModel::setAgentTurn(TestAgent::scriptedTurn());
        queue = std::make_unique<MissionQueue>(folder.filePath("missions.json"), true);
        // The queue gets only the runner's address, so the runner has to outlive it.
        queue->setRunner(&runner);
    }

    // Also runs after a SetUp that failed halfway, when `queue` may still be null; reset() accepts
    // that. The queue goes first, while the runner it points to still exists.
    void TearDown() override {
        queue.reset();
        ChatViewModel::setAgentTurn({});
    }

    static ProjectManager& pm() { return ProjectManager::shared(); }

    // Queues a mission and waits until the worker is done with everything due.
    Mission runMission(const QString& prompt,
                       std::optional<Recurrence::Value> recurrence = std::nullopt) {
        // A true result would mean that the mission was refused, so the tests expect false.
        EXPECT_FALSE(queue->enqueue(project.id, prompt, std::nullopt, recurrence));
        // The newest mission stands first in the list. Its id has to be taken before the wait,
        // because a recurring mission puts its next occurrence in front once it has run.
        const QUuid id = queue->missions().first().id;
        EXPECT_TRUE(waitUntilIdle());
        // A mission that has vanished gives an empty one, so the caller's checks fail instead of
        // dereferencing nothing.
        return queue->mission(id).value_or(Mission());
    }

    bool waitUntilIdle() {
        // The 5 minutes (300 s) are well under the runner's normal limit of 1200 s. A queue that
        // moves on only when that limit expires therefore fails here instead of passing late.
        return TestWait::until([&] { return !queue->isWorking(); }, 5min);
    }

    // The chat requests of turns (titles are asked without streaming).
    qsizetype streamedChats() const {
        qsizetype count = 0;
        for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
            count += request.json().value("stream").toBool(true) ? 1 : 0;
        return count;
    }

    // A model answer that asks for the `write` tool instead of giving text. The scripted turn
    // carries it out and then asks the model again, so a test queues one more reply after it.
    static QByteArray writeCall(const QString& path, const QString& content) {
        return ModelStandin::toolCallsLine(
            {{QStringLiteral("write"), QJsonObject{{"path", path}, {"content", content}}}});
    }
    static QByteArray token(const QString& text) { return ModelStandin::tokenLine(text); }
    static QByteArray done() { return ModelStandin::doneLine(QStringLiteral("stop"), 3, 7); }

    // The form in which the runner puts a mission's id in the notice: capitals, no braces.
    static QString upperId(const Mission& mission) {
        return mission.id.toString(QUuid::WithoutBraces).toUpper();
    }

    // Members are destroyed in reverse order, which keeps `queue` after `runner` and `models`
    // after `server` in this list, each one after what it refers to.
    QTemporaryDir folder;
    StandinServer server;
    ModelStandin models{server};
    NotificationStandin notifications;
    Project project;
    EngineMissionRunner runner;
    std::unique_ptr<MissionQueue> queue;
};

// The first mission of a workspace that has no restore point yet lists the files it changed,
// and not those that were there before it.
TEST_F(EngineMissionRunnerTest, TheFirstMissionOfAWorkspaceListsTheFilesItChanged) {
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("lisezmoi.txt"), QStringLiteral("x")));
    // Makes sure that the case is the intended one: a file is present, but no restore point has
    // recorded it yet.
    ASSERT_TRUE(QCoro::waitFor(pm().checkpoints(project.id)).isEmpty());
    // Replies are used in the order queued: the first request gets the tool call, and the second,
    // sent once the file is written, gets the closing text.
    models.queueChat(ModelStandin::stream({writeCall("bonjour.txt", "Bonjour"), done()}));
    models.queueChat(ModelStandin::stream({token("C'est fait."), done()}));

    const Mission mission = runMission(QStringLiteral("Ecris bonjour.txt"));

    EXPECT_EQ(mission.status, Mission::Status::terminee);
    // `lisezmoi.txt` must not appear, although no restore point from before the run knew of it.
    EXPECT_EQ(mission.filesChanged, QStringList({"bonjour.txt"}));
}

TEST_F(EngineMissionRunnerTest, AFinishedMissionRecordsItsRunInAFreshConversationAndIsNotified) {
    // The conversation the user has open, still empty: a mission must not write into it.
    const QString open = pm().createConversation(project.id).id;
    // A first restore point, so that there is a head before the run to compare with.
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("lisezmoi.txt"), QStringLiteral("x")));
    QCoro::waitFor(pm().checkpoint(project.id, QStringLiteral("depart")));
    models.queueChat(ModelStandin::stream({writeCall("bonjour.txt", "Bonjour"), done()}));
    models.queueChat(ModelStandin::stream({token("C'est fait : "), token("bonjour.txt."), done()}));

    const Mission mission = runMission(QStringLiteral("Ecris bonjour.txt"));

    EXPECT_EQ(mission.status, Mission::Status::terminee);
    // The two tokens arrive separately and are joined without anything added between them.
    EXPECT_EQ(mission.summary, QStringLiteral("C'est fait : bonjour.txt."));
    // The one tool call counts as a step; the closing text does not.
    EXPECT_EQ(mission.stepCount, 1);
    EXPECT_EQ(mission.filesChanged, QStringList({"bonjour.txt"}));
    // Both are optional, and the next line dereferences them.
    ASSERT_TRUE(mission.startedAt && mission.finishedAt);
    EXPECT_LE(*mission.startedAt, *mission.finishedAt);
    ASSERT_TRUE(mission.conversationId);
    // Together with the next check, this shows that the mission opened its own conversation and
    // left the user's empty one alone.
    EXPECT_NE(*mission.conversationId, open);
    EXPECT_TRUE(pm().conversation(project.id, open)->messages.isEmpty());
    const std::optional<Conversation> stored =
        pm().conversation(project.id, *mission.conversationId);
    ASSERT_TRUE(stored);
    // The conversation begins with the mission's prompt as it was typed and ends with the text
    // that became the summary.
    EXPECT_EQ(stored->messages.first().content, QStringLiteral("Ecris bonjour.txt"));
    EXPECT_EQ(stored->messages.last().content, QStringLiteral("C'est fait : bonjour.txt."));
    EXPECT_FALSE(queue->runningMissionId());
    // The runner lets its engine go at the end of a run, so nothing remains that a later stop
    // could act on.
    EXPECT_FALSE(runner.runningEngine());

    const QList<NotificationStandin::Notice> notices = notifications.noticesSoFar();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().identifier, upperId(mission));
    EXPECT_EQ(notices.first().title, QStringLiteral("Mission terminée"));
    // The parts are the prompt, the step count and the file count, here one `write` call and one
    // changed file.
    EXPECT_EQ(notices.first().body,
              QStringLiteral("Ecris bonjour.txt — 1 étape(s) · 1 fichier(s)"));
}

TEST_F(EngineMissionRunnerTest, AStopGivesInterruptedWithoutNoticeOrNextOccurrence) {
    // The server takes the request and never answers, so the turn stays open until something stops
    // it.
    models.queueChat(StandinResponse::silence());
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Long travail"), std::nullopt,
                                Recurrence::quotidienne));
    const QUuid id = queue->missions().first().id;
    // Waits for the request to reach the server; a stop before that could fall ahead of the turn
    // and would test something else.
    ASSERT_TRUE(TestWait::until([&] { return streamedChats() == 1; }));
    ASSERT_EQ(queue->runningMissionId(), id);
    ASSERT_TRUE(runner.runningEngine());

    queue->stopCurrent();
    ASSERT_TRUE(waitUntilIdle());

    const Mission mission = *queue->mission(id);
    EXPECT_EQ(mission.status, Mission::Status::interrompue);
    EXPECT_EQ(mission.summary, interruptionNote);
    EXPECT_TRUE(mission.finishedAt.has_value());
    // The mission is daily, and a normal end would have added tomorrow's; the user's stop ends the
    // series.
    EXPECT_EQ(queue->missions().size(), 1) << "no next occurrence after a stop";
    EXPECT_EQ(pm().conversation(project.id, *mission.conversationId)->messages.last().content,
              interruptionNote);
    // The user asked for this end, so no notice tells of it.
    EXPECT_TRUE(notifications.noticesSoFar().isEmpty());
}

TEST_F(EngineMissionRunnerTest, TheSummaryIsTheLastAssistantTextThatIsNotEmpty) {
    // Appends messages directly, without any model request. Read from the end, the runner has to
    // pass over a system note, an empty assistant text and a user message before it reaches "Tout
    // est pret."; "Je commence." would mean that it read from the start.
    ChatViewModel::setAgentTurn([](std::shared_ptr<ChatViewModel> engine, Turn) -> QCoro::Task<> {
        for (const auto& [role, text] :
             QList<std::pair<QString, QString>>{{"assistant", "Je commence."},
                                                {"assistant", "Tout est pret."},
                                                {"user", "RESULTAT check (ok)"},
                                                {"assistant", ""},
                                                {"system", "Note de l'application."}}) {
            ChatMessage message;
            message.role = role;
            message.content = text;
            engine->appendMessage(message);
        }
        co_return;
    });

    const Mission mission = runMission(QStringLiteral("Prepare tout"));

    EXPECT_EQ(mission.summary, QStringLiteral("Tout est pret."));
}

TEST_F(EngineMissionRunnerTest, AnAgentThatStopsOnItsOwnIsBlockedAndNotifiedSo) {
    // Imitates an agent that gives up: the turn returns normally and its last word is a system
    // note starting with "Arret :". No assistant text exists, so the summary must come from the
    // note.
    ChatViewModel::setAgentTurn([](std::shared_ptr<ChatViewModel> engine, Turn) -> QCoro::Task<> {
        ChatMessage note;
        note.role = QStringLiteral("system");
        note.content = QStringLiteral("Arret : budget epuise (80 etapes, 900 s).");
        engine->appendMessage(note);
        co_return;
    });

    const Mission mission = runMission(QStringLiteral("Refais tout"));

    EXPECT_EQ(mission.status, Mission::Status::bloquee);
    EXPECT_EQ(mission.summary, QStringLiteral("Arret : budget epuise (80 etapes, 900 s)."));
    const QList<NotificationStandin::Notice> notices = notifications.noticesSoFar();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().title, QStringLiteral("Mission bloquée"));
    // With no changed file, the body ends after the steps, without a "0 fichier(s)".
    EXPECT_EQ(notices.first().body, QStringLiteral("Refais tout — 0 étape(s)"));
}

TEST_F(EngineMissionRunnerTest, ARunThatNeverStartsIsBlockedAtOnceAndTheQueueMovesOn) {
    // One reply is enough for two missions, because the blank one sends no request.
    models.queueChat(ModelStandin::stream({token("Fait."), done()}));
    // A blank request starts no turn in the engine.
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("  \n")));
    const QUuid blank = queue->missions().first().id;
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Dis bonjour")));
    // Read right after the second enqueue, when first() means the second mission and no longer the
    // blank one.
    const QUuid next = queue->missions().first().id;

    ASSERT_TRUE(waitUntilIdle()) << "the queue waited on a run that never started";

    const Mission never = *queue->mission(blank);
    EXPECT_EQ(never.status, Mission::Status::bloquee);
    EXPECT_EQ(never.summary,
              QStringLiteral("La mission n'a pas demarre : le moteur n'a lance aucun tour."));
    EXPECT_EQ(queue->mission(next)->status, Mission::Status::terminee);
    EXPECT_EQ(queue->mission(next)->summary, QStringLiteral("Fait."));
    const QList<NotificationStandin::Notice> notices = notifications.noticesSoFar();
    // The blank mission's notice comes first: missions run in the order queued, although the list
    // shows the newest first.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(0).title, QStringLiteral("Mission bloquée"));
    EXPECT_EQ(notices.at(0).identifier, upperId(never));
    EXPECT_EQ(notices.at(1).title, QStringLiteral("Mission terminée"));
}

TEST_F(EngineMissionRunnerTest, AnInstantModelFailureDoesNotStallTheQueue) {
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    models.queueChat(ModelStandin::stream({token("Fait."), done()}));
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Premier")));
    // Both missions are queued before the wait, so the second has to start by itself when the
    // first one fails. The error reply goes to the first and the normal one to the second.
    const QUuid first = queue->missions().first().id;
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Second")));
    const QUuid second = queue->missions().first().id;

    // With the full 1200 s limit: the end of the turn, not a poll, ends each wait.
    ASSERT_TRUE(waitUntilIdle()) << "the queue stalled after an instant failure";

    // Only the beginning is compared, as the rest carries the detail of the failure.
    EXPECT_TRUE(queue->mission(first)->summary.startsWith(u"Erreur du modele : "))
        << queue->mission(first)->summary.toStdString();
    EXPECT_EQ(queue->mission(second)->status, Mission::Status::terminee);
    EXPECT_EQ(queue->mission(second)->summary, QStringLiteral("Fait."));
}

struct FailedModelCase {
    const char* name;
    // The model server is down; otherwise it sends three pieces of the answer and closes.
    bool serverDown;
    QString cause; // how the summary begins
};

// Adds a parameter to the fixture above while keeping its SetUp and TearDown, which is why it
// takes WithParamInterface and not TestWithParam, itself a full test class.
class EngineMissionRunnerFailedModel : public EngineMissionRunnerTest,
                                       public testing::WithParamInterface<FailedModelCase> {};

// A mission whose model fails for good is blocked with the cause as its summary, never
// finished: "Retirer les terminees" would take a finished one away. The real agent turn tries
// twice more, 2 s apart, before it gives up.
TEST_P(EngineMissionRunnerFailedModel, IsBlockedWithTheCause) {
    // Replaces the scripted turn installed by SetUp, because the retries under test belong to the
    // real one.
    AgentTurn::install();
    if (GetParam().serverDown) {
        // OLLAMA_HOST still names the closed port, so each attempt fails to connect.
        server.close();
    } else {
        // One cut answer for each attempt: the first and its two retries. With fewer, a retry
        // would not meet the failure that this case is about.
        for (int attempt = 0; attempt < 3; ++attempt)
            models.queueChat(
                StandinResponse::cutLines({token("Voici "), token("le "), token("debut")}));
    }

    const Mission mission = runMission(QStringLiteral("Ecris la page"));

    EXPECT_EQ(mission.status, Mission::Status::bloquee);
    EXPECT_TRUE(mission.summary.startsWith(GetParam().cause)) << mission.summary.toStdString();
    const QList<NotificationStandin::Notice> notices = notifications.noticesSoFar();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().title, QStringLiteral("Mission bloquée"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EngineMissionRunnerFailedModel,
    testing::Values(FailedModelCase{"cutMidAnswer", false,
                                    QStringLiteral("La connexion au serveur a ete coupee.")},
                    FailedModelCase{"serverDown", true,
                                    QStringLiteral("Le moteur local ne repond pas")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineMissionRunnerTest, ARunAtItsTimeLimitIsStoppedAndBlockedNeverFinished) {
    // Cuts the 1200 s limit to one second, which then shows in the summary as "(1 s)".
    runner.setRunLimit(1s);
    models.queueChat(StandinResponse::silence());

    const Mission mission = runMission(QStringLiteral("Sans fin"), Recurrence::hebdomadaire);

    EXPECT_EQ(mission.status, Mission::Status::bloquee);
    EXPECT_EQ(mission.summary,
              QStringLiteral("Arret : temps limite de la mission atteint (1 s). Le travail fait "
                             "jusque-la reste dans la conversation."));
    // The limit stops the turn as a user's stop does, hence the same note in the conversation; the
    // mission itself differs, with a blocked status, its own summary and a notice.
    EXPECT_EQ(pm().conversation(project.id, *mission.conversationId)->messages.last().content,
              interruptionNote);
    const QList<NotificationStandin::Notice> notices = notifications.noticesSoFar();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().title, QStringLiteral("Mission bloquée"));
    ASSERT_EQ(queue->missions().size(), 2) << "a recurring mission keeps coming back";
    // The next weekly occurrence stands in front. It is not due yet, so the queue counts as idle
    // although a mission is waiting.
    EXPECT_EQ(queue->missions().first().status, Mission::Status::programmee);
}

TEST_F(EngineMissionRunnerTest, AMissionWhoseProjectIsGoneIsBlockedWithoutRunOrNotice) {
    // No project has this id. The queue takes the mission all the same, and the missing project is
    // found only when its turn comes.
    EXPECT_FALSE(queue->enqueue(QStringLiteral("disparu"), QStringLiteral("Fais"), std::nullopt,
                                Recurrence::quotidienne));
    const QUuid id = queue->missions().first().id;
    ASSERT_TRUE(waitUntilIdle());

    const Mission mission = *queue->mission(id);
    EXPECT_EQ(mission.status, Mission::Status::bloquee);
    EXPECT_EQ(mission.summary, QStringLiteral("Projet introuvable."));
    // The mission is blocked before a run begins, so it has neither times nor a conversation,
    // unlike one that fails during its run.
    EXPECT_FALSE(mission.startedAt);
    EXPECT_FALSE(mission.finishedAt);
    EXPECT_FALSE(mission.conversationId);
    // Daily, yet no next occurrence is added: without its project it could only fail again.
    EXPECT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(streamedChats(), 0);
    EXPECT_TRUE(notifications.noticesSoFar().isEmpty());
}

// The title is asked of the model as the turn closes and may come back after the run has ended
// and let its engine go: it is written all the same.
TEST_F(EngineMissionRunnerTest, ATitleThatComesBackAfterTheRunIsWritten) {
    models.queueChat(ModelStandin::stream({token("Fait."), done()}));
    bool released = false;
    StandinResponse title = ModelStandin::onceReply(QStringLiteral("Bonjour du matin"));
    // The body moves into a piece that is held until `released` is true. std::exchange leaves the
    // body empty, so nothing of the title goes out early.
    title.pieces.append({std::exchange(title.body, {}), 0, [&] { return released; }});
    // Tied to the title's prompt, so this reply cannot be taken by the turn's own request,
    // whichever comes first.
    models.queueChatWhen(QStringLiteral("Donne un titre"), title, false);

    const Mission mission = runMission(QStringLiteral("Dis bonjour"));
    ASSERT_TRUE(mission.conversationId);
    EXPECT_EQ(mission.status, Mission::Status::terminee);
    EXPECT_FALSE(runner.runningEngine());
    // Counts all chats, streamed or not: the answer and the title. Releasing only after the title
    // was asked, with the engine already gone, makes the late arrival certain.
    ASSERT_TRUE(TestWait::until([&] { return server.requests("/api/chat").size() == 2; }));
    released = true;

    // Reads the stored conversations, since the engine that asked for the title is no longer held
    // by the runner.
    const auto storedTitle = [&] {
        for (const Conversation& c : pm().loadConversations(project.id))
            if (c.id == *mission.conversationId) return c.titre.value_or(QString());
        return QString();
    };
    EXPECT_TRUE(TestWait::until([&] { return storedTitle() == "Bonjour du matin"; }))
        << storedTitle().toStdString();
}

TEST_F(EngineMissionRunnerTest, ALongAnswerIsStoredCutToItsFirst1500Characters) {
    // Each letter carries a combining accent: two code units, one character.
    const QString letter = QStringLiteral("e\u0301");
    // 2000 letters make 4000 code units. Cut by characters, 1500 letters (3000 units) remain; a
    // cut by code units would leave only 750.
    models.queueChat(ModelStandin::stream({token(letter.repeated(2000)), done()}));

    const Mission mission = runMission(QStringLiteral("Raconte"));

    EXPECT_EQ(mission.summary, letter.repeated(1500));
}

// Needs no fixture, as the title and body are static functions of a mission alone.
TEST(EngineMissionRunnerNoticeTest, TheBodyCountsStepsAndChangedFilesAfterThePromptsStart) {
    Mission mission = Mission::create(QStringLiteral("p"), QString(), std::nullopt, std::nullopt);
    const QString letter = QStringLiteral("e\u0301");
    // Of the 80 letters the notice keeps 70, counted as characters: 140 code units, with no accent
    // parted from its letter.
    mission.prompt = letter.repeated(80);
    mission.stepCount = 12;
    mission.filesChanged = {"a", "b", "c"};
    mission.status = Mission::Status::terminee;
    EXPECT_EQ(EngineMissionRunner::noticeTitle(mission), QStringLiteral("Mission terminée"));
    EXPECT_EQ(EngineMissionRunner::noticeBody(mission),
              letter.repeated(70) + QStringLiteral(" — 12 étape(s) · 3 fichier(s)"));

    // An empty list drops the separator and the file count together, while the steps stay.
    mission.filesChanged.clear();
    mission.status = Mission::Status::interrompue;
    // An interrupted mission gets the same title as a blocked one; a finished one has its own.
    EXPECT_EQ(EngineMissionRunner::noticeTitle(mission), QStringLiteral("Mission bloquée"));
    EXPECT_EQ(EngineMissionRunner::noticeBody(mission),
              letter.repeated(70) + QStringLiteral(" — 12 étape(s)"));
}

} // namespace

#include "EngineMissionRunnerTest.moc"
