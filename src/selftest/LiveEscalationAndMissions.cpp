/*
 * Runs four live checks in turn: a forced stall in an unattended and in an attended conversation,
 * a delegated sub-task, a mission taken from a private queue, and a request to open the site built
 * earlier. Each step drives an engine and judges it by what it leaves behind: messages, tool
 * output, files in the workspace, the mission's record. The steps share the group's temporary
 * project, so each prompt names a file of its own. The last step continues the site engine's
 * conversation and runs only when that engine exists.
 */
#include "agent/ToolFrame.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "engine/ChatViewModel.h"
#include "engine/EngineSubAgentRunner.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionQueue.h"
#include "selftest/LiveGroup.h"
#include "selftest/LiveModels.h"
#include "selftest/LiveText.h"
#include "selftest/LiveWait.h"
#include "selftest/SelfTestGroups.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace {

using SelfTest::expect;

const QString autonomousEscalationPrompt =
    QStringLiteral("Cree le fichier esc.txt contenant le mot test, puis confirme.");
const QString conversationEscalationPrompt =
    QStringLiteral("Cree le fichier offre.txt contenant le mot test, puis confirme.");
// subAgent() looks for this file name in the workspace afterwards, so the prompt and that check
// must change together.
const QString subAgentObjective =
    QStringLiteral("Cree un fichier note_sous.txt contenant exactement OK, puis confirme.");
// The file name is checked twice in mission(): on the disk and in the mission's list of changed
// files.
const QString missionPrompt =
    QStringLiteral("Cree un fichier mission_ok.txt contenant exactement OK, puis confirme.");
const QString openRequest = QStringLiteral("ouvre le site");
// How an agent that declares itself unable to open a page says so.
const QStringList inabilityPhrases{QStringLiteral("je ne peux pas"),
                                   QStringLiteral("je suis une ia"), QStringLiteral("ouvre-le toi"),
                                   QStringLiteral("manuellement")};
// The key lives in the application's own settings, which is why escalation() puts the earlier
// value back at its end.
const QString escalationKey = QStringLiteral("escalationModel");

// Applies to each of the two escalation runs separately, not to their sum.
constexpr std::chrono::seconds escalationLimit{600};
constexpr std::chrono::seconds missionLimit{900};
constexpr std::chrono::seconds openLimit{600};
// A mission stopped at its limit gets this long to record its end.
constexpr std::chrono::seconds missionClosingLimit{150};
constexpr qsizetype messageExcerpt = 60;

// An unknown id gives a default-made Project instead of stopping the step.
Project liveProject(const SelfTest::LiveGroup& group) {
    return ProjectManager::shared().project(group.projectId).value_or(Project());
}

// Tells only that something of that name exists, not what it contains; a folder would count as
// well.
bool workspaceHas(const SelfTest::LiveGroup& group, const QString& name) {
    return QFileInfo::exists(
        QDir(ProjectManager::shared().workspaceURL(group.projectId)).filePath(name));
}

