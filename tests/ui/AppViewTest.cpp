#include "ui/main/AppView.h"

#include "QmlTestWindow.h"
#include "RootViewDoubles.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "fixtures/AccountStandin.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/views/CourrielZoneControleur.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionQueue.h"
#include "missions/MissionRunner.h"
#include "models/AccountStore.h"
#include "store/ChatMessage.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/PreviewAddress.h"
#include "support/TestFiles.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

// Static QML plugins have to be named in the program, or the linker drops them and an import such
// as Korvu.Chat, which the last test loads, finds no module.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ChatPlugin)

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Fixture shared by every test here: it empties the project store, builds the view on doubles and
// keeps handles on those doubles so that a test can read what the view asked of them.
class AppViewTest : public testing::Test {
protected:
    // Each test lays out its own projects: the store's default one is taken away.
    void SetUp() override {
        // The list is held by value because each deletion changes the store's own list during the
        // loop. deleteProject() gives a result that tests false when it succeeds, hence
        // EXPECT_FALSE here and in the tests below.
        const QList<Project> existing = pm.projects();
        for (const Project& project : existing)
            EXPECT_FALSE(pm.deleteProject(project));
        // Fatal on purpose: a project left behind would change which one bootstrap() selects, and
        // the later checks would fail for an unrelated reason.
        ASSERT_TRUE(pm.projects().isEmpty());
    }

    // Builds the view on counting services and replaces the one from an earlier call. The new view
    // is constructed before the old one is destroyed by the assignment, so a test that needs the
    // first gone calls view.reset() beforehand. The counters are not reset here and add up over
    // successive views.
    AppView& make(bool online = true,
                  const std::function<void(AppView::Services&)>& adjust = nullptr,
                  MissionQueue* missions = nullptr) {
        auto engineOwned = std::make_unique<RecordingEngine>();
        // The raw pointer is taken before the unique_ptr is moved into the view; afterwards
        // engineOwned is empty.
        engine = engineOwned.get();
        auto clockOwned = std::make_unique<ManualClock>();
        clock = clockOwned.get();
        AppView::Services services;
        services.checkStatus = [this, online]() -> QCoro::Task<bool> {
            // Counted before the wait, while answers is counted after it, so a test can tell a
            // question that was asked from one that was answered.
            ++checks;
            // The answer comes later, as the server's does.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            ++answers;
            co_return online;
        };
        services.relaunchOllama = [this] { ++relaunches; };
        services.refreshOllama = [this] { ++refreshes; };
        services.pumpMissions = [this] { ++pumps; };
        services.refreshAccount = [this] { ++accountRefreshes; };
        services.missions = missions;
        // Runs after the defaults are set, so a test can replace any of them, or fill in services
        // left unset here, such as checkUpdates and mailDesk.
        if (adjust) adjust(services);
        view =
            std::make_unique<AppView>(pm, std::move(engineOwned), services, std::move(clockOwned));
        return *view;
    }

    // The view's window, announced to the view before it shows, as the application does.
    QQuickWindow& openWindow(AppView& root) {
        QmlTestWindow::setUpRendering();
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 100);
        root.windowOpened(window.get());
        return *window;
    }

    Project addProject(const QString& name) { return *pm.createProject(name, ""); }

    // With withMessages the conversation is saved holding one user message, which makes it one the
    // view opens by itself; without it the conversation exists but counts as empty. The value
    // returned is a snapshot and does not follow later changes in the store.
    Conversation addConversation(const QString& projectId, bool withMessages) {
        Conversation conversation = pm.createConversation(projectId);
        if (withMessages) {
            conversation.messages.append(ChatMessage{.role = "user", .content = "Bonjour"});
            EXPECT_FALSE(pm.saveConversation(conversation));
        }
        return conversation;
    }

    // The process-wide store, not one per test: what a test creates stays there until SetUp() of
    // the next one in the same process deletes it.
    ProjectManager& pm = ProjectManager::shared();
    std::unique_ptr<AppView> view;
    // Gone before the view, as the application's window is.
    std::unique_ptr<QQuickWindow> window;
    // Owned by the view, like clock: both pointers dangle after view.reset() and change with each
    // make(). The engine's calls list holds one string per request, with "-" for an absent id:
    // "new project conversation", "load conversation project", "bind project conversation", "send
    // text project conversation mode", "stop" and "failure message".
    RecordingEngine* engine = nullptr;
    ManualClock* clock = nullptr;
    // One counter per service that make() installs. They are plain members, so a test that builds
    // several views either resets them or compares running totals.
    int checks = 0, answers = 0, relaunches = 0, refreshes = 0, pumps = 0, accountRefreshes = 0;
};

// A store's projects and the one bootstrap() must select. The expectation is a name because ids
// are known only once the projects are created; nullopt means that nothing gets selected.
struct StartCase {
    std::string name;
    QStringList projects;
    std::optional<QString> selected; // by name
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// AppViewTest derives from testing::Test, so the parameter comes in through WithParamInterface,
// which lets the plain and the parameterized tests share one fixture.
class AppViewStart : public AppViewTest, public testing::WithParamInterface<StartCase> {};

// For the store Notes, discussions, Zeta, the view must pick "discussions" although it is neither
// first nor last and is written in lower case. Selecting it also expands it, opens it in the
// engine and records it in the settings.
TEST_P(AppViewStart, SelectsAndExpandsTheStartProject) {
    QHash<QString, QString> ids;
    for (const QString& name : GetParam().projects)
        ids[name] = addProject(name).id;
    // Made after the projects are stored, so that bootstrap() has something to choose from.
    AppView& root = make();
    root.bootstrap();
    if (!GetParam().selected) {
        EXPECT_TRUE(root.selectedProjectId().isEmpty());
        EXPECT_TRUE(root.expandedProjects().isEmpty());
        // With an empty store the engine is not even told to stop or to show an empty chat.
        EXPECT_TRUE(engine->calls.isEmpty());
        return;
    }
    const QString expected = ids.value(*GetParam().selected);
    EXPECT_EQ(root.selectedProjectId(), expected);
    EXPECT_EQ(root.expandedProjects(), QStringList{expected});
    // The selection opens the project: an empty chat, as it has no conversation.
    EXPECT_EQ(engine->calls, QStringList({"stop", "new " + expected + " -"}));
    EXPECT_EQ(QSettings().value("lastProject").toString(), expected);
}

// The last argument names each instance after its case. GoogleTest requires such names to be
// unique and made of letters, digits and underscores, which is why they are written as one word.
INSTANTIATE_TEST_SUITE_P(
    Stores, AppViewStart,
    testing::Values(
        StartCase{"DiscussionsWhateverItsCase", {"Notes", "discussions", "Zeta"}, "discussions"},
        StartCase{"OnlyDiscussions", {"Discussions"}, "Discussions"},
        StartCase{"NoProject", {}, std::nullopt}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// The expected id is read from the store rather than written as "Zeta" or "Notes", so the test
// holds whatever order the store keeps its projects in.
TEST_F(AppViewTest, WithoutDiscussionsTheStoresFirstProjectIsSelected) {
    addProject("Zeta");
    addProject("Notes");
    AppView& root = make();
    root.bootstrap();
    // Guards the first() below, which may not be called on an empty list.
    ASSERT_FALSE(pm.projects().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), pm.projects().first().id);
    EXPECT_EQ(root.mode(), "agent");
}

// The selection decides the mode, even over one chosen by hand: chat at start, then "shell" set by
// the user, then "agent" on selecting Site, "chat" back on Discussions and "agent" again with no
// project.
TEST_F(AppViewTest, DiscussionsSwitchesToChatModeAndOtherProjectsBackToAgent) {
    const QString discussions = addProject("Discussions").id;
    const QString site = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.mode(), "chat");
    root.setMode("shell");
    root.setSelectedProjectId(site);
    EXPECT_EQ(root.mode(), "agent");
    root.setSelectedProjectId(discussions);
    EXPECT_EQ(root.mode(), "chat");
    // An empty id is how the selection is cleared. The lastProject key is then removed, not stored
    // as an empty string, which is what contains() checks below.
    root.setSelectedProjectId({});
    EXPECT_EQ(root.mode(), "agent");
    EXPECT_FALSE(QSettings().contains("lastProject"));
}

TEST_F(AppViewTest, ASecondBootstrapKeepsTheSelectionAndReplacesTheTimer) {
    const QString id = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    // Emptied so that the list shows what the second bootstrap() alone asks: nothing, as the
    // project is already selected.
    engine->calls.clear();
    root.bootstrap();
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_EQ(clock->starts, 2);
    // If the first timer were still running beside the second, these 20 seconds would give two
    // pumps.
    clock->advance(std::chrono::seconds(20));
    EXPECT_EQ(pumps, 1) << "one tick, not two";
}

// Ollama's state is refreshed at start and again at each tick, while missions are pumped on ticks
// alone. In numbers: 0 pumps at 19,999 ms, 1 at 20,000 ms, 3 at 60,000 ms, and still 3 after the
// window has gone.
TEST_F(AppViewTest, PeriodicWorkRunsEveryTwentySecondsUntilTheWindowGoes) {
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(clock->interval(), std::chrono::seconds(20));
    const int refreshedAtStart = refreshes;
    EXPECT_EQ(refreshedAtStart, 1);

    // Stops one millisecond short of the tick, so that together with the next step it pins the
    // period exactly.
    clock->advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(pumps, 0) << "missions wait for the first tick";
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(refreshes, refreshedAtStart + 1);
    clock->advance(std::chrono::seconds(40));
    EXPECT_EQ(pumps, 3);

    // Ends the view's periodic work. The clock is then moved by three whole periods to show that
    // no tick gets through.
    root.disappear();
    EXPECT_FALSE(clock->isActive());
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(pumps, 3);
}

TEST_F(AppViewTest, AnOfflineServerIsRelaunchedAnOnlineOneIsNot) {
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        // The second pass builds another view in the same test, and make() leaves the counters as
        // they are, so they are cleared by hand.
        checks = answers = relaunches = 0;
        AppView& root = make(online);
        root.bootstrap();
        EXPECT_EQ(checks, 1);
        // No event loop has run since bootstrap(), so the 1 ms wait inside checkStatus cannot have
        // ended yet.
        EXPECT_EQ(relaunches, 0) << "the check's answer comes later";
        // The root view acts on the answer as soon as it comes, in the same turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 10000));
        EXPECT_EQ(relaunches, online ? 0 : 1);
    }
}

