/*
 * Runs one queued mission as a chat turn on an engine of its own and writes the outcome back to
 * the queue. run is a coroutine: it marks the mission as started, notes the workspace's restore
 * point, sends the prompt in a new conversation and waits for the turn to close or the limit to
 * pass. It then compares restore points and draws status and summary from the engine. Queue and
 * runner can go away during a wait, so run watches them through QPointer; the engine is shared, so
 * stop can reach it through m_engine.
 */
#include "missions/EngineMissionRunner.h"

#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "engine/ClosedTurns.h"
#include "engine/TitleWait.h"
#include "missions/Mission.h"
#include "missions/MissionQueue.h"
#include "platform/DesktopNotifications.h"
#include "store/ProjectManager.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace {

const QString noSummary = QStringLiteral("(pas de resume)");
const QString projectMissing = QStringLiteral("Projet introuvable.");
const QString neverStarted =
    QStringLiteral("La mission n'a pas demarre : le moteur n'a lance aucun tour.");
constexpr qsizetype summaryLength = 1500;
constexpr qsizetype promptExcerptLength = 70;

qint64 stepCount(const QList<ChatMessage>& messages) {
    qint64 steps = 0;
    // A message without tools counts for 0: messages with 2 tools, none and 3 tools give 5 steps.
    for (const ChatMessage& message : messages)
        steps += message.tools ? message.tools->size() : 0;
    return steps;
}

bool stoppedOnItsOwn(const QList<ChatMessage>& messages) {
    return std::any_of(messages.cbegin(), messages.cend(), [](const ChatMessage& message) {
        // Only the wording tells: the message must begin exactly with "Arret :", unaccented and
        // with the space. One match anywhere in the conversation is enough.
        return message.role == u"system" && message.content.startsWith(u"Arret :");
    });
}

QString summaryText(const QList<ChatMessage>& messages) {
    // The newest answer that has text wins; empty assistant messages are passed over. Failing
    // that, the newest system message is taken even if empty, so noSummary stands only when there
    // is neither.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == u"assistant" && !it->content.isEmpty()) return it->content;
    }
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == u"system") return it->content;
    }
    return noSummary;
}

QString limitNote(std::chrono::milliseconds limit) {
    // The cast drops the fraction: a limit of 90500 ms reads 90 s.
    return QStringLiteral("Arret : temps limite de la mission atteint (%1 s). Le travail fait "
                          "jusque-la reste dans la conversation.")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

} // namespace

EngineMissionRunner::EngineMissionRunner(QObject* parent)
    : QObject(parent) {}

EngineMissionRunner::~EngineMissionRunner() = default;

void EngineMissionRunner::setEngine(std::shared_ptr<ChatViewModel> engine) {
    m_engine = std::move(engine);
    emit runningEngineChanged();
}

void EngineMissionRunner::stop() {
    // Marks nothing as stopped by the user: run learns that from the queue's takeManualStop.
    if (m_engine) m_engine->stop();
}

