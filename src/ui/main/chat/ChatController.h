#pragma once

#include "store/ToolInvocation.h"
#include "ui/main/chat/ChatItemsModel.h"
#include "ui/main/chat/RailPrompts.h"
#include "ui/main/chat/ToolInspector.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ChatViewModel;

/// The chat view's state and actions over the window's conversation engine: the transcript's
/// items, the live status, the pending question, the plan, the rail's requests and the foot's
/// slots, all read from the engine as it publishes them, nothing kept of its own but the
/// inline page's address. Every change the user asks for goes through the engine's operations;
/// what belongs to other panes (open a path, inspect a call, send a suggestion, float a page)
/// leaves as a signal. Owned by the window's root view; main thread.
class ChatController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's root view")
    Q_PROPERTY(ChatItemsModel* items READ items CONSTANT)
    Q_PROPERTY(ToolInspector* inspector READ inspector CONSTANT)
    Q_PROPERTY(bool hasProject READ hasProject WRITE setHasProject NOTIFY projectChanged)
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY projectChanged)
    Q_PROPERTY(QString welcomeTitle READ welcomeTitle NOTIFY projectChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestions CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    Q_PROPERTY(QString turnFailure READ turnFailure NOTIFY stateChanged)
    // Said over a conversation whose file could not be read: where its old messages are.
    Q_PROPERTY(QString damagedNotice READ damagedNotice NOTIFY stateChanged)
    Q_PROPERTY(QDateTime stepStartedAt READ stepStartedAt NOTIFY stateChanged)
    Q_PROPERTY(qint64 streamedChars READ streamedChars NOTIFY stateChanged)
    Q_PROPERTY(QString statusSlot READ statusSlot NOTIFY stateChanged)
    Q_PROPERTY(QString actionSlot READ actionSlot NOTIFY stateChanged)
    Q_PROPERTY(QString escalationLabel READ escalationLabel NOTIFY stateChanged)
    Q_PROPERTY(int workspaceRevision READ workspaceRevision NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap question READ question NOTIFY questionChanged)
    Q_PROPERTY(QVariantMap plan READ plan NOTIFY planChanged)
    // The user's requests as rows for the rail's ticks, with where the transcript shows them.
    Q_PROPERTY(RailPrompts* railPrompts READ railPrompts CONSTANT)
    // Changed only when the geometry does: every tick follows it.
    Q_PROPERTY(QVariantMap rail READ rail NOTIFY railChanged)
    Q_PROPERTY(QString previewPath READ previewPath NOTIFY previewChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY previewChanged)

public:
    // The address at which the project's preview server shows a workspace page.
    using PreviewLookup = std::function<QCoro::Task<std::optional<QUrl>>(QString path)>;

    explicit ChatController(QObject* parent = nullptr);
    ~ChatController() override;

    /// Follows another engine (none: an empty transcript).
    void setEngine(ChatViewModel* engine);
    void setPreviewLookup(PreviewLookup lookup);

    [[nodiscard]] ChatItemsModel* items() { return &m_items; }
    [[nodiscard]] RailPrompts* railPrompts() { return &m_railPrompts; }
    [[nodiscard]] ToolInspector* inspector() { return &m_inspector; }
    [[nodiscard]] bool hasProject() const { return m_hasProject; }
    void setHasProject(bool has);
    [[nodiscard]] QString projectName() const { return m_projectName; }
    void setProjectName(const QString& name);
    [[nodiscard]] QString welcomeTitle() const;
    /// The welcome screen's cards: icon, tint, title and the request each one sends.
    [[nodiscard]] static QVariantList suggestions();
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool isStreaming() const;
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] QString turnFailure() const;
    [[nodiscard]] QString damagedNotice() const;
    [[nodiscard]] QDateTime stepStartedAt() const;
    [[nodiscard]] qint64 streamedChars() const;
    [[nodiscard]] QString statusSlot() const;
    [[nodiscard]] QString actionSlot() const;
    [[nodiscard]] QString escalationLabel() const;
    [[nodiscard]] int workspaceRevision() const;
    [[nodiscard]] QVariantMap question() const;
    [[nodiscard]] QVariantMap plan() const { return m_plan; }
    [[nodiscard]] QVariantMap rail() const { return m_rail; }
    [[nodiscard]] QString previewPath() const { return m_previewPath; }
    [[nodiscard]] QUrl previewUrl() const { return m_previewUrl; }

    Q_INVOKABLE void approvePlan();
    Q_INVOKABLE void continueTask();
    Q_INVOKABLE void retryLast();
    /// Stops the running turn (Escape in the transcript); nothing when none runs.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void acceptEscalation();
    /// Answers the pending question with the ticked options, in option order.
    Q_INVOKABLE void answerQuestion(const QVariantList& selected);
    Q_INVOKABLE void openPath(const QString& path) { emit openPathRequested(path); }
    /// Inspects the call of the transcript with that id.
    Q_INVOKABLE void inspect(const QString& toolId);
    Q_INVOKABLE void suggest(const QString& prompt) { emit suggestRequested(prompt); }
    Q_INVOKABLE void pip(const QString& path) { emit pipRequested(path); }

signals:
    void projectChanged();
    void stateChanged();
    void questionChanged();
    void planChanged();
    void railChanged();
    void previewChanged();
    /// The transcript grew or its last answer or the status changed: its end is followed,
    /// unless the reader moved away from it.
    void scrollToEnd();
    /// A request joined the conversation: its end shows, wherever the reader was.
    void requestAdded();
    /// Another conversation is shown: show its end once laid out.
    void conversationLoaded();
    void openPathRequested(const QString& path);
    void inspectRequested(const ToolInvocation& invocation);
    void suggestRequested(const QString& prompt);
    void pipRequested(const QString& path);

private:
    void transcriptChanged();
    void refreshPlan();
    void refreshPrompts();
    QCoro::Task<> lookUpPreview();

    ChatItemsModel m_items;
    RailPrompts m_railPrompts;
    ToolInspector m_inspector;
    QPointer<ChatViewModel> m_engine;
    QList<QMetaObject::Connection> m_connections;
    PreviewLookup m_previewLookup;
    bool m_hasProject = false;
    QString m_projectName;
    QVariantMap m_plan;
    QVariantMap m_rail;
    QList<ChatMessage> m_promptMessages;
    // What the last change showed, to tell which scroll it calls for.
    qsizetype m_shownCount = 0;
    QString m_shownLastContent;
    QUuid m_shownFirstId;
    QString m_previewPath;
    int m_previewRevision = -1;
    QUrl m_previewUrl;
    int m_previewLookups = 0;
};