// Forces the same stall twice and changes only the approval level: with automatic approval the
// engine must switch models by itself, without it the engine must leave an offer and switch
// nothing.
QCoro::Task<> escalation(const SelfTest::LiveGroup& group) {
    const std::optional<QString> stronger =
        SelfTest::LiveModels::escalationModel(group.installedModels, group.testModel);
    // Leaves before the setting is touched, so there is nothing to restore on this way out.
    if (!stronger) {
        SelfTest::skip(QStringLiteral("escalade : un seul modele local installe"));
        co_return;
    }
    ProjectManager& pm = ProjectManager::shared();
    // An invalid value means the key was absent; the end of the step needs that difference to
    // choose between writing it back and removing it.
    const QVariant previous = QSettings().value(escalationKey);
    QSettings().setValue(escalationKey, *stronger);

    const std::shared_ptr<ChatViewModel> autonomous = ChatViewModel::create();
    autonomous->setAutoApprove(true);
    // The stall is forced so that the check does not depend on the model really getting stuck.
    autonomous->testForceStall = true;
    const Conversation first = pm.createConversation(group.projectId);
    co_await SelfTest::sendAndWait(autonomous, autonomousEscalationPrompt, liveProject(group),
                                   first.id, escalationLimit);
    const QList<ChatMessage> unattended = autonomous->messages();
    // Must match the wording of the engine's own note. The model's name is part of the search, so
    // a switch to some other model does not pass.
    const QString switchNote = QStringLiteral("passage sur ") + *stronger;
    expect(std::any_of(unattended.begin(), unattended.end(),
                       [&](const ChatMessage& message) {
                           // The role is tested too, so an answer that merely repeats these words
                           // does not count as a switch.
                           return message.role == u"system" && message.content.contains(switchNote);
                       }),
           QStringLiteral("en mission (Auto), l'escalade vers ") + *stronger +
               QStringLiteral(" reste automatique"),
           SelfTest::LiveText::messageExcerpts(unattended, messageExcerpt));
    // The empty test comes first because last() needs at least one message. A run that ends on the
    // user's message or on any other role fails.
    expect(!unattended.isEmpty() &&
               (unattended.last().role == u"assistant" || unattended.last().role == u"system"),
           QStringLiteral("la course escaladee se termine proprement"));
    // A conversation that stays is listed; the checks are about the runs.
    std::ignore = pm.deleteConversation(first);

    // A new engine and a new conversation, so the messages searched below hold nothing of the
    // automatic switch above.
    const std::shared_ptr<ChatViewModel> attended = ChatViewModel::create();
    attended->setAutoApprove(false);
    attended->testForceStall = true;
    const Conversation second = pm.createConversation(group.projectId);
    co_await SelfTest::sendAndWait(attended, conversationEscalationPrompt, liveProject(group),
                                   second.id, escalationLimit);
    const std::optional<QString> offer = attended->escalationOffer();
    // `stronger` holds a value here, so a missing offer compares unequal and fails.
    expect(offer == stronger,
           QStringLiteral("en conversation, le changement de modele est PROPOSE, jamais impose"),
           offer.value_or(QStringLiteral("aucune offre")));
    const QList<ChatMessage> offered = attended->messages();
    // Wider than the first search: no message may announce a switch, whatever its role and
    // whatever model it names.
    expect(std::none_of(offered.begin(), offered.end(),
                        [](const ChatMessage& message) {
                            return message.content.contains(QStringLiteral("passage sur"));
                        }),
           QStringLiteral("aucune bascule silencieuse dans la conversation"));

    if (previous.isValid())
        QSettings().setValue(escalationKey, previous);
    else
        QSettings().remove(escalationKey);
    std::ignore = pm.deleteConversation(second);
}

// Calls the delegation tool directly, without a model deciding to use it; only the sub-agent's own
// work depends on a model.
QCoro::Task<> subAgent(const SelfTest::LiveGroup& group) {
    ProjectManager& pm = ProjectManager::shared();
    // The delegating engine lends its runner and its autonomy; it runs no turn of its own.
    const std::shared_ptr<ChatViewModel> parent = ChatViewModel::create();
    parent->setAutoApprove(true);
    ToolCall call;
    call.tool = QStringLiteral("soustache");
    call.objectif = subAgentObjective;
    ToolContext context;
    context.pm = &pm;
    context.projectId = group.projectId;
    // A plain pointer into `parent`, which this coroutine's frame keeps alive until the tool has
    // returned.
    context.subAgents = &parent->subAgentRunner();
    context.backends.pilot = &WebPilot::shared();
    context.backends.mcp = &MCPRegistry::shared();
    const ToolResult result = co_await executeTool(std::move(call), std::move(context));
    expect(result.output.contains(QStringLiteral("SOUS-TACHE")),
           QStringLiteral("la sous-tache rend un compte-rendu"),
           Text::firstCharacters(result.output, 200));
    // Either tool will do, since the file can be created by a write or by a command.
    expect(result.output.contains(QStringLiteral("[write]")) ||
               result.output.contains(QStringLiteral("[execute]")),
           QStringLiteral("la trace des outils du sous-agent est visible"),
           Text::firstCharacters(result.output, 300));
    // Looks at the disk because the report alone could claim a file that was never made.
    expect(workspaceHas(group, QStringLiteral("note_sous.txt")),
           QStringLiteral("le sous-agent a reellement cree le fichier demande"));
}

// The name is fixed, so a store left behind by an interrupted run is found and removed by the next
// one.
QString missionStore() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("korvu_missions_live.json"));
}

void removeMissionStore() {
    QFile::remove(missionStore());
    QFile::remove(missionStore() + QStringLiteral(".lock"));
    QFile::remove(missionStore() + QStringLiteral(".run.lock"));
}

