#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolContext.h"
#include "agent/ToolResult.h"
#include "core/CancellationToken.h"
#include "engine/ChatMode.h"
#include "engine/TranscriptModel.h"
#include "models/OllamaMessage.h"
#include "models/OllamaToolCall.h"
#include "models/StreamStats.h"
#include "store/ChatMessage.h"
#include "store/Conversation.h"
#include "store/Project.h"
#include "store/ProjectStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class DeferredSyncs;
class ProjectManager;
class QTimer;
class ChatViewModel;
class EngineSubAgentRunner;

/// A request of the running turn for the user's consent to one tool call.
struct PermissionRequest {
    QUuid id = QUuid::createUuid();
    QString tool;
    QString label;
    // Every argument of the call in full (the whole command, an MCP call's arguments), so the
    // user consents to what will really run, not to a shortened label.
    QString details;
    std::function<void()> onAccept;
    std::function<void()> onRefuse;
};

/// The whole streamed answer of one model call.
struct StreamResult {
    QString text;
    QString thinking;
    StreamStats stats;
    QList<OllamaToolCall> toolCalls;
};

/// How one model call ended: with its answer, with the text of its failure, or cancelled.
struct StreamOutcome {
    enum class Kind {
        text,
        failed,
        cancelled,
    };
    Kind kind = Kind::cancelled;
    StreamResult result;
    QString failure;

    static StreamOutcome text(StreamResult result) { return {Kind::text, std::move(result), {}}; }
    static StreamOutcome failed(QString failure) { return {Kind::failed, {}, std::move(failure)}; }
    static StreamOutcome cancelled() { return {}; }
};

/// One turn as its task captured it when the request was sent: its identity, its stop
/// signal, its mode, its project and conversation, and the trimmed request.
struct Turn {
    QUuid token;
    std::shared_ptr<CancellationToken> cancel;
    ChatMode mode = ChatMode::agent;
    Project project;
    QString conversationId;
    QString text;

    [[nodiscard]] bool isCancelled() const { return cancel && cancel->isCancelled(); }
};

/// The model history of one agent turn and what its trimming keeps between trims.
struct TurnHistory {
    QList<OllamaMessage> history;
    QString currentModel;
    QString runningSummary;
    std::optional<QString> summaryModel;
};

/// The agent mode's turn: gathers its context, runs its steps and ends with an answer, a plan,
/// a stop or an error. The agent-turn files install it; until then an agent request only
/// frames an empty turn.
using AgentTurnFunction = std::function<QCoro::Task<>(std::shared_ptr<ChatViewModel>, Turn)>;

