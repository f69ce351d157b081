#pragma once

#include "AttachmentList.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ChatViewModel;
class MissionQueue;
class ProjectManager;
struct Project;

/// The composer under the transcript: the text being written and its attachments, the input
/// mode, model and autonomy level it shows, the info strip above it, and its actions: send to
/// the window's conversation engine, queue as a mission, stop. The window's root view owns it
/// and hands in the engine, the selected project, the models and the function that yields the
/// conversation to send into; the views bind the selection, mode and models. Main thread.
class ComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's root view")

    // Inputs, bound by the views to the window's state.
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY stateChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY stateChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels WRITE setAvailableModels NOTIFY
                   stateChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)

    Q_PROPERTY(bool hasProject READ hasProject NOTIFY stateChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY stateChanged)
    Q_PROPERTY(bool peutCouper READ peutCouper NOTIFY stateChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool missionEnabled READ missionEnabled NOTIFY stateChanged)
    // The mode menu: every mode as {mode, label, symbol}, and the current one's values.
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY stateChanged)
    Q_PROPERTY(QString modeSymbol READ modeSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY stateChanged)
    // The model button and menu; each row {name, title, icon, selected}.
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY stateChanged)
    Q_PROPERTY(QString modelIcon READ modelIcon NOTIFY stateChanged)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY stateChanged)
    Q_PROPERTY(QVariantList cloudModels READ cloudModels NOTIFY stateChanged)
    Q_PROPERTY(QVariantList localModels READ localModels NOTIFY stateChanged)
    // The autonomy button and picker: the current level, and whether the warning tint applies.
    Q_PROPERTY(QString autonomyLevel READ autonomyLevel NOTIFY stateChanged)
    Q_PROPERTY(QString autonomyIcon READ autonomyIcon NOTIFY stateChanged)
    Q_PROPERTY(QString autonomyTitle READ autonomyTitle NOTIFY stateChanged)
    Q_PROPERTY(bool autonomyActive READ autonomyActive NOTIFY stateChanged)
    Q_PROPERTY(bool autonomyWarning READ autonomyWarning NOTIFY stateChanged)
    // The info strip: "", "compacting", "working" or "longConversation", and its text.
    Q_PROPERTY(QString stripKind READ stripKind NOTIFY stateChanged)
    Q_PROPERTY(QString stripText READ stripText NOTIFY stateChanged)
    Q_PROPERTY(AttachmentList* attachments READ attachments CONSTANT)

public:
    using ConversationSource = std::function<std::optional<QString>()>;

    ComposerController(ProjectManager& pm, MissionQueue& missions, QObject* parent = nullptr);
    ~ComposerController() override;

    /// The window's engine; none leaves the composer unable to send.
    void setEngine(ChatViewModel* engine);
    /// Yields the conversation to send into, or nothing when there is none to be had.
    void setConversationSource(ConversationSource source) {
        m_ensureConversation = std::move(source);
    }

    [[nodiscard]] QString projectId() const { return m_projectId; }
    void setProjectId(const QString& id);
    [[nodiscard]] QString mode() const { return m_mode; }
    void setMode(const QString& mode);
    [[nodiscard]] QStringList availableModels() const { return m_availableModels; }
    void setAvailableModels(const QStringList& names);
    [[nodiscard]] QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);

    [[nodiscard]] std::optional<Project> project() const;
    [[nodiscard]] bool hasProject() const;
    [[nodiscard]] bool isStreaming() const;
    [[nodiscard]] bool peutCouper() const;
    [[nodiscard]] bool sendEnabled() const;
    [[nodiscard]] bool missionEnabled() const;

    [[nodiscard]] static QVariantList modes();
    [[nodiscard]] QString modeLabel() const;
    [[nodiscard]] QString modeSymbol() const;
    [[nodiscard]] QString placeholder() const;

    [[nodiscard]] QString currentModel() const;
    [[nodiscard]] QString modelIcon() const;
    [[nodiscard]] QString modelTitle() const;
    [[nodiscard]] QVariantList cloudModels() const;
    [[nodiscard]] QVariantList localModels() const;

    [[nodiscard]] QString autonomyLevel() const;
    [[nodiscard]] QString autonomyIcon() const;
    [[nodiscard]] QString autonomyTitle() const;
    [[nodiscard]] bool autonomyActive() const;
    [[nodiscard]] bool autonomyWarning() const;

    [[nodiscard]] QString stripKind() const;
    [[nodiscard]] QString stripText() const;

    [[nodiscard]] AttachmentList* attachments() const { return m_attachments; }

    /// Sends the text and attachments to the engine; nothing while a non-chat turn runs, without
    /// a project, a conversation or anything to send.
    Q_INVOKABLE void send();
    /// Queues the text as a mission to run at once; the attachments stay.
    Q_INVOKABLE void sendAsMission();
    /// The primary button: stop while it can, else send.
    Q_INVOKABLE void primaryAction();
    /// Escape: stops the running turn in any mode.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void chooseMode(const QString& mode);
    /// Writes the model into the project and into "defaultModel".
    Q_INVOKABLE void chooseModel(const QString& name);
    /// "lectureSeule", "demande" or "autonome": sets the engine's three flags.
    Q_INVOKABLE void chooseAutonomy(const QString& level);
    Q_INVOKABLE void compact();
    Q_INVOKABLE void dismissLongHint();
    /// Classes and appends each file, in order: a picture that decodes as an image, anything
    /// else as a file. The pictures are prepared off the main thread.
    Q_INVOKABLE void attach(const QList<QUrl>& files);
    Q_INVOKABLE void removeAttachment(int row);

    /// The same as attach(), awaitable: done once every file is in the list.
    QCoro::Task<> attachAll(QList<QUrl> files);

signals:
    void stateChanged();
    void inputTextChanged();
    /// The mode menu's choice, for the owner of the window's mode.
    void modeChosen(const QString& mode);
    /// The text field takes the keyboard focus again.
    void focusRequested();

private:
    void followEngine();

    ProjectManager& m_pm;
    MissionQueue& m_missions;
    // What was not stored (a text sent as a mission, the model chosen), until the text changes.
    std::optional<QString> m_unsavedLine;
    QPointer<ChatViewModel> m_engine;
    QList<QMetaObject::Connection> m_engineConnections;
    ConversationSource m_ensureConversation;
    AttachmentList* m_attachments;

    QString m_projectId;
    QString m_mode = QStringLiteral("agent");
    QStringList m_availableModels;
    QString m_inputText;
    QSet<QString> m_dismissedLongHint;
};