// The newest conversation has no message, so the choice falls on the older one, which has one. The
// id goes to the engine, to the selection and to the lastConversation setting alike.
TEST_F(AppViewTest, AProjectOpensItsNewestConversationThatHasMessages) {
    const QString id = addProject("Site").id;
    const Conversation older = addConversation(id, true);
    const Conversation newest = addConversation(id, false);
    ASSERT_NE(older.id, newest.id);
    // Checks the premise: if the store listed the older conversation first, the test would pass
    // without any skipping of empty ones.
    ASSERT_EQ(pm.conversations().value(id).first().id, newest.id) << "newest first";
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.selectedConversationId(), older.id);
    EXPECT_EQ(engine->calls.last(), "load " + older.id + " " + id);
    EXPECT_EQ(QSettings().value("lastConversation").toString(), older.id);
}

// After a start, the store lists headers alone until the messages are read in.
TEST_F(AppViewTest, ConversationsListedByHeaderOpenWithTheirMessages) {
    const QString id = addProject("Site").id;
    const Conversation older = addConversation(id, true);
    const Conversation other = addConversation(id, true);
    // Reads the projects again from the disk, which replaces the conversations held in memory with
    // their headers.
    pm.loadProjects();
    // Loading brings the default project back: take it away again.
    const QList<Project> loaded = pm.projects();
    // Every project but Site is deleted again, so that bootstrap() has no other one to select.
    for (const Project& project : loaded)
        if (project.id != id) EXPECT_FALSE(pm.deleteProject(project));
    ASSERT_FALSE(pm.allMessagesLoaded());
    AppView& root = make();
    root.bootstrap();
    ASSERT_FALSE(root.selectedConversationId().isEmpty()) << "a header is not an empty chat";
    ASSERT_FALSE(engine->loaded.isEmpty());
    // The engine received the conversation with its message, so the view had it read in before
    // handing it over.
    EXPECT_EQ(engine->loaded.last().messages.size(), 1);

    // Takes whichever of the two bootstrap() did not open, without assuming which one the store
    // lists first.
    const QString unopened = root.selectedConversationId() == older.id ? other.id : older.id;
    // A local copy of the list, so the header iterator and the reference passed to
    // selectConversation() stay valid even if the store changes its own list meanwhile.
    const QList<Conversation> listed = pm.conversations().value(id);
    const auto header = std::find_if(listed.cbegin(), listed.cend(),
                                     [&](const Conversation& c) { return c.id == unopened; });
    ASSERT_NE(header, listed.cend());
    // Opening one conversation must not have read the other's messages in; otherwise the next step
    // would prove nothing.
    ASSERT_FALSE(header->messagesLoaded);
    // The caller hands in a bare header. The view has to fetch the messages itself, or the engine
    // would be given an empty conversation.
    root.selectConversation(*header);
    EXPECT_EQ(root.selectedConversationId(), unopened);
    EXPECT_EQ(engine->loaded.last().id, unopened);
    EXPECT_EQ(engine->loaded.last().messages.size(), 1);
}

// A project whose sole conversation is empty starts with nothing selected and the engine on "new
// Site -". The conversation is settled on at the first send, through ensureConversation().
TEST_F(AppViewTest, AProjectWithoutMessagesShowsAnEmptyChatAndTheFirstSendCreatesOne) {
    const QString id = addProject("Site").id;
    addConversation(id, false);
    AppView& root = make();
    root.bootstrap();
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
    EXPECT_EQ(engine->calls.last(), "new " + id + " -");

    // Selects the conversation it returns and binds the engine to it, so the chat already on
    // screen goes on under that id. A second call gives the same id.
    const std::optional<QString> created = root.ensureConversation();
    ASSERT_TRUE(created);
    EXPECT_EQ(root.selectedConversationId(), *created);
    EXPECT_EQ(engine->calls.last(), "bind " + id + " " + *created);
    EXPECT_EQ(root.ensureConversation(), created) << "kept once selected";
}

TEST_F(AppViewTest, WithoutProjectNothingIsSentOrCreated) {
    AppView& root = make();
    root.bootstrap();
    // The empty optional is the answer when there is no project to put a conversation in.
    EXPECT_FALSE(root.ensureConversation());
    // Without a project the request is dropped quietly: no conversation, no send, and no failure
    // message sent to the engine either.
    root.askAgent("Corrige le bug");
    EXPECT_TRUE(engine->calls.isEmpty());
}

// Another instance on the same data folder deletes a project this window lists: opening its
// conversation, or selecting it, makes nothing of it again; the window says it was deleted and
// drops it.
TEST_F(AppViewTest, AProjectRemovedFromTheDiskIsSaidAndDroppedWhenOpened) {
    // The recorded engine keeps a failure as "failure " followed by the exact text shown, so this
    // test also pins the wording.
    const QString said = "failure Le projet « Site » a ete supprime du disque : il est retire "
                         "de la liste.";
    for (const bool byConversation : {true, false}) {
        SCOPED_TRACE(byConversation ? "its conversation opened" : "the project selected");
        // Created before Site, and confirmed below as the one bootstrap() selects, so that Site is
        // listed but not open when its folder disappears.
        const QString other = addProject("Autre").id;
        const Project site = addProject("Site");
        const Conversation conversation = addConversation(site.id, true);
        AppView& root = make();
        root.bootstrap();
        ASSERT_EQ(root.selectedProjectId(), other);
        const QString folder = ProjectManager::rootDir() + u'/' + site.id;
        // Removed behind the store's back: it still lists Site, as it would when another process
        // deleted the folder.
        ASSERT_TRUE(QDir(folder).removeRecursively());

        if (byConversation)
            root.selectConversation(site.id, conversation.id);
        else
            root.setSelectedProjectId(site.id);
        // Looks for the message anywhere in the list, since other calls may be recorded around it,
        // and prints the whole list if it never comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->calls.contains(said); }, 5000))
            << engine->calls.join(" | ").toStdString();
        // Opening a project could easily recreate its folder by saving something into it; neither
        // way of opening it may do so.
        EXPECT_FALSE(QFileInfo::exists(folder)) << "made again";
        EXPECT_FALSE(pm.project(site.id));
        // The conversation was not opened: the project shown before stays; the project
        // selected is let go.
        EXPECT_EQ(root.selectedProjectId(), byConversation ? other : QString());
        EXPECT_TRUE(root.selectedConversationId().isEmpty());
        // The store is left empty for the second pass, as the view has already dropped Site from
        // it.
        EXPECT_FALSE(pm.deleteProject(*pm.project(other)));
    }
}

// The project goes while it is selected. hasProject() and ensureConversation() must then answer as
// they do when nothing was ever selected.
TEST_F(AppViewTest, ADeletedProjectBehavesAsNoProject) {
    const Project site = addProject("Site");
    AppView& root = make();
    root.bootstrap();
    EXPECT_FALSE(pm.deleteProject(site));
    EXPECT_FALSE(root.hasProject());
    EXPECT_FALSE(root.ensureConversation());
}

// The state in which a request is made, then the outcome: whether it reaches the engine and which
// view mode the window ends in.
struct AskCase {
    std::string name;
    bool streaming;
    QString mode;
    AppView::ViewMode viewMode;
    bool sent;
    AppView::ViewMode viewModeAfter;
};

