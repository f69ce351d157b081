#pragma once

#include "store/Conversation.h"
#include "store/Project.h"
#include "ui/main/ChatEngine.h"
#include "ui/main/TickSource.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ProjectManager;

/// The state of the main window and the operations its panes call: the selected project,
/// conversation and mission, which columns show, the view and input modes, the model server's
/// status and models, and the sign-in and terms gates. It starts the window's work
/// (bootstrap(): model-server check, 20-second periodic work, start selection) and keeps the
/// window's own conversation engine bound to the selection. Reads the project store; owns the
/// engine and the tick of the periodic work. Main thread.
class AppView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's root view is made by the application")

public:
    enum class ViewMode {
        chat,
        split,
        code
    };
    Q_ENUM(ViewMode)

    // What the root view calls that other parts of the program provide.
    struct Services {
        std::function<QCoro::Task<bool>()> checkStatus; // the local model server answers
        std::function<void()> relaunchOllama;
        std::function<void()> refreshOllama;
        std::function<void()> pumpMissions;
    };

    static constexpr std::chrono::seconds periodicInterval{20};

    // One property per field the views bind; the views write those they own.
    Q_PROPERTY(bool showMissions MEMBER m_showMissions NOTIFY showMissionsChanged)
    Q_PROPERTY(bool showFolderOpen MEMBER m_showFolderOpen NOTIFY showFolderOpenChanged)
    Q_PROPERTY(QString selectedMissionId MEMBER m_selectedMissionId NOTIFY selectedMissionIdChanged)
    Q_PROPERTY(
        QStringList expandedProjects MEMBER m_expandedProjects NOTIFY expandedProjectsChanged)
    Q_PROPERTY(bool sidebarVisible MEMBER m_sidebarVisible NOTIFY sidebarVisibleChanged)
    Q_PROPERTY(bool showWorkspace MEMBER m_showWorkspace NOTIFY showWorkspaceChanged)
    Q_PROPERTY(ViewMode viewMode MEMBER m_viewMode NOTIFY viewModeChanged)
    Q_PROPERTY(QString openFilePath MEMBER m_openFilePath NOTIFY openFilePathChanged)
    Q_PROPERTY(QString pipPath MEMBER m_pipPath NOTIFY pipPathChanged)
    Q_PROPERTY(QSizeF pipOffset MEMBER m_pipOffset NOTIFY pipOffsetChanged)
    Q_PROPERTY(QSizeF pipSize MEMBER m_pipSize NOTIFY pipSizeChanged)
    Q_PROPERTY(bool pipCollapsed MEMBER m_pipCollapsed NOTIFY pipCollapsedChanged)
    Q_PROPERTY(bool pipDocked MEMBER m_pipDocked NOTIFY pipDockedChanged)
    Q_PROPERTY(QString mode MEMBER m_mode NOTIFY modeChanged)
    Q_PROPERTY(QString gitBranch MEMBER m_gitBranch NOTIFY gitBranchChanged)
    Q_PROPERTY(QString cloneError MEMBER m_cloneError NOTIFY cloneErrorChanged)
    Q_PROPERTY(
        bool showNewProjectSheet MEMBER m_showNewProjectSheet NOTIFY showNewProjectSheetChanged)
    Q_PROPERTY(QString settingsProjectId MEMBER m_settingsProjectId NOTIFY settingsProjectIdChanged)
    Q_PROPERTY(bool showAppSettings MEMBER m_showAppSettings NOTIFY showAppSettingsChanged)
    Q_PROPERTY(bool ollamaOnline MEMBER m_ollamaOnline NOTIFY ollamaOnlineChanged)
    Q_PROPERTY(bool ollamaLaunching MEMBER m_ollamaLaunching NOTIFY ollamaLaunchingChanged)
    Q_PROPERTY(QStringList availableModels MEMBER m_availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool porteVisible MEMBER m_porteVisible NOTIFY porteVisibleChanged)
    Q_PROPERTY(bool showCourriel MEMBER m_showCourriel NOTIFY showCourrielChanged)
    Q_PROPERTY(bool porteCguVisible MEMBER m_porteCguVisible NOTIFY porteCguVisibleChanged)
    Q_PROPERTY(QString selectedConversationId READ selectedConversationId WRITE
                   setSelectedConversationId NOTIFY selectedConversationIdChanged)

    // Empty strings stand for "none" in the views; a selected project is never empty.
    Q_PROPERTY(QString selectedProjectId READ selectedProjectId WRITE setSelectedProjectId NOTIFY
                   selectedProjectIdChanged)
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY selectedProjectIdChanged)