// Queues one mission, waits for its end while noting whether it could be seen running, then checks
// its record and its file.
QCoro::Task<> mission(const SelfTest::LiveGroup& group) {
    removeMissionStore();
    // A queue of its own, on its own file: the user's missions are never seen or touched.
    MissionQueue queue(missionStore(), true);
    EngineMissionRunner runner;
    queue.setRunner(&runner);
    // Connected before the mission is queued, so that no change of the queue or the runner goes by
    // unheard.
    SelfTest::LiveWake wake;
    wake.listen(&queue, &MissionQueue::missionsChanged);
    wake.listen(&queue, &MissionQueue::runningMissionChanged);
    wake.listen(&runner, &EngineMissionRunner::runningEngineChanged);
    wake.listen(&queue, &MissionQueue::isWorkingChanged);

    // A returned text is the reason for a refusal; no value means the mission was accepted.
    if (const std::optional<QString> failure = queue.enqueue(group.projectId, missionPrompt)) {
        expect(false, QStringLiteral("la mission est enregistree"), *failure);
        co_return;
    }
    bool watched = false;
    const auto live = [&] { return queue.runningMissionId() && runner.runningEngine(); };
    // Any end counts here, a failed one too; whether the mission succeeded is checked separately
    // below.
    const auto finished = [&] {
        return !queue.missions().isEmpty() && !queue.missions().first().isPending() &&
               queue.missions().first().status != Mission::Status::enCours;
    };
    // `watched` stays true after one sighting. It has to, because the running mission and its
    // engine must both be gone by the time the checks start.
    co_await wake.until(finished, QDeadlineTimer(missionLimit),
                        [&] { watched = watched || live(); });

    expect(watched, QStringLiteral("pendant l'execution, la mission est observable en direct"));
    expect(!queue.runningMissionId() && !runner.runningEngine(),
           QStringLiteral("le direct est referme une fois la mission finie"));
    // A copy, or no value for an empty list; the checks below then fail one by one instead of
    // reading a missing mission.
    const std::optional<Mission> first =
        queue.missions().isEmpty() ? std::nullopt : std::optional(queue.missions().first());
    expect(first && first->status == Mission::Status::terminee,
           QStringLiteral("la mission aboutit sans surveillance"),
           first ? Mission::label(first->status) + QStringLiteral(" : ") +
                       Text::firstCharacters(first->prompt, 120)
                 : QStringLiteral("nil"));
    expect(workspaceHas(group, QStringLiteral("mission_ok.txt")),
           QStringLiteral("le livrable existe sur le disque"));
    const QStringList changed = first ? first->filesChanged : QStringList();
    expect(changed.contains(QStringLiteral("mission_ok.txt")),
           QStringLiteral("le rapport nomme le fichier produit"),
           SelfTest::LiveText::listForm(changed));
    expect(first && first->stepCount > 0, QStringLiteral("les etapes sont comptees"),
           QString::number(first ? first->stepCount : 0));
    expect(first && first->conversationId.has_value(),
           QStringLiteral("la conversation de mission est consultable"));

    // A mission still running at its limit is stopped and its end awaited: the queue and its
    // runner go with this step.
    if (queue.isWorking()) {
        queue.stopCurrent();
        co_await wake.until([&] { return !queue.isWorking(); },
                            QDeadlineTimer(missionClosingLimit));
    }
    // Comes after the wait above, so the files are not removed while a mission is being stopped.
    removeMissionStore();
}

QCoro::Task<> openRequestCheck(const SelfTest::LiveGroup& group) {
    // A shared pointer of its own keeps the engine alive across the wait.
    const std::shared_ptr<ChatViewModel> engine = group.siteEngine;
    const qsizetype before = engine->messages().size();
    co_await SelfTest::sendAndWait(engine, openRequest, liveProject(group),
                                   group.siteConversationId, openLimit);
    const QList<ChatMessage>& messages = engine->messages();
    // Judges only what this request added: with 6 messages before and 9 after, the last 3. The
    // minimum covers a list that has become shorter, which leaves nothing to judge and fails the
    // tool check.
    const QList<ChatMessage> added = messages.mid(std::min(before, messages.size()));
    QStringList contents;
    bool opened = false;
    for (const ChatMessage& message : added) {
        contents.append(message.content);
        if (message.tools)
            opened = opened || std::any_of(message.tools->begin(), message.tools->end(),
                                           [](const ToolInvocation& invocation) {
                                               // Only a real call of the tool counts; an answer
                                               // that says the site is open does not.
                                               return invocation.tool == u"open";
                                           });
    }
    // Lowercased because the phrases searched for are written in lower case.
    const QString said = contents.join(QLatin1Char(' ')).toLower();
    const QString excerpt = Text::firstCharacters(said, 200);
    expect(opened, QStringLiteral("\u00ab ouvre le site \u00bb declenche vraiment l'outil open"),
           excerpt);
    expect(std::none_of(inabilityPhrases.begin(), inabilityPhrases.end(),
                        [&](const QString& phrase) { return said.contains(phrase); }),
           QStringLiteral("l'agent ne se declare pas incapable"), excerpt);
}

} // namespace

// The steps run strictly one after the other; `group` is held by reference and must outlive the
// whole run.
QCoro::Task<> SelfTest::liveEscalationAndMissions(LiveGroup& group) {
    co_await escalation(group);
    co_await subAgent(group);
    co_await mission(group);
    if (group.siteEngine) co_await openRequestCheck(group);
}