void PrintTo(const AskCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewAsk : public AppViewTest, public testing::WithParamInterface<AskCase> {};

// While a turn runs, a request in agent mode is not sent, but one in chat mode is. Sending from
// the code view turns it into the split view; chat and split stay as they were.
TEST_P(AppViewAsk, SendsInTheComposersModeUnlessATurnRuns) {
    const QString id = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    root.setMode(GetParam().mode);
    root.setViewMode(GetParam().viewMode);
    // make() was given no mission queue, so this id matches no mission, and the request must go to
    // the window's own project all the same.
    root.setSelectedMissionId("mission");
    // Set after bootstrap(), so the running turn concerns askAgent() alone and not the opening of
    // the project.
    engine->streaming = GetParam().streaming;
    engine->calls.clear();

    root.askAgent("Ajoute un test");
    // Site had no conversation, so askAgent() got one itself. The assertion below holds in every
    // case, including the one where the message is not sent: the conversation is settled before
    // the running turn is considered.
    const QString conversation = root.selectedConversationId();
    ASSERT_FALSE(conversation.isEmpty());
    // Compares presence in the list with the expected flag, so one statement covers both the cases
    // that send and the one that does not.
    EXPECT_EQ(engine->calls.contains("send Ajoute un test " + id + " " + conversation + " " +
                                     GetParam().mode),
              GetParam().sent);
    EXPECT_EQ(root.viewMode(), GetParam().viewModeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, AppViewAsk,
    testing::Values(AskCase{"Idle", false, "agent", AppView::ViewMode::chat, true,
                            AppView::ViewMode::chat},
                    AskCase{"StreamingAgentWaits", true, "agent", AppView::ViewMode::chat, false,
                            AppView::ViewMode::chat},
                    AskCase{"StreamingChatInterrupts", true, "chat", AppView::ViewMode::chat, true,
                            AppView::ViewMode::chat},
                    AskCase{"CodeViewTurnsSplit", false, "agent", AppView::ViewMode::code, true,
                            AppView::ViewMode::split},
                    AskCase{"TerminalModeToo", false, "shell", AppView::ViewMode::split, true,
                            AppView::ViewMode::split}),
    [](const testing::TestParamInfo<AskCase>& info) { return info.param.name; });

// No bootstrap() here, so no project is selected beforehand: selectConversation() takes the
// project from the conversation itself. It also clears the watched mission.
TEST_F(AppViewTest, ChoosingAConversationLoadsItAndEndsTheWatchedMission) {
    const QString id = addProject("Site").id;
    const Conversation chosen = addConversation(id, true);
    AppView& root = make();
    root.setSelectedMissionId("mission");
    root.selectConversation(chosen);
    EXPECT_TRUE(root.property("selectedMissionId").toString().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_EQ(root.selectedConversationId(), chosen.id);
    EXPECT_EQ(engine->calls.last(), "load " + chosen.id + " " + id);
}

// The empty conversation is taken up again instead of adding another. The engine gets "new Site"
// with that conversation's id, unlike the "-" used when no conversation is chosen yet.
TEST_F(AppViewTest, StartingAConversationReusesTheProjectsEmptyOne) {
    const QString id = addProject("Site").id;
    addConversation(id, true);
    const Conversation empty = addConversation(id, false);
    AppView& root = make();
    root.startConversation(id);
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_EQ(root.selectedConversationId(), empty.id);
    EXPECT_TRUE(root.expandedProjects().contains(id));
    EXPECT_EQ(engine->calls.last(), "new " + id + " " + empty.id);
}

// The gate stays away only when both a session token and the account's e-mail are stored, or
// once the user chose to go on without an account.
struct GateCase {
    std::string name;
    bool token;
    bool email;
    // What the gate shows once the keychain has been asked, when both the token and the e-mail are
    // known.
    bool gate;
    // What the window's first frame shows, from the settings alone.
    bool gateAtFirstFrame;
    // The user's choice to go on without an account, which keeps the gate away although neither
    // token nor e-mail is stored. It has a default so that the other cases can leave it out.
    bool sansCompte = false;
};

void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class SignInGateTest : public AppViewTest, public testing::WithParamInterface<GateCase> {};

// Covers the path without a window: appear() has decided the gate by the time it returns, so the
// property is read straight after it.
TEST_P(SignInGateTest, ShowsUnlessTokenAndEmailAreBothStored) {
    const GateCase& c = GetParam();
    if (c.token) ASSERT_TRUE(KeychainStore::set("jeton", "com.korvu.account"));
    if (c.email) QSettings().setValue("accountEmail", "lea@exemple.fr");
    if (c.sansCompte) QSettings().setValue("sansCompte", true);
    // Token and settings are stored first, so the view finds them whenever it looks, from its
    // construction on.
    AppView& root = make();
    root.appear();
    EXPECT_EQ(root.property("porteVisible").toBool(), c.gate);
}

// A window's view decides its first frame from the settings, and asks the keychain, refreshes
// the account and starts its work only once that frame is on screen.
TEST_P(SignInGateTest, AWindowAsksTheKeychainAfterItsFirstFrame) {
    const GateCase& c = GetParam();
    if (c.token) ASSERT_TRUE(KeychainStore::set("jeton", "com.korvu.account"));
    if (c.email) QSettings().setValue("accountEmail", "lea@exemple.fr");
    if (c.sansCompte) QSettings().setValue("sansCompte", true);
    AppView& root = make();
    // Announces the window without showing it. The checks that follow describe the moment before
    // the first frame, when the account, Ollama and the clock are still untouched.
    QQuickWindow& window = openWindow(root);
    EXPECT_EQ(root.property("porteVisible").toBool(), c.gateAtFirstFrame);
    EXPECT_EQ(accountRefreshes, 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(clock->isActive());
    // The model server's badge needs its first answer as soon as can be.
    EXPECT_EQ(checks, 1);
    // Connected before show(), so the first swapped frame cannot be missed.
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(swapped.wait(10000));
    // The keychain's answer arrives some time after the frame, so the start of the work is awaited
    // through the account counter and the final gate is read after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accountRefreshes > 0; }, 10000));
    EXPECT_EQ(root.property("porteVisible").toBool(), c.gate);
    EXPECT_EQ(accountRefreshes, 1);
    EXPECT_EQ(refreshes, 1);
    // Still one: the check made before the first frame is not repeated when the rest of the work
    // starts.
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(clock->isActive());
    KeychainStore::deleteItem("com.korvu.account");
}

// The keychain answers off the main thread; a view gone meanwhile starts nothing.
TEST_F(AppViewTest, AViewClosedBeforeTheKeychainAnswersStartsNothing) {
    ASSERT_TRUE(KeychainStore::set("jeton", "com.korvu.account"));
    QSettings().setValue("accountEmail", "lea@exemple.fr");
    AppView& root = make();
    QQuickWindow& window = openWindow(root);
    // The pool's one thread is held, so the lookup waits until the view is gone.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is kept here and put back once the test
    // has used it.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore held;
    // Occupies the single allowed thread until the semaphore is released, which keeps the keychain
    // lookup queued behind it.
    pool.start([&] { held.acquire(); });
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(swapped.wait(10000));
    // Lets what the first frame posted run, so that the lookup is queued before the view is
    // destroyed.
    QCoreApplication::processEvents();
    view.reset();
    // The order matters: the thread is freed, the pool finishes the lookup, and only then are
    // events processed, so that an answer posted to the main thread arrives after the view has
    // gone.
    held.release();
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
    QCoreApplication::processEvents();
    EXPECT_EQ(accountRefreshes, 0);
    KeychainStore::deleteItem("com.korvu.account");
}

// EmailWithoutToken is the one case whose two expectations differ: the settings hold an e-mail, so
// the first frame shows no gate, and the keychain then turns out to hold no token, so the gate
// appears.
INSTANTIATE_TEST_SUITE_P(Stored, SignInGateTest,
                         testing::Values(GateCase{"Nothing", false, false, true, true},
                                         GateCase{"TokenWithoutEmail", true, false, true, true},
                                         GateCase{"EmailWithoutToken", false, true, true, false},
                                         GateCase{"TokenAndEmail", true, true, false, false},
                                         GateCase{"WithoutAnAccountChosen", false, false, false,
                                                  false, true}),
                         [](const auto& info) { return info.param.name; });

// At start the account record is fetched again, so a session the server let expire brings the
// gate back and new terms bring the terms gate.
TEST_F(AppViewTest, StartRefreshesTheAccount) {
    StandinServer server;
    AccountStandin account(server);
    TestCertificate::trustInProcess();
    // The server has to listen before its address is stored, because the port in the URL is known
    // only from then on.
    ASSERT_TRUE(server.listenTls(TestCertificate::shared()));
    QSettings().setValue("korvuServerURL",
                         QStringLiteral("https://localhost:%1").arg(server.port()));
    account.addAccount("ada@example.org", "motdepasse-1");
    // The same token is given to the server and to the keychain, so the stored session is one the
    // server accepts until expireSessions() is called.
    account.addSession("jeton-ada", "ada@example.org");
    ASSERT_TRUE(KeychainStore::set("jeton-ada", "com.korvu.account"));
    QSettings().setValue("accountEmail", "ada@example.org");
    account.requireTerms();
    const auto refresh = [](AppView::Services& services) {
        services.refreshAccount = [] { AccountStore::refresh(); };
    };

    AppView& root = make(true, refresh);
    root.appear();
    // Decided from what is stored on this machine. The server is asked only by bootstrap().
    EXPECT_FALSE(root.property("porteVisible").toBool());
    root.bootstrap();
    // The fetched record brings the terms gate, while the sign-in gate stays away because the
    // session itself is still good.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root.property("porteCguVisible").toBool(); }, 10000));
    EXPECT_FALSE(root.property("porteVisible").toBool());

    // Expires the session on the server alone. The token stays in the keychain, so the second view
    // starts without the gate and shows it after the refresh.
    account.expireSessions();
    // The first view goes before the second is made, so the notifications that follow concern one
    // view.
    view.reset();
    AppView& again = make(true, refresh);
    again.appear();
    EXPECT_FALSE(again.property("porteVisible").toBool()) << "still stored on this machine";
    again.bootstrap();
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.property("porteVisible").toBool(); }, 10000));
    KeychainStore::deleteItem("com.korvu.account");
}

// The update feed is checked 4 seconds after start (this test waits for them), or at once when
// the window goes first.
TEST_F(AppViewTest, TheUpdateFeedIsCheckedAfterFourSeconds) {
    int updateChecks = 0;
    // make() leaves checkUpdates unset, so both views of this test get their counter through this
    // adjustment.
    const auto count = [&](AppView::Services& services) {
        services.checkUpdates = [&] { ++updateChecks; };
    };
    AppView& root = make(true, count);
    QElapsedTimer elapsed;
    elapsed.start();
    root.bootstrap();
    // Nothing is checked during bootstrap() itself; the wait has merely begun.
    EXPECT_EQ(updateChecks, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateChecks == 1; }, 15000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(elapsed.elapsed(), 3800);
    // The check has already been made, so leaving must not make it again. For the second view
    // below, which leaves during the wait, the count goes from 1 to 2 at once.
    root.disappear();
    EXPECT_EQ(updateChecks, 1);

    view.reset();
    AppView& closing = make(true, count);
    closing.bootstrap();
    closing.disappear();
    EXPECT_EQ(updateChecks, 2) << "a wait cut short still checks";
}

TEST_F(AppViewTest, ASessionThatExpiresShowsTheSignInGate) {
    AppView& root = make();
    root.appear();
    EXPECT_TRUE(root.property("porteVisible").toBool()) << "no token stored";
    // Hides the gate by hand, as it would be after signing in, so that the notification has
    // something to change.
    root.setProperty("porteVisible", false);
    // The property is read right after post() with no event loop in between, so the view has to
    // react within the call.
    NotificationCenter::shared().post(NotificationName::sessionExpiree);
    EXPECT_TRUE(root.property("porteVisible").toBool());
}

} // namespace