public:
    AppView(ProjectManager& pm, std::unique_ptr<ChatEngine> engine, Services services,
            std::unique_ptr<TickSource> ticks = std::make_unique<TimerTickSource>(),
            QObject* parent = nullptr);
    ~AppView() override;

    [[nodiscard]] QString selectedProjectId() const { return m_selectedProjectId; }
    // A change selects the project and opens its conversation (projectChanged()), remembers
    // it under "lastProject" and resets the input mode.
    void setSelectedProjectId(const QString& id);
    [[nodiscard]] QString selectedConversationId() const { return m_selectedConversationId; }
    [[nodiscard]] const QStringList& expandedProjects() const { return m_expandedProjects; }
    [[nodiscard]] ViewMode viewMode() const { return m_viewMode; }
    [[nodiscard]] QString mode() const { return m_mode; }
    void setSelectedMissionId(const QString& id) {
        assign(m_selectedMissionId, id, &AppView::selectedMissionIdChanged);
    }
    void setViewMode(ViewMode mode) { assign(m_viewMode, mode, &AppView::viewModeChanged); }
    void setMode(const QString& mode) { assign(m_mode, mode, &AppView::modeChanged); }
    // Also remembered under "lastConversation".
    void setSelectedConversationId(const QString& id);

    // The selected project while it still exists.
    [[nodiscard]] std::optional<Project> project() const;
    [[nodiscard]] bool hasProject() const { return project().has_value(); }
    [[nodiscard]] ChatEngine& chatVM() const { return *m_chatVM; }
    [[nodiscard]] const TickSource& statusTimer() const { return *m_statusTimer; }

    // The sign-in gate shows when no session token or no account e-mail is stored.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void bootstrap();
    Q_INVOKABLE void disappear();
    void projectChanged();
    Q_INVOKABLE void selectConversation(const QString& projectId, const QString& conversationId);
    void selectConversation(const Conversation& conversation);
    Q_INVOKABLE void startConversation(const QString& projectId);
    // The conversation a send goes to, created and bound when none is selected; nothing
    // without a project.
    std::optional<QString> ensureConversation();
    Q_INVOKABLE void askAgent(const QString& prompt);

signals:
    void selectedProjectIdChanged();
    void showMissionsChanged();
    void showFolderOpenChanged();
    void selectedMissionIdChanged();
    void selectedConversationIdChanged();
    void expandedProjectsChanged();
    void sidebarVisibleChanged();
    void showWorkspaceChanged();
    void viewModeChanged();
    void openFilePathChanged();
    void pipPathChanged();
    void pipOffsetChanged();
    void pipSizeChanged();
    void pipCollapsedChanged();
    void pipDockedChanged();
    void modeChanged();
    void gitBranchChanged();
    void cloneErrorChanged();
    void showNewProjectSheetChanged();
    void settingsProjectIdChanged();
    void showAppSettingsChanged();
    void ollamaOnlineChanged();
    void ollamaLaunchingChanged();
    void availableModelsChanged();
    void porteVisibleChanged();
    void showCourrielChanged();
    void porteCguVisibleChanged();

private:
    // Sets a field and tells its views.
    template <typename T>
    void assign(T& field, const T& value, void (AppView::*changed)()) {
        if (field == value) return;
        field = value;
        emit(this->*changed)();
    }
    QCoro::Task<> checkThenRelaunch();
    QCoro::Task<> refreshGitBranch(QString projectId);
    // The shell's notifications that the window acts on.
    void receive(const QString& name, const QVariant& object);
    void expand(const QString& projectId);
    [[nodiscard]] std::optional<Project> projectById(const QString& id) const;

    ProjectManager& m_pm;
    std::unique_ptr<ChatEngine> m_chatVM;
    Services m_services;
    std::unique_ptr<TickSource> m_statusTimer;

    QString m_selectedProjectId;
    bool m_showMissions = false;
    bool m_showFolderOpen = false;
    QString m_selectedMissionId;
    QString m_selectedConversationId;
    QStringList m_expandedProjects;
    bool m_sidebarVisible = true;
    bool m_showWorkspace = true;
    ViewMode m_viewMode = ViewMode::chat;
    QString m_openFilePath;
    QString m_pipPath;
    QSizeF m_pipOffset{0, 0};
    QSizeF m_pipSize{380, 270};
    bool m_pipCollapsed = false;
    bool m_pipDocked = false;
    QString m_mode = QStringLiteral("agent");
    QString m_gitBranch;
    QString m_cloneError;
    bool m_showNewProjectSheet = false;
    QString m_settingsProjectId;
    bool m_showAppSettings = false;
    bool m_ollamaOnline = false;
    bool m_ollamaLaunching = false;
    QStringList m_availableModels;
    bool m_porteVisible = false;
    bool m_showCourriel = false;
    bool m_porteCguVisible = false;
};