/// The conversation engine behind one visible conversation: its transcript (a TranscriptModel
/// fed row by row), the live state of the turn that runs for it, the pending permission
/// request and question, and the user's switches. It runs at most one turn at a time, each a
/// coroutine with its own cancellation, and binds itself to one project and conversation at a
/// time. Lives on the main thread; made with create(), since a running turn keeps it alive.
class ChatViewModel : public QObject, public std::enable_shared_from_this<ChatViewModel> {
    Q_OBJECT
    Q_PROPERTY(TranscriptModel* transcript READ transcript CONSTANT)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QString turnFailure READ turnFailure NOTIFY statusLineChanged)
    Q_PROPERTY(QDateTime stepStartedAt READ stepStartedAtValue NOTIFY stepStartedAtChanged)
    Q_PROPERTY(qint64 streamedChars READ streamedChars NOTIFY streamedCharsChanged)
    Q_PROPERTY(bool hasPendingPermission READ hasPendingPermission NOTIFY pendingPermissionChanged)
    Q_PROPERTY(QString permissionTool READ permissionTool NOTIFY pendingPermissionChanged)
    Q_PROPERTY(QString permissionLabel READ permissionLabel NOTIFY pendingPermissionChanged)
    Q_PROPERTY(QString permissionDetails READ permissionDetails NOTIFY pendingPermissionChanged)
    Q_PROPERTY(bool hasPendingQuestion READ hasPendingQuestion NOTIFY pendingQuestionChanged)
    Q_PROPERTY(QString questionText READ questionText NOTIFY pendingQuestionChanged)
    Q_PROPERTY(QStringList questionOptions READ questionOptions NOTIFY pendingQuestionChanged)
    Q_PROPERTY(
        int questionRecommendedIndex READ questionRecommendedIndex NOTIFY pendingQuestionChanged)
    Q_PROPERTY(bool questionMultiple READ questionMultiple NOTIFY pendingQuestionChanged)
    Q_PROPERTY(int workspaceRevision READ workspaceRevision NOTIFY workspaceRevisionChanged)
    Q_PROPERTY(bool autoApprove READ autoApprove WRITE setAutoApprove NOTIFY autoApproveChanged)
    Q_PROPERTY(bool planFirst READ planFirst WRITE setPlanFirst NOTIFY planFirstChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(bool pendingPlanApproval READ pendingPlanApproval NOTIFY pendingPlanApprovalChanged)
    Q_PROPERTY(int planRevision READ planRevision NOTIFY planRevisionChanged)
    Q_PROPERTY(QString escalationOffer READ escalationOfferText WRITE setEscalationOfferText NOTIFY
                   escalationOfferChanged)
    Q_PROPERTY(bool isCompacting READ isCompacting NOTIFY isCompactingChanged)
    Q_PROPERTY(int messagesSinceCompaction READ messagesSinceCompaction NOTIFY
                   messagesSinceCompactionChanged)

public:
    /// A question of the agent that waits for the user's choice.
    struct PendingQuestion {
        QUuid id = QUuid::createUuid();
        QString text;
        QStringList options;
        std::optional<int> recommendedIndex;
        bool multiple = false;
        // Answers with the chosen options; only the first call counts.
        std::function<void(QStringList)> resume;
    };

    static constexpr int maxIterations = 80;
    static constexpr double maxDuration = 900;
    static constexpr int stallLimit = 3;
    static constexpr int historyWindow = 24;

    static std::shared_ptr<ChatViewModel> create();
    ~ChatViewModel() override;

    /// Turns in progress across every engine of the process.
    static int runDepth();
    /// Installs the agent mode's turn for every engine.
    static void setAgentTurn(AgentTurnFunction turn);

    // Published state

    [[nodiscard]] TranscriptModel* transcript() const { return m_transcript; }
    [[nodiscard]] const QList<ChatMessage>& messages() const { return m_transcript->messages(); }
    [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
    [[nodiscard]] QString statusLine() const { return m_statusLine; }
    /// What the last turn could not keep (conversation, restore point or files not saved), as
    /// its status line said when it ended; empty once the user sends, opens or starts another.
    [[nodiscard]] QString turnFailure() const { return m_turnFailure; }
    /// Why the last turn's answer failed for good (the model's or the connection's failure, a
    /// capture refused); nothing when it did not. Cleared by the next request.
    [[nodiscard]] std::optional<QString> answerFailure() const { return m_answerFailure; }
    /// Why the bound conversation's last save failed; nothing once it has been saved.
    [[nodiscard]] std::optional<QString> saveFailure() const { return m_saveFailure; }
    /// Said over the bound conversation while bytes of it could not be read: where they are.
    [[nodiscard]] QString damagedNotice() const { return m_damagedNotice; }
    /// Whether a title this engine asked of the model is still to be written. The title's task
    /// writes it only while the engine exists: whoever lets the engine go first waits for it.
    [[nodiscard]] bool isNaming() const { return m_titlesAsked > 0; }
    /// Why files the turn wrote could not be made durable at one of its durable points (they
    /// may be lost on a power cut); kept until the next request.
    [[nodiscard]] std::optional<QString> filesSyncFailure() const { return m_filesSyncFailure; }
    /// The files the tools wrote that the next durable point makes durable.
    [[nodiscard]] DeferredSyncs& deferredSyncs() const { return *m_deferredSyncs; }
    [[nodiscard]] std::optional<QDateTime> stepStartedAt() const { return m_stepStartedAt; }
    [[nodiscard]] QDateTime stepStartedAtValue() const {
        return m_stepStartedAt.value_or(QDateTime());
    }
    [[nodiscard]] qint64 streamedChars() const { return m_streamedChars; }
    [[nodiscard]] const std::optional<PermissionRequest>& pendingPermission() const {
        return m_pendingPermission;
    }
    [[nodiscard]] bool hasPendingPermission() const { return m_pendingPermission.has_value(); }
    [[nodiscard]] QString permissionTool() const;
    [[nodiscard]] QString permissionLabel() const;
    [[nodiscard]] QString permissionDetails() const;
    [[nodiscard]] const std::optional<PendingQuestion>& pendingQuestion() const {
        return m_pendingQuestion;
    }
    [[nodiscard]] bool hasPendingQuestion() const { return m_pendingQuestion.has_value(); }
    [[nodiscard]] QString questionText() const;
    [[nodiscard]] QStringList questionOptions() const;
    [[nodiscard]] int questionRecommendedIndex() const;
    [[nodiscard]] bool questionMultiple() const;
    [[nodiscard]] int workspaceRevision() const { return m_workspaceRevision; }
    [[nodiscard]] bool autoApprove() const { return m_autoApprove; }
    void setAutoApprove(bool on);
    [[nodiscard]] bool planFirst() const { return m_planFirst; }
    void setPlanFirst(bool on);
    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    [[nodiscard]] bool pendingPlanApproval() const { return m_pendingPlanApproval; }
    void setPendingPlanApproval(bool on);
    [[nodiscard]] int planRevision() const { return m_planRevision; }
    void bumpPlanRevision();
    [[nodiscard]] const std::optional<QString>& escalationOffer() const {
        return m_escalationOffer;
    }
    void setEscalationOffer(std::optional<QString> model);
    [[nodiscard]] QString escalationOfferText() const {
        return m_escalationOffer.value_or(QString());
    }
    void setEscalationOfferText(const QString& model);
    [[nodiscard]] bool isCompacting() const { return m_isCompacting; }

    // Plain state

    [[nodiscard]] const std::optional<Project>& project() const { return m_project; }
    [[nodiscard]] const std::optional<QString>& conversationId() const { return m_conversationId; }
    [[nodiscard]] ChatMode lastMode() const { return m_lastMode; }
    [[nodiscard]] QUuid runToken() const { return m_runToken; }
    bool planApprovedNext = false;
    std::optional<QString> acceptedEscalation;
    std::optional<int> iterationCap;
    std::optional<double> durationCap;
    bool testForceStall = false;
    // Whether the running agent turn may only explore and propose a plan (plan-first, not yet
    // approved); its sub-agents are held to the same.
    bool planOnlyTurn = false;
    // The newest page the agent wrote with success, for the page views.
    QString lastVisualPath;

    // Request cycle

    /// Starts a turn for the request, or interrupts (discussion mode) or drops it while a turn
    /// runs; never waits for the turn.
    void send(QString text, Project project, QString conversationId, ChatMode mode,
              QStringList images = {});
    /// The same with the mode's raw value; an unknown mode sends nothing.
    Q_INVOKABLE void send(const QString& text, const Project& project,
                          const QString& conversationId, const QString& mode);
    Q_INVOKABLE void stop();
    void loadConversation(const Conversation& conversation, const std::optional<Project>& project);
    // Says, where a turn's failure shows, what the window could not do; the next conversation
    // shown clears it.
    void reportFailure(const QString& text);
    void startNewChat(const std::optional<Project>& project,
                      const std::optional<QString>& conversationId);
    /// Binds to a conversation without stopping the turn or touching the transcript.
    void bind(const Project& project, const QString& conversationId);
    Q_INVOKABLE void continueTask();
    Q_INVOKABLE void retryLast();

    // Permissions and questions

    Q_INVOKABLE void acceptPermission();
    Q_INVOKABLE void refusePermission();
    /// Answers the pending question with the chosen options (the question card's action).
    Q_INVOKABLE void answerQuestion(const QStringList& choices);
    /// Whether the call may run; waits for the user unless the autonomous level is on. A stop
    /// of the turn answers it as refused and withdraws the request.
    QCoro::Task<bool> requestPermission(ToolCall call, std::shared_ptr<CancellationToken> cancel);
    /// The answer to the tool "question"; a stop of the turn answers it as interrupted.
    QCoro::Task<ToolResult> askUserQuestion(ToolCall call,
                                            std::shared_ptr<CancellationToken> cancel);

    // Streaming

    /// Streams one answer of the model into the assistant message `id`.
    QCoro::Task<StreamOutcome> streamInto(QUuid id, QString system, QList<OllamaMessage> history,
                                          QString model, bool hideToolJSON,
                                          std::optional<QList<QJsonObject>> tools,
                                          std::shared_ptr<CancellationToken> cancel);
    /// Changes the message `id` in place; nothing when no message has that identifier.
    void update(const QUuid& id, const std::function<void(ChatMessage&)>& change);
    static void setElapsed(ChatMessage& message, double seconds);
    static void markInterrupted(ChatMessage& message);
    static void setTools(ChatMessage& message, const QList<ToolInvocation>& tools);
    /// The sign that opens an answer the engine wrote for a failure (a model call or a capture
    /// that failed for good), with its text-style selector and a blank.
    inline static const QString failureSign = QStringLiteral("\u26A0\uFE0E ");
    /// An answer that says a failure: the turn it ends is never shown as done.
    [[nodiscard]] static bool isFailureAnswer(const ChatMessage& message) {
        return message.role == u"assistant" && message.content.startsWith(failureSign.trimmed());
    }
    /// The answer `id` failed for good: it says the cause after the failure sign, and the turn's
    /// end says it too, never as done.
    void failAnswer(const QUuid& id, const QString& cause);

    // History and compaction

    [[nodiscard]] QList<OllamaMessage> historyForModel(bool excludingLast) const;
    /// Shortens the turn's history to `cap` messages behind a summary.
    QCoro::Task<> trimHistory(std::shared_ptr<TurnHistory> turn, int cap);
    struct CompactionCut {
        int index = 0;
        QString digest;
    };
    [[nodiscard]] std::optional<CompactionCut> lastCompactionCut() const;
    [[nodiscard]] int messagesSinceCompaction() const;
    QCoro::Task<> compactConversation(bool force);

    // Plans

    struct PlanStatus {
        QStringList steps;
        int etape = 1;
    };
    /// The newest plan of the transcript, if any.
    [[nodiscard]] std::optional<ToolInvocation> livePlan() const;
    /// The steps and current step (1 when absent) of the newest plan.
    [[nodiscard]] std::optional<PlanStatus> currentPlanStatus() const;
    /// Marks the newest plan finished.
    void completePlan();
    /// Approves the plan that waits and starts the turn that carries it out.
    Q_INVOKABLE void approvePlan();

    /// Whether the conversation looks unfinished, so that the transcript offers to continue.
    [[nodiscard]] bool shouldOfferContinue() const;

    // For the turn's own parts

    void appendMessage(const ChatMessage& message);
    /// Removes the message `id`; nothing when no message has it.
    void removeMessage(const QUuid& id);
    void setStatusLine(const QString& text);
    /// The status of a shell command about to run, with " — sans bac a sable (<cause>)" when
    /// the setting asks for the sandbox and bubblewrap cannot run here.
    static QString commandStatus(const QString& status);
    void bumpWorkspaceRevision();
    /// Saves the transcript into the bound conversation; a failure is kept in saveFailure().
    /// A synced save is a durable point: the files written since the last one are made
    /// durable first (a failure is kept in filesSyncFailure()).
    void persist(ProjectStore::Durability durability = ProjectStore::Durability::synced);
    /// The tool context of one turn's calls.
    [[nodiscard]] ToolContext toolContext(const Turn& turn) const;
    [[nodiscard]] ProjectManager& pm() const { return *m_pm; }

    // Sub-agents

    /// Makes this engine a sub-agent of `parent`: its tool calls carry the sub-agent flag, and
    /// its permission requests and questions reach the user through the parent.
    void runAsSubAgentOf(const std::shared_ptr<ChatViewModel>& parent);
    [[nodiscard]] bool inSubAgent() const { return m_inSubAgent; }
    /// The runner of the sub-agents this engine's turns start.
    [[nodiscard]] EngineSubAgentRunner& subAgentRunner() const { return *m_subAgents; }

signals:
    void damagedNoticeChanged();
    void isStreamingChanged();
    void statusLineChanged();
    void stepStartedAtChanged();
    void streamedCharsChanged();
    void pendingPermissionChanged();
    void pendingQuestionChanged();
    void workspaceRevisionChanged();
    void autoApproveChanged();
    void planFirstChanged();
    void readOnlyChanged();
    void pendingPlanApprovalChanged();
    void planRevisionChanged();
    void escalationOfferChanged();
    void isCompactingChanged();
    void namingChanged();
    void messagesSinceCompactionChanged();
    /// The turn of this token has run its closing step (or found its token replaced).
    void turnFinished(const QUuid& token);

private:
    ChatViewModel();

    struct LiveStream;
    struct StreamPass {
        bool done = false;
        bool cancelled = false;
        std::optional<QString> failure;
    };
    QCoro::Task<StreamPass> streamPass(std::shared_ptr<LiveStream> live,
                                       QList<OllamaMessage> request, QString model,
                                       std::optional<QList<QJsonObject>> tools,
                                       std::shared_ptr<CancellationToken> cancel);

    // Request cycle
    QCoro::Task<> runTurn(Turn turn);
    void resetLiveState();
    void clearTurnFailure();
    // Says where the unreadable bytes of the bound conversation are, and those of its project's
    // titles; none of either clears the notice.
    void noteDamage(const std::optional<QString>& illisible);
    void genererTitreSiBesoin(const Turn& turn);
    static QCoro::Task<> nameConversation(std::weak_ptr<ChatViewModel> engine, Project project,
                                          QString conversationId, QString userText,
                                          QString answerText);
    [[nodiscard]] bool isBoundTo(const Turn& turn) const;

    // Modes
    QCoro::Task<> runAgent(Turn turn);
    QCoro::Task<> runChat(Turn turn, QStringList extraImages);
    QCoro::Task<> runScreenshot(Turn turn);
    QCoro::Task<> runShell(Turn turn);
    void recordUsage(const QString& model, const StreamStats& stats);

    // Streaming
    void showStreamedText(LiveStream& live, bool force);
    void flushLiveStream();

    // Transcript changes, each one row of the model
    void removeMessagesFrom(int row);
    void replaceMessages(const QList<ChatMessage>& messages);
    void setStepStartedAt(std::optional<QDateTime> at);
    void setStreamedChars(qint64 count);
    void setStreaming(bool on);
    void setPendingPermission(std::optional<PermissionRequest> request);
    void setPendingQuestion(std::optional<PendingQuestion> question);
    void setCompacting(bool on);
    // Waits until no permission request (or question) of another caller is shown; false when
    // the turn was stopped meanwhile.
    QCoro::Task<bool> waitForFreeSheet(bool question, std::shared_ptr<CancellationToken> cancel);

    inline static int s_runDepth = 0;

    ProjectManager* m_pm;
    TranscriptModel* m_transcript;
    bool m_isStreaming = false;
    QString m_statusLine;
    QString m_turnFailure;
    std::optional<QString> m_saveFailure;
    QString m_damagedNotice;
    std::optional<QString> m_answerFailure;
    // Shared with the sub-agents, whose writes the turn's durable points cover too.
    std::shared_ptr<DeferredSyncs> m_deferredSyncs;
    std::optional<QString> m_filesSyncFailure;
    std::optional<QDateTime> m_stepStartedAt;
    qint64 m_streamedChars = 0;
    std::optional<PermissionRequest> m_pendingPermission;
    std::optional<PendingQuestion> m_pendingQuestion;
    int m_workspaceRevision = 0;
    bool m_autoApprove = false;
    bool m_planFirst = false;
    bool m_readOnly = false;
    bool m_pendingPlanApproval = false;
    int m_planRevision = 0;
    std::optional<QString> m_escalationOffer;
    bool m_isCompacting = false;
    // Titles asked of the model and not yet written.
    int m_titlesAsked = 0;

    std::optional<Project> m_project;
    std::optional<QString> m_conversationId;
    ChatMode m_lastMode = ChatMode::agent;
    QUuid m_runToken = QUuid::createUuid();
    // The stop signal of the running turn; stopping the turn goes through it.
    std::shared_ptr<CancellationToken> m_streamTask;

    // The answer being streamed, shown to the views at most every few milliseconds.
    std::shared_ptr<LiveStream> m_liveStream;
    QTimer* m_flushTimer;
    // What the answer under way has shown is saved within a second of its showing, so that an
    // end without the quit path (a lost display, a crash, a kill) loses at most that second.
    QTimer* m_streamSaveTimer;

    bool m_inSubAgent = false;
    std::weak_ptr<ChatViewModel> m_parentEngine;
    std::unique_ptr<EngineSubAgentRunner> m_subAgents;
};

/// The prose shown in front of a tool call: the text without its code fences, cut before the
/// first "<<<ECRIRE" or "{" and trimmed; the raw text when it holds neither.
QString proseBeforeCall(const QString& text);