namespace {

// One notification and the property it changes. The payload is an empty QVariant in each case
// below, and before and after are compared as variants, so their types matter too.
struct NotificationCase {
    std::string name;
    QString notification;
    QVariant object;
    const char* property;
    // Checked before posting, so a case cannot pass merely because the property already held the
    // final value.
    QVariant before;
    QVariant after;
};

void PrintTo(const NotificationCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewNotification : public AppViewTest,
                            public testing::WithParamInterface<NotificationCase> {};

TEST_P(AppViewNotification, ChangesTheWindowsState) {
    // The OpenProjectSettings case expects settingsProjectId to become "Site", so it relies on
    // this project's id being equal to its name.
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.property(GetParam().property), GetParam().before);
    NotificationCenter::shared().post(GetParam().notification, GetParam().object);
    EXPECT_EQ(root.property(GetParam().property), GetParam().after);
}

// The names are spelled out as strings instead of using the NotificationName constants, which pins
// the values themselves. The last case is a control: a name the view has no reaction to leaves the
// sidebar as it was.
INSTANTIATE_TEST_SUITE_P(
    Names, AppViewNotification,
    testing::Values(
        NotificationCase{
            "NewProjectOpensItsSheet", "korvu.newProject", {}, "showNewProjectSheet", false, true},
        NotificationCase{"ToggleSidebar", "korvu.toggleSidebar", {}, "sidebarVisible", true, false},
        NotificationCase{
            "ToggleWorkspace", "korvu.toggleWorkspace", {}, "showWorkspace", true, false},
        NotificationCase{"OuvrirCourriel", "korvu.ouvrirCourriel", {}, "showCourriel", false, true},
        NotificationCase{"CguRequise", "korvu.cguRequise", {}, "porteCguVisible", false, true},
        NotificationCase{
            "OpenExistingFolder", "korvu.openExistingFolder", {}, "showFolderOpen", false, true},
        NotificationCase{"OpenProjectSettings",
                         "korvu.openProjectSettings",
                         {},
                         "settingsProjectId",
                         QString(),
                         "Site"},
        NotificationCase{"AnotherNameChangesNothing",
                         "korvu.courrielReinitialisee",
                         {},
                         "sidebarVisible",
                         true,
                         true}),
    [](const testing::TestParamInfo<NotificationCase>& info) { return info.param.name; });

// The sidebar goes from shown to hidden and back. There is no bootstrap(), so the view must be
// listening from its construction.
TEST_F(AppViewTest, TwoToggleSidebarsRestoreIt) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::toggleSidebar);
    NotificationCenter::shared().post(NotificationName::toggleSidebar);
    EXPECT_TRUE(root.property("sidebarVisible").toBool());
}

// Posting twice tells setting from toggling: a toggle would leave the mail area closed.
TEST_F(AppViewTest, OuvrirCourrielSetsItDoesNotToggle) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    EXPECT_TRUE(root.property("showCourriel").toBool());
    EXPECT_EQ(root.courriel(), nullptr) << "no mail desk was given: the area stays empty";
}

// The mail area's controller is made the first time the area shows, once for the window's
// life; its back button closes the area, and deleting the account in the settings empties
// the mail store it works on.
TEST_F(AppViewTest, TheMailAreaControllerIsMadeWhenTheAreaFirstShows) {
    int made = 0;
    AppView& root = make(true, [&made](AppView::Services& services) {
        // The factory receives the parent for the controller it makes, and Qt's ownership then
        // deletes the controller with that parent.
        services.mailDesk = [&made](QObject* parent) -> QObject* {
            ++made;
            return new CourrielZoneControleur(BureauModel::shared(), CourrielStore::shared(),
                                              parent);
        };
    });
    EXPECT_EQ(root.courriel(), nullptr);
    EXPECT_EQ(made, 0) << "nothing of the mail desk at start";
    // Counts how often the controller changes. One opening must signal it exactly once, as QML
    // bindings read it again on each signal.
    QSignalSpy changed(&root, &AppView::courrielChanged);
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    // The view exposes a plain QObject, so the cast both gives access to the controller and checks
    // that it is the one the factory made.
    auto* controleur = qobject_cast<CourrielZoneControleur*>(root.courriel());
    ASSERT_NE(controleur, nullptr);
    EXPECT_EQ(changed.count(), 1);

    controleur->fermer();
    EXPECT_FALSE(root.property("showCourriel").toBool());
    // Opened this time through the property and not a notification. The counter stays at 1 and the
    // pointer is the same, so closing the area had hidden the controller, not destroyed it.
    root.setProperty("showCourriel", true);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(root.courriel(), controleur);

    Courriel old;
    old.sujet = QStringLiteral("ancien");
    // One mail is put in first, so that the empty store at the end is the result of the deletion
    // and not its starting state.
    CourrielStore::shared().setMails({old});
    MailSettings* mail = root.settings()->mail();
    mail->setAdresse(QStringLiteral("moi@example.org"));
    mail->confirmerSuppression();
    EXPECT_TRUE(CourrielStore::shared().mails().isEmpty());
}

// A mail desk that cannot open (its library missing) leaves the area shut, not empty.
TEST_F(AppViewTest, TheMailAreaStaysShutWhenItsDeskCannotOpen) {
    // Counts the calls to a factory that yields nullptr. Unlike the case with no factory at all,
    // where the area opens empty, a factory that fails makes the view put showCourriel back to
    // false.
    int tries = 0;
    AppView& root = make(true, [&tries](AppView::Services& services) {
        services.mailDesk = [&tries](QObject*) -> QObject* {
            ++tries;
            return nullptr;
        };
    });
    // A failure is not remembered: the second opening calls the factory again, so the count equals
    // the attempt number.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
        EXPECT_FALSE(root.property("showCourriel").toBool());
        EXPECT_EQ(root.courriel(), nullptr);
        EXPECT_EQ(tries, attempt) << "each opening tries again";
    }
}

// Each opening of the settings reads them again on the General tab; the mail tab's way to the
// mail area closes the window before the area shows.
TEST_F(AppViewTest, TheSettingsWindowIsReadAtEachOpeningAndClosedForTheMailArea) {
    AppView& root = make();
    QSettings().setValue("sandboxCommands", false);
    root.setProperty("showAppSettings", true);
    // The same object serves both openings, so anything it shows has to be read again each time
    // and not just when it is built.
    SettingsWindow* settings = root.settings();
    EXPECT_FALSE(settings->general()->sandboxOn());
    // Leaves the window on another tab, so that finding the General tab after the reopening is a
    // real change.
    settings->setTab(SettingsWindow::ongletCourriel);
    root.setProperty("showAppSettings", false);
    // Changed while the window is closed. A value cached from the first opening would still read
    // false below.
    QSettings().setValue("sandboxCommands", true);
    root.setProperty("showAppSettings", true);
    EXPECT_TRUE(settings->general()->sandboxOn());
    EXPECT_EQ(settings->tab(), int(SettingsWindow::ongletGeneral));

    // The request starts in the settings' mail tab and ends in the window: showAppSettings goes
    // false and showCourriel true.
    settings->mail()->ouvrirMessagerie();
    EXPECT_FALSE(root.property("showAppSettings").toBool());
    EXPECT_TRUE(root.property("showCourriel").toBool());
}

// The selected project is deleted before its settings are asked for, so settingsProjectId stays
// empty and no sheet opens on a missing project.
TEST_F(AppViewTest, ProjectSettingsNeedAProjectThatStillExists) {
    const Project site = addProject("Site");
    AppView& root = make();
    root.bootstrap();
    EXPECT_FALSE(pm.deleteProject(site));
    NotificationCenter::shared().post(NotificationName::openProjectSettings);
    EXPECT_TRUE(root.property("settingsProjectId").toString().isEmpty());
}

