#include "app/HeadlessModes.h"
#include "app/MissionReport.h"
#include "core/SignalOnce.h"
#include "core/Text.h"
#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>

// The two agent modes: one request sent to an engine of their own at the autonomous level,
// waited for within a limit, then reported. A run still going at its limit is stopped and its
// closing step (restore point, save) awaited before the report; such a run, or one that ended
// in a failure, gives exit code 1. The title asked as the turn closed is waited for before the
// exit, within a limit of its own.

namespace {

using namespace std::chrono_literals;
using ModeSupport::Print;

enum class RunEnd {
    finished,
    cutOff
};

// Waits until the engine has been seen running a turn and that turn has closed, or the limit.
// An engine that never starts is waited for up to the limit.
QCoro::Task<RunEnd> waitForTurn(QPointer<MissionEngine> engine, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    bool seen = engine && engine->turnRunning();
    while (engine) {
        if (seen && !engine->turnRunning()) {
            // Resumed from inside the engine's signal: let it finish what it was doing.
            co_await QCoro::sleepFor(0ms);
            co_return RunEnd::finished;
        }
        if (deadline.hasExpired()) co_return RunEnd::cutOff;
        co_await SignalOnce(engine.data(), &MissionEngine::turnRunningChanged,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
        seen = seen || (engine && engine->turnRunning());
    }
    co_return RunEnd::cutOff;
}

// One run within its limit; a run cut off is stopped and its closing step awaited.
QCoro::Task<RunEnd> runWithin(QPointer<MissionEngine> engine, HeadlessModes::MissionLimits limits) {
    const RunEnd end = co_await waitForTurn(engine, limits.run);
    if (end == RunEnd::finished || !engine) co_return end;
    if (engine->turnRunning()) {
        engine->stop();
        const QDeadlineTimer deadline(limits.closing);
        while (engine && engine->turnRunning() && !deadline.hasExpired())
            co_await SignalOnce(engine.data(), &MissionEngine::turnRunningChanged,
                                {.limit = std::chrono::milliseconds(deadline.remainingTime())});
        co_await QCoro::sleepFor(0ms);
    }
    co_return RunEnd::cutOff;
}

// The project of the run, created under that name when missing.
StoreResult<Project> missionProject(const QString& id) {
    if (auto project = ModeSupport::findProject(id)) return *project;
    return ProjectManager::shared().createProject(id, QString(), ProjectManager::defaultModel());
}

const QString projectNotMadeText = QStringLiteral("Projet non cree : ");

void printAll(const Print& print, const QStringList& lines) {
    for (const QString& line : lines)
        print(line);
}

// The tool lines of the run from message `skip` on, and whether its commands ran unconfined.
void printTools(const Print& print, const QList<ChatMessage>& messages, qsizetype skip,
                qsizetype labelLength, qsizetype outputLength) {
    printAll(print, MissionReport::toolLines(messages, skip, labelLength, outputLength));
    if (const auto line =
            MissionReport::unsandboxedLine(messages, skip, ProjectManager::sandboxUnavailable()))
        print(*line);
}

// A conversation that could not be saved is a failed run, whatever the answer: it is lost. So
// is a run whose files may not have reached the disk.
void printSaveFailure(const Print& print, const MissionEngine& engine) {
    if (const std::optional<QString> failure = engine.saveFailure())
        print(QStringLiteral("Conversation non enregistree : ") + *failure);
    if (const std::optional<QString> failure = engine.filesSyncFailure())
        print(QStringLiteral("Fichiers non enregistres sur le disque : ") + *failure);
}

// The run's last work before the exit. The title is written only while the process lives; one
// the model has not given within its limit is not worth holding the exit any longer.
QCoro::Task<> windUp(MissionEngine& engine, std::chrono::milliseconds titleLimit) {
    co_await engine.waitForTitles(titleLimit);
    PreviewServer::shared().stopAll();
}

int exitCode(bool cutOff, const MissionEngine& engine) {
    return cutOff || engine.saveFailure() || engine.filesSyncFailure() ||
                   MissionReport::runFailed(engine.messages())
               ? 1
               : 0;
}

} // namespace

QCoro::Task<int> HeadlessModes::mission(QString projectId, QString request,
                                        std::unique_ptr<MissionEngine> engine, Print print,
                                        MissionLimits limits) {
    const StoreResult<Project> made = missionProject(projectId);
    if (!made) {
        print(projectNotMadeText + made.failure());
        co_return 1;
    }
    const Project project = *made;
    engine->setAutoApprove(true);
    const Conversation conversation = ProjectManager::shared().createConversation(project.id);
    engine->send(request, project, conversation.id);

    const RunEnd end = co_await runWithin(engine.get(), limits);

    const QList<ChatMessage> messages = engine->messages();
    print(QStringLiteral("=== OUTILS APPELES ==="));
    printTools(print, messages, 0, 70, 90);
    print(QString());
    print(QStringLiteral("=== ARBORESCENCE ==="));
    print(ProjectManager::shared().workspaceOutline(project.id, 120));
    print(QString());
    print(QStringLiteral("=== FIN DE CONVERSATION ==="));
    printAll(print, MissionReport::closingLines(messages, 4, 500));
    printSaveFailure(print, *engine);
    co_await windUp(*engine, limits.title);
    co_return exitCode(end == RunEnd::cutOff, *engine);
}

QCoro::Task<int> HeadlessModes::missionPlan(QString projectId, QString request,
                                            std::unique_ptr<MissionEngine> engine, Print print,
                                            MissionLimits limits) {
    ProjectManager& pm = ProjectManager::shared();
    const StoreResult<Project> made = missionProject(projectId);
    if (!made) {
        print(projectNotMadeText + made.failure());
        co_return 1;
    }
    const Project project = *made;
    engine->setAutoApprove(true);
    engine->setPlanFirst(true);
    const Conversation conversation = pm.createConversation(project.id);
    engine->send(request, project, conversation.id);

    const RunEnd planning = co_await runWithin(engine.get(), limits);

    print(QStringLiteral("=== PHASE PLAN ==="));
    printTools(print, engine->messages(), 0, 60, 80);
    const bool pending = engine->pendingPlanApproval();
    print(QStringLiteral("plan en attente de validation : ") +
          (pending ? QStringLiteral("true") : QStringLiteral("false")));
    print(QStringLiteral("workspace : ") +
          Text::firstCharacters(pm.workspaceOutline(project.id, 120), 200));
    const qsizetype planMessages = engine->messages().size();
    if (!pending || planning == RunEnd::cutOff) {
        // A run that ends here in failure says why: the engine's last words carry the cause.
        if (planning == RunEnd::cutOff || MissionReport::runFailed(engine->messages()))
            printAll(print, MissionReport::closingLines(engine->messages(), 2, 400));
        printSaveFailure(print, *engine);
        co_await windUp(*engine, limits.title);
        co_return exitCode(planning == RunEnd::cutOff, *engine);
    }

    print(QString());
    print(QStringLiteral("=== VALIDATION -> EXECUTION ==="));
    engine->approvePlan();
    const RunEnd execution = co_await runWithin(engine.get(), limits);

    const QList<ChatMessage> messages = engine->messages();
    printTools(print, messages, planMessages, 60, 80);
    print(QString());
    print(QStringLiteral("=== ARBORESCENCE FINALE ==="));
    print(pm.workspaceOutline(project.id, 120));
    printAll(print, MissionReport::closingLines(messages, 2, 400));
    printSaveFailure(print, *engine);
    co_await windUp(*engine, limits.title);
    co_return exitCode(execution == RunEnd::cutOff, *engine);
}