QCoro::Task<> EngineMissionRunner::run(MissionQueue* queueArgument, QUuid missionId) {
    QPointer<MissionQueue> queue(queueArgument);
    QPointer<EngineMissionRunner> self(this);
    // Copied before the first wait, so that the limit can still be read if the runner is gone by
    // then.
    const std::chrono::milliseconds runLimit = m_runLimit;
    ProjectManager& pm = ProjectManager::shared();
    const std::optional<Mission> due = queue->mission(missionId);
    if (!due) co_return;

    const std::optional<Project> project = pm.project(due->projectId);
    if (!project) {
        queue->update(missionId, [](Mission& mission) {
            mission.status = Mission::Status::bloquee;
            mission.summary = projectMissing;
        });
        co_return;
    }
    queue->update(missionId, [now = queue->now()](Mission& mission) {
        mission.status = Mission::Status::enCours;
        mission.startedAt = now;
    });

    std::optional<QString> headBefore = co_await pm.checkpointHead(project->id);
    // Either object may have been destroyed during the wait, and its QPointer then reads null. The
    // check has to follow the wait and come before the next use.
    if (!queue || !self) co_return;
    if (!headBefore) {
        // A workspace without restore points yet: its state before the run is taken as the
        // first one (the turn's own would be), so that what the run changes can be told.
        co_await pm.checkpoint(project->id, QStringLiteral("avant : ") +
                                                Text::firstCharacters(due->prompt.trimmed(), 60));
        // Neither queue nor runner is used between these two waits, so the one check after the
        // second covers both.
        headBefore = co_await pm.checkpointHead(project->id);
        if (!queue || !self) co_return;
    }

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->setAutoApprove(true);
    setEngine(engine);
    queue->setRunningMission(missionId);

    // Always a conversation of its own: an empty one may be the one the user has open.
    const Conversation conversation = pm.createNewConversation(project->id);
    // Recorded before the prompt is sent, so the mission leads to its conversation while the turn
    // runs and also when it is cut short.
    queue->update(missionId, [&](Mission& mission) { mission.conversationId = conversation.id; });

    // Set up before send, so that it is there when the turn closes, however soon that is.
    const auto closed = std::make_shared<ClosedTurns>(engine.get());
    const QUuid tokenBefore = engine->runToken();
    engine->send(due->prompt, *project, conversation.id, ChatMode::agent);
    const QUuid token = engine->runToken();
    // An unchanged token means that send started no turn, and there is then no end to wait for.
    const bool started = token != tokenBefore;

    // The wait ends on the engine's own end of turn, after its closing step, or at the limit.
    bool cutOff = false;
    if (started) {
        const bool ended =
            co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(runLimit));
        if (!ended) {
            cutOff = true;
            // The stopped turn gets up to closingLimit to close, so that its last messages and
            // files can be in before they are read. The run goes on either way.
            engine->stop();
            co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(closingLimit));
        }
    }
    if (!queue) co_return;

    const bool stoppedByUser = queue->takeManualStop(missionId);
    const std::optional<QString> headAfter = co_await pm.checkpointHead(project->id);
    QStringList changed;
    // With a restore point lacking on either side, or the same one on both, the list of changed
    // files stays empty.
    if (headBefore && headAfter && *headBefore != *headAfter)
        changed = co_await pm.changedFiles(project->id, *headBefore, *headAfter);
    if (!queue) co_return;

    const QList<ChatMessage> messages = engine->messages();
    Mission::Status status = Mission::Status::terminee;
    QString summary = summaryText(messages);
    // The order decides when several causes hold: a run cut off at the limit whose engine also
    // reports a failure gets the limit note, and a stop by the user goes before everything else
    // while keeping the summary drawn from the messages.
    if (stoppedByUser) {
        status = Mission::Status::interrompue;
    } else if (!started) {
        // Nothing ran: never a finished mission with a success notice.
        status = Mission::Status::bloquee;
        summary = neverStarted;
    } else if (cutOff) {
        status = Mission::Status::bloquee;
        summary = limitNote(runLimit);
    } else if (const std::optional<QString> failure = engine->answerFailure()) {
        // The model (or the connection to it) failed for good: a failure, never "terminee".
        status = Mission::Status::bloquee;
        summary = *failure;
    } else if (stoppedOnItsOwn(messages)) {
        // Only the status changes: the summary stays the last answer with text, or the last system
        // message when there is none.
        status = Mission::Status::bloquee;
    }
    queue->update(missionId, [&, now = queue->now()](Mission& mission) {
        mission.status = status;
        mission.finishedAt = now;
        mission.summary = Text::firstCharacters(summary, summaryLength);
        mission.filesChanged = changed;
        mission.stepCount = stepCount(messages);
    });

    // A mission stopped by the user gives no notice and no next occurrence. Blocked ones give
    // both, so one failure does not end a repeating mission.
    if (!stoppedByUser) {
        // Read again after the update, so that the notice counts the steps and files just
        // recorded.
        const std::optional<Mission> closedMission = queue->mission(missionId);
        notify(closedMission);
        if (closedMission) queue->spawnNextOccurrence(*closedMission);
    }
    queue->setRunningMission(std::nullopt);
    // Lets go of the runner's pointer only; the local one still holds the engine for the title.
    if (self) setEngine(nullptr);
    // The title asked as the turn closed is written only while the engine exists: it is kept
    // until then, without holding up the next mission.
    TitleWait::until(engine, QDeadlineTimer(TitleWait::limit));
}

QString EngineMissionRunner::noticeTitle(const Mission& mission) {
    // Every status but terminee reads as blocked; run asks for no notice after a stop by the user.
    return mission.status == Mission::Status::terminee ? QStringLiteral("Mission terminée")
                                                       : QStringLiteral("Mission bloquée");
}

QString EngineMissionRunner::noticeBody(const Mission& mission) {
    // Gives for instance "Trier les photos — 12 étape(s) · 3 fichier(s)"; the part about files is
    // left out when none changed.
    QString body = Text::firstCharacters(mission.prompt, promptExcerptLength) +
                   QStringLiteral(" — ") + QString::number(mission.stepCount) +
                   QStringLiteral(" étape(s)");
    if (!mission.filesChanged.isEmpty())
        body += QStringLiteral(" · ") + QString::number(mission.filesChanged.size()) +
                QStringLiteral(" fichier(s)");
    return body;
}

void EngineMissionRunner::notify(const std::optional<Mission>& mission) {
    if (!mission) return;
    DesktopNotifications::poster(mission->id.toString(QUuid::WithoutBraces).toUpper(),
                                 noticeTitle(*mission), noticeBody(*mission));
}