// With Site alone, the new chat goes to the selected project. Once a project called "discussions"
// exists, it takes the next one even though Site is still selected, and its lower case is
// accepted.
TEST_F(AppViewTest, NewChatGoesToDiscussionsElseToTheSelectedProject) {
    const QString site = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_EQ(root.selectedProjectId(), site);
    // The id after the project begins with "chat_" where an undecided chat has "-": a conversation
    // has been created at once, without waiting for the first send.
    EXPECT_TRUE(engine->calls.last().startsWith("new " + site + " chat_"));

    const QString discussions = addProject("discussions").id;
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_EQ(root.selectedProjectId(), discussions);
    EXPECT_TRUE(engine->calls.last().startsWith("new " + discussions + " chat_"));
}

TEST_F(AppViewTest, NewChatWithoutAnyProjectDoesNothing) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_TRUE(root.selectedProjectId().isEmpty());
    // Nothing reaches the engine, not even a request for an empty chat, when there is no project
    // to hold one.
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(AppViewTest, AgentCreatedProjectIsExpandedAndSelectedWhenItExists) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    const QString before = root.selectedProjectId();
    const QString created = addProject("Jeu").id;

    // An unknown id, a payload of the wrong type and no payload are each ignored. Read as strings
    // they are "Disparu", "42" and an empty string, none of which may end up among the expanded
    // projects.
    for (const QVariant& stale : {QVariant(QStringLiteral("Disparu")), QVariant(42), QVariant()}) {
        NotificationCenter::shared().post(NotificationName::agentCreatedProject, stale);
        EXPECT_EQ(root.selectedProjectId(), before);
        EXPECT_FALSE(root.expandedProjects().contains(stale.toString()));
    }

    // Here the payload is the id of a project present in the store, which is both expanded and
    // selected.
    NotificationCenter::shared().post(NotificationName::agentCreatedProject, created);
    EXPECT_EQ(root.selectedProjectId(), created);
    EXPECT_TRUE(root.expandedProjects().contains(created));
    EXPECT_EQ(root.mode(), "agent");
}

} // namespace

namespace {

// Deleting what the window has open stops its turn before anything else and lets go of it.
TEST_F(AppViewTest, DeletingTheOpenProjectStopsItsTurnAndUnbindsIt) {
    const Project site = addProject("Site");
    const Project other = addProject("Autre");
    addConversation(site.id, true);
    AppView& root = make();
    root.setSelectedProjectId(site.id);
    engine->streaming = true;
    // Cleared after the selection, so the list holds what the deletions cause and nothing from
    // opening the project.
    engine->calls.clear();

    EXPECT_FALSE(pm.deleteProject(other));
    EXPECT_TRUE(engine->calls.isEmpty()) << "another project's deletion changes nothing";

    EXPECT_FALSE(pm.deleteProject(site));
    ASSERT_FALSE(engine->calls.isEmpty());
    // The turn is stopped first, so that it cannot go on writing into a project being deleted. The
    // last call, "new - -", leaves the engine with neither project nor conversation.
    EXPECT_EQ(engine->calls.first(), "stop");
    EXPECT_EQ(engine->calls.last(), "new - -");
    EXPECT_TRUE(root.selectedProjectId().isEmpty());
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
    EXPECT_FALSE(root.expandedProjects().contains(site.id));
    // The setting goes too, so that it does not name a project that no longer exists.
    EXPECT_FALSE(QSettings().contains("lastProject"));
}

TEST_F(AppViewTest, DeletingTheOpenConversationStopsItsTurnAndShowsAnEmptyChat) {
    const QString id = addProject("Site").id;
    const Conversation older = addConversation(id, true);
    const Conversation open = addConversation(id, true);
    AppView& root = make();
    root.bootstrap();
    // Both conversations have a message, so the newer one is open and the older can serve as the
    // one whose deletion must change nothing.
    ASSERT_EQ(root.selectedConversationId(), open.id);
    engine->calls.clear();

    EXPECT_FALSE(pm.deleteConversation(older));
    EXPECT_TRUE(engine->calls.isEmpty()) << "another conversation's deletion changes nothing";
    EXPECT_EQ(root.selectedConversationId(), open.id);

    EXPECT_FALSE(pm.deleteConversation(open));
    // The exact list shows that the project stays bound: "new Site -" and not "new - -".
    EXPECT_EQ(engine->calls, QStringList({"stop", "new " + id + " -"}));
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), id);

    // The turn's last save after the deletion does not bring the conversation back.
    Conversation late = open;
    late.messages.append(ChatMessage{.role = "system", .content = "Tache interrompue"});
    // The save reports no failure, yet the lookup below finds nothing: a save for a deleted
    // conversation is ignored quietly.
    EXPECT_FALSE(pm.saveConversation(late));
    EXPECT_FALSE(pm.conversation(id, open.id));
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
}

TEST_F(AppViewTest, AgentCreatedProjectForAProjectDeletedSinceSelectsNothing) {
    addProject("Site");
    const Project gone = addProject("Zeta");
    AppView& root = make();
    root.bootstrap();
    const QString before = root.selectedProjectId();
    // Deleted between its creation and the notification about it, so the id was once valid and
    // must still be looked up in the store.
    EXPECT_FALSE(pm.deleteProject(gone));
    // The notification concerns a new project, so this also checks that it does not open or
    // flicker the sheet for creating one.
    QSignalSpy sheets(&root, &AppView::showNewProjectSheetChanged);
    NotificationCenter::shared().post(NotificationName::agentCreatedProject, gone.id);
    EXPECT_EQ(root.selectedProjectId(), before);
    EXPECT_FALSE(root.expandedProjects().contains(gone.id));
    EXPECT_EQ(sheets.count(), 0);
}

// The middle pane: inspector before editor before overview, and the columns making room.
TEST_F(AppViewTest, OpeningAFileInChatViewSplitsAndHidesTheWorkspaceColumn) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    // Opening a file changes three things at once: the split view, openFilePath, and the workspace
    // column, which is hidden to make room. Closing the editor undoes the last two but not the
    // view mode.
    root.openFile("src/app.js");
    EXPECT_EQ(root.viewMode(), AppView::ViewMode::split);
    EXPECT_EQ(root.property("openFilePath").toString(), "src/app.js");
    EXPECT_FALSE(root.property("showWorkspace").toBool());

    root.closeEditor();
    EXPECT_TRUE(root.property("openFilePath").toString().isEmpty());
    EXPECT_TRUE(root.property("showWorkspace").toBool());
    EXPECT_EQ(root.viewMode(), AppView::ViewMode::split) << "the view stays split";
}

TEST_F(AppViewTest, ClosingTheInspectorOverAnOpenFileBringsTheEditorBack) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    root.openFile("index.html");
    // The inspector takes the pane over the editor, but openFilePath is kept, which is what lets
    // the file return when the inspector closes.
    root.inspect(ToolInvocation{.tool = "shell", .label = "ls", .output = "index.html"});
    EXPECT_TRUE(root.hasInspectedTool());
    EXPECT_EQ(root.property("inspectedTool").toMap().value("label"), "ls");

    root.closeInspector();
    EXPECT_FALSE(root.hasInspectedTool());
    EXPECT_EQ(root.property("openFilePath").toString(), "index.html");
    EXPECT_FALSE(root.property("showWorkspace").toBool()) << "the editor keeps the room";

    // Now the other way round: the inspector is open and a file is opened over it, which ends the
    // inspection for good instead of putting it underneath.
    root.inspect(ToolInvocation{.tool = "shell", .label = "ls"});
    root.openFile("style.css");
    EXPECT_FALSE(root.hasInspectedTool()) << "opening a file ends the inspection";
    root.closeEditor();
    // Inspecting with no file open. Closing the inspector then leaves the pane with nothing to
    // show, and the workspace column comes back.
    root.inspect(ToolInvocation{.tool = "shell", .label = "ls"});
    root.closeInspector();
    EXPECT_TRUE(root.property("showWorkspace").toBool()) << "no file open: the column returns";
}

TEST_F(AppViewTest, AnInspectedPlanFollowsTheEnginesNewestPlan) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    root.onPlanRevision();
    EXPECT_FALSE(root.hasInspectedTool()) << "no live plan: the panel stays closed";

    const ToolInvocation first{
        .tool = "plan", .label = "Plan", .steps = QStringList{"a", "b"}, .currentStep = 1};
    // The engine now has a plan, so the same onPlanRevision() that did nothing above opens the
    // inspector on it and splits the view.
    engine->plan = first;
    root.onPlanRevision();
    ASSERT_TRUE(root.inspectedTool());
    EXPECT_EQ(root.inspectedTool()->currentStep, 1);
    EXPECT_EQ(root.viewMode(), AppView::ViewMode::split);

    // The engine's plan is changed with no call to onPlanRevision(). The view must read the plan
    // from the engine each time, as a copy taken at opening would still say step 1.
    engine->plan->currentStep = 2;
    EXPECT_EQ(root.inspectedTool()->currentStep, 2);

    // Another tool is shown as it was handed in.
    root.inspect(ToolInvocation{.tool = "check", .label = "index.html"});
    EXPECT_EQ(root.inspectedTool()->tool, "check");
}

TEST_F(AppViewTest, ChangingProjectClosesTheInspectorAndTheEditor) {
    const QString site = addProject("Site").id;
    const QString other = addProject("Autre").id;
    // Both projects hold a file of that name: the other one's is neither read nor seen.
    ASSERT_TRUE(pm.writeFile(site, "a.txt", "site"));
    // Written straight to the disk and not through the store, so a true hasSeenFile() below could
    // come only from the view having read the file.
    writeFile(pm.workspaceURL(other) + "/a.txt", "autre");
    AppView& root = make();
    root.setSelectedProjectId(site);
    root.openFile("a.txt");
    EXPECT_EQ(root.workspacePanel()->editor()->content(), "site");
    root.inspect(ToolInvocation{.tool = "shell"});
    // Both projects have an a.txt, so an editor still holding that path after the switch would
    // load the other project's file.
    root.setSelectedProjectId(other);
    EXPECT_FALSE(root.hasInspectedTool());
    EXPECT_TRUE(root.property("openFilePath").toString().isEmpty());
    // Proves the file was not read even briefly during the switch, which the empty editor alone
    // would not show.
    EXPECT_FALSE(pm.hasSeenFile(other, "a.txt"));
    EXPECT_TRUE(root.workspacePanel()->editor()->path().isEmpty());
    EXPECT_TRUE(root.workspacePanel()->editor()->content().isEmpty());
}

// The workspace panel follows the selection, the engine's revision and the open file, and its
// requests reach the window.
TEST_F(AppViewTest, TheWorkspacePanelFollowsTheWindowAndItsRequestsReachIt) {
    const QString site = addProject("Site").id;
    const QString other = addProject("Autre").id;
    ASSERT_TRUE(pm.writeFile(site, "src/app.js", "x"));
    AppView& root = make();
    root.setSelectedProjectId(site);
    WorkspacePanelController& panel = *root.workspacePanel();
    EXPECT_EQ(panel.projectId(), site);
    // The tree is read on a worker thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }, 10000));
    // A tap on a folder expands it in the panel, whereas a tap on a file is passed to the window,
    // which opens it, hides the column and gives the path back to the panel's editor.
    panel.tap("src");
    EXPECT_TRUE(panel.isExpanded("src"));

    panel.tap("src/app.js");
    EXPECT_EQ(root.property("openFilePath").toString(), "src/app.js");
    EXPECT_FALSE(root.property("showWorkspace").toBool());
    EXPECT_EQ(panel.openFilePath(), "src/app.js");
    EXPECT_EQ(panel.editor()->content(), "x");

    // A rename of the open file moves the editor with it.
    panel.rename("src/app.js");
    // Only the last part of the path is replaced: src/app.js becomes src/main.js, and openFilePath
    // in the window must follow.
    panel.confirmName("main.js");
    EXPECT_EQ(root.property("openFilePath").toString(), "src/main.js");

    // The engine changed the workspace: the tree is read again, its folders stay open.
    ASSERT_TRUE(pm.writeFile(site, "src/b.js", "y"));
    // Stands for the engine reporting a change to the files. The tree is read again on a worker
    // thread, so the new row is looked for once loading has ended.
    root.onWorkspaceRevision();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }, 10000));
    EXPECT_TRUE(panel.rows()->node("src/b.js").has_value());
    EXPECT_TRUE(panel.isExpanded("src"));

    // Closing from the panel's own editor must reach the window, which clears openFilePath and
    // brings the column back just as closeEditor() does.
    panel.editor()->close();
    EXPECT_TRUE(root.property("openFilePath").toString().isEmpty());
    EXPECT_TRUE(root.property("showWorkspace").toBool());

    panel.act("src/b.js", "describe");
    ASSERT_FALSE(engine->calls.isEmpty());
    // Compared by its beginning, since the recorded string goes on with the conversation's id and
    // the mode.
    EXPECT_TRUE(engine->calls.last().startsWith(
        "send Lis src/b.js et decris precisement ce qu'il contient. " + site))
        << engine->calls.last().toStdString();

    // Expanded folders belong to one project: "src" must not appear expanded in the other.
    root.setSelectedProjectId(other);
    EXPECT_EQ(panel.projectId(), other);
    EXPECT_FALSE(panel.isExpanded("src"));
}

// The floating preview before a new page arrives, the page, and whether the preview is docked
// afterwards.
struct VisualCase {
    std::string name;
    QString pipPath;
    bool docked;
    bool collapsed;
    QString newPath;
    bool dockedAfter;
};

void PrintTo(const VisualCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewVisual : public AppViewTest, public testing::WithParamInterface<VisualCase> {};

// Index.html docked and then index.html again stays docked, while a.html arriving instead makes
// the preview float. An empty path changes nothing.
TEST_P(AppViewVisual, ANewPageFloatsTheSamePageKeepsItsPlace) {
    AppView& root = make();
    root.setProperty("pipPath", GetParam().pipPath);
    root.setProperty("pipDocked", GetParam().docked);
    root.setProperty("pipCollapsed", GetParam().collapsed);
    root.onLastVisualPath(GetParam().newPath);
    const QString expectedPath =
        GetParam().newPath.isEmpty() ? GetParam().pipPath : GetParam().newPath;
    EXPECT_EQ(root.property("pipPath").toString(), expectedPath);
    EXPECT_EQ(root.property("pipDocked").toBool(), GetParam().dockedAfter);
    // A page that arrives unfolds the preview even when it is the same one: SamePageStaysDocked
    // starts collapsed and ends open. The case without a page is left out, as its state is not
    // touched.
    if (!GetParam().newPath.isEmpty()) EXPECT_FALSE(root.property("pipCollapsed").toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AppViewVisual,
    testing::Values(VisualCase{"FirstPage", "", false, false, "index.html", false},
                    VisualCase{"SamePageStaysDocked", "index.html", true, true, "index.html", true},
                    VisualCase{"AnotherPageFloats", "index.html", true, false, "a.html", false},
                    VisualCase{"NoPageChangesNothing", "index.html", true, true, "", true}),
    [](const testing::TestParamInfo<VisualCase>& info) { return info.param.name; });

TEST_F(AppViewTest, ThePreviewDocksAndComesBack) {
    AppView& root = make();
    root.showPip("index.html");
    root.dockPip();
    EXPECT_TRUE(root.property("pipDocked").toBool());
    root.setProperty("pipCollapsed", true);
    // Showing the page already in the docked preview unfolds it but does not undock it; undocking
    // takes the explicit call below.
    root.showPip("index.html");
    EXPECT_TRUE(root.property("pipDocked").toBool()) << "the transcript's action keeps it docked";
    EXPECT_FALSE(root.property("pipCollapsed").toBool());
    root.undockPip();
    EXPECT_FALSE(root.property("pipDocked").toBool());
}

// The page's address comes from the project's own preview server (python3's http.server).
TEST_F(AppViewTest, TheFloatingPreviewGetsThePagesAddressOnThePreviewServer) {
    const QString id = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    // The file exists before its path is announced, so the preview server has a page to serve.
    ASSERT_TRUE(pm.writeFile(id, "index.html", "<h1>Bonjour</h1>"));
    QSignalSpy changed(&root, &AppView::pipURLChanged);
    root.onLastVisualPath("index.html");
    // The address is empty until the preview server is up, and starting that process can take a
    // while, hence the long limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root.pipURL().isEmpty(); }, 30000));
    EXPECT_EQ(root.pipURL().host(), "localhost");
    EXPECT_EQ(sitePath(root.pipURL()), "/index.html");

    // The address disappears with the project that it belongs to. This is awaited as well, since
    // it need not happen within the call.
    root.setSelectedProjectId({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.pipURL().isEmpty(); }, 10000))
        << "no project, no preview";
}

TEST_F(AppViewTest, ATopBarActionNeedsAProject) {
    AppView& root = make();
    // The three actions are called with no project selected and must simply return; the same
    // openSettings() sets settingsProjectId once Site is selected.
    root.openSettings();
    root.revealInFinder();
    root.openPath("index.html");
    EXPECT_TRUE(root.property("settingsProjectId").toString().isEmpty());
    const QString id = addProject("Site").id;
    root.setSelectedProjectId(id);
    root.openSettings();
    EXPECT_EQ(root.property("settingsProjectId").toString(), id);
}

TEST_F(AppViewTest, ToggleSidebarAndCloseTheMailArea) {
    AppView& root = make();
    root.toggleSidebar();
    EXPECT_FALSE(root.property("sidebarVisible").toBool());
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    root.closeCourriel();
    EXPECT_FALSE(root.property("showCourriel").toBool());
}

// Sheets

QCoro::Task<> fetchCheckpoints(QString projectId, QList<ProjectManager::Checkpoint>* into) {
    *into = co_await ProjectManager::shared().checkpoints(projectId);
}

TEST_F(AppViewTest, AcceptingAFolderMakesAProjectWorkingInItWithAFirstRestorePoint) {
    const QString folder = QDir::temp().filePath("Mon site");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Creates an empty file: the temporary QFile closes it again at the end of the statement.
    ASSERT_TRUE(QFile(folder + "/notes.txt").open(QIODevice::WriteOnly));
    AppView& root = make();
    root.folderPicked(QUrl::fromLocalFile(folder));
    EXPECT_EQ(root.pendingFolder(), folder);

    // Clears the pending folder at once, while the project is made later, so the test first checks
    // the closed sheet and then waits for the project.
    root.acceptFolder();
    EXPECT_TRUE(root.pendingFolder().isEmpty()) << "the sheet closes at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.hasProject(); }, 30000));
    const std::optional<Project> made = root.project();
    EXPECT_EQ(made->name, "Mon site");
    EXPECT_TRUE(made->description.isEmpty());
    EXPECT_EQ(made->model, "gemma4:12b");
    // The project works in the chosen folder itself and not in a copy under the store's root.
    EXPECT_EQ(pm.workspaceURL(made->id), folder);
    EXPECT_TRUE(root.expandedProjects().contains(made->id));

    QList<ProjectManager::Checkpoint> points;
    // The returned task is not awaited. It fills points when it completes, and the wait that
    // follows keeps that local list alive until then.
    fetchCheckpoints(made->id, &points);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !points.isEmpty(); }, 30000));
    EXPECT_EQ(points.last().label, "ouverture du dossier");
}

TEST_F(AppViewTest, TheDefaultModelSettingNamesTheFoldersModel) {
    // Stored before the folder is accepted. Without this setting the previous test gets
    // "gemma4:12b" instead.
    QSettings().setValue("defaultModel", "qwen3:8b");
    const QString folder = QDir::temp().filePath("atelier");
    ASSERT_TRUE(QDir().mkpath(folder));
    AppView& root = make();
    root.folderPicked(QUrl::fromLocalFile(folder));
    root.acceptFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.hasProject(); }, 30000));
    EXPECT_EQ(root.project()->model, "qwen3:8b");
}

TEST_F(AppViewTest, CancellingTheFolderCreatesNothing) {
    AppView& root = make();
    root.folderPicked(QUrl::fromLocalFile(QDir::tempPath()));
    root.cancelFolder();
    EXPECT_TRUE(root.pendingFolder().isEmpty());
    // Cancelling has emptied the pending folder, so accepting afterwards has nothing to turn into
    // a project.
    root.acceptFolder();
    EXPECT_TRUE(pm.projects().isEmpty());
    root.folderPicked(QUrl("https://example.com/dossier"));
    EXPECT_TRUE(root.pendingFolder().isEmpty()) << "only a local folder";
    // A file, or a path that names nothing, is no workspace.
    const QString file = QDir::temp().filePath("index.html");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // An existing file and a path that does not exist are both refused when picked, so the sheet
    // does not open for either.
    for (const QString& path : {file, QDir::temp().filePath("absent")}) {
        root.folderPicked(QUrl::fromLocalFile(path));
        EXPECT_TRUE(root.pendingFolder().isEmpty()) << path.toStdString();
    }
}

TEST_F(AppViewTest, AFailedCloneShowsItsMessageAndOKClosesIt) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    const QString before = root.selectedProjectId();
    NotificationCenter::shared().post(NotificationName::cloneRepo);
    // A payload that is not a string is ignored in the same way as a missing one.
    NotificationCenter::shared().post(NotificationName::cloneRepo, 42);
    QCoreApplication::processEvents();
    EXPECT_TRUE(root.property("cloneError").toString().isEmpty()) << "no address, no clone";

    // This one is a string, so a clone is attempted and fails. The message arrives later, and the
    // selected project does not change.
    NotificationCenter::shared().post(NotificationName::cloneRepo,
                                      QStringLiteral("pas une adresse"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !root.property("cloneError").toString().isEmpty(); }, 30000));
    EXPECT_EQ(root.selectedProjectId(), before);
    // Stands for the OK button, which closes the message by emptying the property.
    root.setProperty("cloneError", QString());
    EXPECT_TRUE(root.property("cloneError").toString().isEmpty());
}

TEST_F(AppViewTest, TheMissionsSheetOpensAConversationOrSelectsItsProjectOnly) {
    const QString site = addProject("Site").id;
    const Conversation older = addConversation(site, true);
    addConversation(site, true);
    AppView& root = make();
    root.bootstrap();
    // The newer conversation is open at this point, so loading the older one shows that the given
    // id is used and not the project's default choice.
    root.openMissionConversation(site, older.id);
    EXPECT_EQ(root.selectedConversationId(), older.id);
    EXPECT_EQ(engine->calls.last(), "load " + older.id + " " + site);

    const QString other = addProject("Autre").id;
    // The other project has no conversation "chat_0", so the window settles for selecting the
    // project.
    root.openMissionConversation(other, "chat_0");
    EXPECT_EQ(root.selectedProjectId(), other);
}

TEST_F(AppViewTest, ANewProjectFromItsSheetIsSelectedAndExpanded) {
    AppView& root = make();
    const QString id = addProject("Site").id;
    root.projectCreated(id);
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_TRUE(root.expandedProjects().contains(id));
}

// Runs a mission until it is stopped, then records the conversation it wrote.
class HeldRunner : public QObject, public MissionRunner {
    Q_OBJECT

public:
    // Marks the mission as running, then suspends until stop() emits the signal, so a test decides
    // how long the mission lasts.
    QCoro::Task<> run(MissionQueue* queue, QUuid missionId) override {
        // The queue may be destroyed while the coroutine is suspended. The QPointer then reads
        // null and the coroutine ends without touching it.
        QPointer<MissionQueue> q(queue);
        q->update(missionId, [](Mission& m) { m.status = Mission::Status::enCours; });
        q->setRunningMission(missionId);
        co_await qCoro(this, &HeldRunner::stopped);
        if (!q) co_return;
        q->update(missionId, [this](Mission& m) {
            m.status = Mission::Status::interrompue;
            m.conversationId = wrote;
        });
        // Cleared after the mission has been updated: whoever reacts to the end of the run finds
        // conversationId already set, which the window needs to open that conversation.
        q->setRunningMission(std::nullopt);
    }
    void stop() override { emit stopped(); }

    // Set by the test before the mission runs; left unset, the mission ends without a
    // conversation.
    std::optional<QString> wrote;

signals:
    // The class is declared in a source file, so its moc output has to be included at the end of
    // this file.
    void stopped();
};

TEST_F(AppViewTest, ARunningMissionIsWatchedUntilItEndsThenItsConversationOpens) {
    const Project site = addProject("Site");
    const Project other = addProject("Autre");
    const Conversation written = addConversation(site.id, true);
    QTemporaryDir folder;
    MissionQueue queue(folder.filePath("missions.json"));
    HeldRunner runner;
    runner.wrote = written.id;
    queue.setRunner(&runner);
    AppView& root = make(true, nullptr, &queue);
    // Another project is selected first, so that moving to the mission's project is visible.
    root.setSelectedProjectId(other.id);
    EXPECT_FALSE(queue.enqueue(site.id, "Refaire la page"));
    queue.pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.runningMissionId().has_value(); }, 10000));
    // The view's properties hold mission ids as text without braces, so the comparison uses the
    // same form.
    const QString id = queue.runningMissionId()->toString(QUuid::WithoutBraces);

    // From the sidebar's running-mission row.
    root.sidebar()->selectRunningMission();
    EXPECT_EQ(root.selectedProjectId(), site.id);
    EXPECT_EQ(root.property("selectedMissionId").toString(), id);
    EXPECT_EQ(root.watchedMission().value("prompt").toString(), "Refaire la page");
    EXPECT_EQ(root.sidebar()->selectedMissionId(), id);

    engine->calls.clear();
    // Goes through the queue to HeldRunner::stop(), which ends the run. The window then drops the
    // watch by itself and opens the conversation the mission recorded.
    root.stopWatchedMission();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.runningMissionId().has_value(); }, 10000));
    EXPECT_TRUE(root.watchedMission().isEmpty());
    EXPECT_TRUE(root.property("selectedMissionId").toString().isEmpty());
    EXPECT_EQ(root.selectedConversationId(), written.id);
    EXPECT_TRUE(engine->calls.contains("load " + written.id + " " + site.id));

    // A mission that no longer runs opens the conversation it wrote.
    root.setSelectedProjectId(other.id);
    engine->calls.clear();
    // The mission is over, so there is nothing to watch: selectedMissionId stays empty and the
    // conversation it wrote opens, in its own project.
    root.selectMission(id);
    EXPECT_TRUE(root.property("selectedMissionId").toString().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), site.id);
    EXPECT_EQ(root.selectedConversationId(), written.id);
    EXPECT_EQ(engine->calls.last(), "load " + written.id + " " + site.id);
}

TEST_F(AppViewTest, TheSidebarStopsAndReleasesTheOpenConversationBeforeDeletingIt) {
    const QString id = addProject("Site").id;
    const Conversation open = addConversation(id, true);
    AppView& root = make();
    root.bootstrap();
    ASSERT_EQ(root.selectedConversationId(), open.id);
    engine->streaming = true;
    engine->calls.clear();
    QStringList callsWhileItExisted;
    // Connected after the view was built. Qt runs slots in the order of connection, so whatever
    // the view attached to this signal earlier has already acted when the list is copied.
    QObject::connect(root.sidebar(), &SidebarController::conversationAboutToBeDeleted, [&] {
        // Copies the calls only while the store still has the conversation. Had the deletion come
        // first, the list would stay empty and the comparison below would fail.
        if (pm.conversation(id, open.id)) callsWhileItExisted = engine->calls;
    });
    root.sidebar()->deleteConversation(id, open.id);
    EXPECT_EQ(callsWhileItExisted, QStringList({"stop", "new " + id + " -"}));
    EXPECT_FALSE(pm.conversation(id, open.id));
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
}

TEST_F(AppViewTest, TheSidebarsRequestsChangeTheWindowsSelection) {
    const Project chats = addProject("Discussions");
    const Project site = addProject("Site");
    AppView& root = make();
    SidebarController& sidebar = *root.sidebar();
    // One request from the sidebar both selects and expands the project, and the sidebar's own
    // selectedProjectId is then updated from the window.
    sidebar.toggleProject(site.id);
    EXPECT_EQ(root.selectedProjectId(), site.id);
    EXPECT_TRUE(root.expandedProjects().contains(site.id));
    EXPECT_EQ(sidebar.selectedProjectId(), site.id);
    // Goes to Discussions although Site is selected, and selects a conversation there at once.
    sidebar.newDiscussion();
    EXPECT_EQ(root.selectedProjectId(), chats.id);
    EXPECT_FALSE(root.selectedConversationId().isEmpty());
    sidebar.editProject(site.id);
    EXPECT_EQ(root.property("settingsProjectId").toString(), site.id);
    sidebar.composeMission();
    EXPECT_TRUE(root.property("showMissions").toBool());
    sidebar.openAppSettings();
    EXPECT_TRUE(root.property("showAppSettings").toBool());
}

// A mission writing into the project the window shows: the files panel lists what it wrote,
// as it does for the window's own turns. A real mission on the real engine and the stand-in
// model server.
TEST_F(AppViewTest, TheFilesPanelFollowsAMissionsWritesInTheShownProject) {
    StandinServer server;
    ModelStandin models(server);
    ASSERT_TRUE(server.listen());
    // The address includes the port, so it is set after listen() and before any engine makes a
    // request.
    qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    models.addModel("outils:8b", {"completion", "tools"}, 32768);
    server.route("POST", "/api/chat", [&models](const StandinRequest& request) {
        // Requests that do not stream get a fixed reply here, so they cannot use up one of the
        // streamed replies queued below for the mission. A request that does not mention stream
        // counts as streaming.
        if (!request.json().value("stream").toBool(true)) return ModelStandin::onceReply("Titre");
        return models.chatReply(request);
    });
    const Project site = *pm.createProject("Site", "", "outils:8b");
    AgentTurn::install();
    QTemporaryDir folder;
    MissionQueue queue(folder.filePath("missions.json"));
    EngineMissionRunner runner;
    queue.setRunner(&runner);
    // make() is not used because it installs the recorded engine. The fixture's own view, engine
    // and clock therefore stay null in this test.
    AppView::Services services;
    services.checkStatus = []() -> QCoro::Task<bool> { co_return true; };
    services.missions = &queue;
    // Hands out a bare pointer, without ownership, to the engine of the mission in progress; the
    // runner's shared pointer keeps that engine alive.
    services.runningEngine = [&runner]() -> QObject* { return runner.runningEngine().get(); };
    // Declared after the queue and the runner, so it is destroyed before them and they outlive the
    // view that refers to them.
    AppView root(pm, std::make_unique<ViewModelChatEngine>(), services,
                 std::make_unique<ManualClock>());
    root.setSelectedProjectId(site.id);
    WorkspacePanelController& panel = *root.workspacePanel();
    // The first reading of the tree has to be over, or the absence of notes.md would say nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }, 10000));
    ASSERT_FALSE(panel.rows()->node("notes.md").has_value());

    // First reply of the mission's turn: the model asks for the write tool. The second, queued
    // next, is plain text with no tool call and ends the turn.
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine(
             {{"write", QJsonObject{{"path", "notes.md"}, {"content", "# Notes"}}}}),
         ModelStandin::doneLine()}));
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Fait."), ModelStandin::doneLine()}));
    EXPECT_FALSE(queue.enqueue(site.id, "Ecris les notes"));
    queue.pump();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !panel.loading() && panel.rows()->node("notes.md").has_value(); }, 30000))
        << "the panel never listed the mission's file";
    // The mission has to be finished before the queue, the runner and the server go out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isWorking(); }, 30000));
}

// While the user watches a running mission, the chat view shows that mission's engine, live;
// the window's own engine comes back when the watch ends. A real mission on the real engine
// and the stand-in model server.
TEST_F(AppViewTest, TheTranscriptFollowsTheWatchedMissionThenTheWindowsOwnEngine) {
    StandinServer server;
    ModelStandin models(server);
    ASSERT_TRUE(server.listen());
    qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    models.addModel("outils:8b", {"completion", "tools"}, 32768);
    const Project site = *pm.createProject("Site", "", "outils:8b");
    Conversation own = pm.createConversation(site.id);
    own.titre = "A moi";
    own.messages.append(ChatMessage{.role = "user", .content = "Ma propre question"});
    own.messages.append(ChatMessage{.role = "assistant", .content = "Ma propre reponse"});
    EXPECT_FALSE(pm.saveConversation(own));
    AgentTurn::install();
    QTemporaryDir folder;
    MissionQueue queue(folder.filePath("missions.json"));
    EngineMissionRunner runner;
    queue.setRunner(&runner);
    auto ownEngine = std::make_unique<ViewModelChatEngine>();
    // Taken before the engine is moved into the view, so the test can still load conversations
    // into it and read its state.
    ChatViewModel* ownViewModel = ownEngine->viewModel();
    AppView::Services services;
    services.checkStatus = []() -> QCoro::Task<bool> { co_return true; };
    services.missions = &queue;
    services.runningEngine = [&runner]() -> QObject* { return runner.runningEngine().get(); };
    AppView root(pm, std::move(ownEngine), services, std::make_unique<ManualClock>());
    root.setSelectedProjectId(site.id);
    root.setSelectedConversationId(own.id);
    // The conversation is put straight into the window's engine, so the transcript has a text of
    // its own to lose and find again.
    ownViewModel->loadConversation(own, site);
    ChatController& chat = *root.chat();
    // This window and the view below are locals that hide the fixture's members of the same names,
    // which this test does not use.
    QmlTestWindow window(1000, 700);
    QQuickItem* view = window.load("import Korvu.Chat\nChatView { width: 1000; height: 700 }");
    ASSERT_TRUE(view);
    view->setProperty("controller", QVariant::fromValue(&chat));
    // Collects the non-empty text of each visible item, depth first, joined with " | ", so the
    // checks read what is on screen and not what the controller holds.
    const auto shownTexts = [&] {
        QStringList found;
        // A std::function because the lambda has to call itself for the children.
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                // Skips the whole branch below a hidden item, so old texts kept in hidden parts
                // are not counted.
                if (!child->isVisible()) continue;
                const QVariant text = child->property("text");
                if (text.isValid() && !text.toString().isEmpty()) found.append(text.toString());
                walk(child);
            }
        };
        walk(window.window()->contentItem());
        return found.join(" | ");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains("Ma propre reponse"); }));

    // The mission's model never answers: its turn runs until it is stopped.
    models.queueChat(StandinResponse::silence());
    EXPECT_FALSE(queue.enqueue(site.id, "Refaire la page"));
    queue.pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.runningEngine() != nullptr; }, 20000));
    // Holds a share of the mission's engine, so it stays valid here after the runner has let go of
    // it.
    const std::shared_ptr<ChatViewModel> mission = runner.runningEngine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mission->isStreaming(); }, 20000));
    EXPECT_FALSE(shownTexts().contains("Refaire la page")) << "not watched yet";

    root.sidebar()->selectRunningMission();
    ASSERT_FALSE(root.watchedMission().isEmpty());
    // The controller now answers from the mission's engine, as the window's own one has no turn
    // running.
    EXPECT_TRUE(chat.isStreaming());
    EXPECT_EQ(chat.statusSlot(), "status");
    EXPECT_EQ(chat.statusLine(), mission->statusLine());
    // Waits for three things together: the mission's prompt, its "[en cours]" mark and the
    // disappearance of the window's own reply. A mix of both transcripts would not pass.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QString texts = shownTexts();
        return texts.contains("Refaire la page") && texts.contains("[en cours]") &&
               !texts.contains("Ma propre reponse");
    })) << shownTexts().toStdString();
    // What the mission's engine publishes next shows at once.
    mission->setStatusLine("Etape suivante");
    // Read without returning to the event loop, so the controller has to follow the mission's
    // engine directly.
    EXPECT_EQ(chat.statusLine(), "Etape suivante");

    // The watch ends with the mission: the window's engine, holding the mission's conversation.
    root.stopWatchedMission();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.runningMissionId().has_value(); }, 20000));
    EXPECT_TRUE(root.watchedMission().isEmpty());
    EXPECT_FALSE(chat.isStreaming());
    // The queue may still be winding up after it reports no running mission; the runner's engine
    // is checked once that is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isWorking(); }, 20000));
    EXPECT_FALSE(runner.runningEngine());
    const std::optional<Mission> ended =
        queue.missions().isEmpty() ? std::nullopt : std::optional(queue.missions().first());
    ASSERT_TRUE(ended && ended->conversationId);
    EXPECT_EQ(root.selectedConversationId(), *ended->conversationId);
    // The window's engine has loaded the conversation the mission wrote, so the user stays on the
    // same exchange after the watch ends.
    EXPECT_EQ(ownViewModel->conversationId(), *ended->conversationId);
    // The chat is bound to the window's engine again: its next change shows.
    ownViewModel->loadConversation(own, site);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts().contains("Ma propre reponse"); }))
        << shownTexts().toStdString();
}

} // namespace

#include "AppViewTest.moc"
