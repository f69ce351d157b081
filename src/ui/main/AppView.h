#pragma once

#include "missions/views/MissionsSheetController.h"
#include "panel/WorkspacePanelController.h"
#include "settings/window/SettingsWindow.h"
#include "store/Conversation.h"
#include "store/Project.h"
#include "ui/dialogs/ProjectDialogs.h"
#include "ui/main/ChatEngine.h"
#include "ui/main/TickSource.h"
#include "ui/main/chat/ChatController.h"
#include "ui/main/composer/ComposerController.h"
#include "ui/main/sidebar/SidebarController.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class MissionQueue;
class OllamaServerState;
class ProjectManager;
class QQuickWindow;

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
    Q_MOC_INCLUDE(<QQuickWindow>)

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
        // The account record is fetched again at start (expired session, new terms).
        std::function<void()> refreshAccount;
        // The update feed is checked a little after start.
        std::function<void()> checkUpdates;
        // The model server's state behind the two calls above: the view shows its fields.
        std::shared_ptr<OllamaServerState> ollamaServer;
        // The mission queue the sidebar follows and the window watches; none in some tests.
        MissionQueue* missions = nullptr;
        // The engine of the mission running now, shown while the user watches it.
        std::function<QObject*()> runningEngine;
        // Makes the mail area's controller, owned by `parent`, opening the mail desk's library
        // on the first call; null when it cannot. None in some tests: the area stays empty.
        std::function<QObject*(QObject* parent)> mailDesk;
    };

    static constexpr std::chrono::seconds periodicInterval{20};
    static constexpr std::chrono::seconds updateCheckDelay{4};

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
    // The settings window's state, read afresh each time showAppSettings turns on.
    Q_PROPERTY(SettingsWindow* settings READ settings CONSTANT)
    Q_PROPERTY(bool ollamaOnline MEMBER m_ollamaOnline NOTIFY ollamaOnlineChanged)
    Q_PROPERTY(bool ollamaLaunching MEMBER m_ollamaLaunching NOTIFY ollamaLaunchingChanged)
    Q_PROPERTY(QStringList availableModels MEMBER m_availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool porteVisible MEMBER m_porteVisible NOTIFY porteVisibleChanged)
    Q_PROPERTY(bool showCourriel MEMBER m_showCourriel NOTIFY showCourrielChanged)
    Q_PROPERTY(bool porteCguVisible MEMBER m_porteCguVisible NOTIFY porteCguVisibleChanged)
    // A conversation's file is being read before it shows: the transcript waits meanwhile.
    Q_PROPERTY(
        bool conversationOpening MEMBER m_conversationOpening NOTIFY conversationOpeningChanged)
    Q_PROPERTY(QString selectedConversationId READ selectedConversationId WRITE
                   setSelectedConversationId NOTIFY selectedConversationIdChanged)

    // Empty strings stand for "none" in the views; a selected project is never empty.
    Q_PROPERTY(QString selectedProjectId READ selectedProjectId WRITE setSelectedProjectId NOTIFY
                   selectedProjectIdChanged)
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY selectedProjectIdChanged)
    Q_PROPERTY(QString projectName READ projectName NOTIFY selectedProjectIdChanged)
    // The tool invocation the middle pane inspects ({} for none): for a plan, the engine's
    // newest plan while it has one. Keys: tool, label, output, isError.
    Q_PROPERTY(QVariantMap inspectedTool READ inspectedToolForViews NOTIFY inspectedToolChanged)
    Q_PROPERTY(bool hasInspectedTool READ hasInspectedTool NOTIFY inspectedToolChanged)
    // The window engine's published values that the panes follow.
    Q_PROPERTY(int workspaceRevision READ workspaceRevision NOTIFY workspaceRevisionChanged)
    Q_PROPERTY(QString lastVisualPath READ lastVisualPath NOTIFY lastVisualPathChanged)
    // The floating preview's page on the project's preview server; empty while unknown.
    Q_PROPERTY(QUrl pipURL READ pipURL NOTIFY pipURLChanged)
    // Restores made from the workspace panel's sheets: the floating page reloads on each.
    Q_PROPERTY(int restoreCount MEMBER m_restoreCount NOTIFY restoreCountChanged)
    // The chat view's state and actions over the window's engine.
    Q_PROPERTY(ChatController* chat READ chat CONSTANT)
    // The folder picked for a new project, awaiting consent; empty for none.
    Q_PROPERTY(QString pendingFolder READ pendingFolder NOTIFY pendingFolderChanged)
    // The composer under the transcript, and the missions sheet.
    Q_PROPERTY(ComposerController* composer READ composer CONSTANT)
    Q_PROPERTY(MissionsSheetController* missionsSheet READ missionsSheet CONSTANT)
    // The workspace column: the file tree, the file editor and the restore point sheets.
    Q_PROPERTY(WorkspacePanelController* workspacePanel READ workspacePanel CONSTANT)
    // The sidebar's state and actions; the top bar's mission figures come from it too.
    Q_PROPERTY(SidebarController* sidebar READ sidebar CONSTANT)
    // The running mission the user watches: id and prompt; empty while none is watched.
    Q_PROPERTY(QVariantMap watchedMission READ watchedMission NOTIFY watchedMissionChanged)
    // Its engine, which the transcript shows instead of the window's own; null without one.
    Q_PROPERTY(QObject* watchedEngine READ watchedEngine NOTIFY watchedMissionChanged)
    // The mail area's controller, made when the area is first shown: null before.
    Q_PROPERTY(QObject* courriel READ courriel NOTIFY courrielChanged)
    // The project dialogs: kind chooser, project forms and the permission sheet.
    Q_PROPERTY(ProjectDialogs* dialogs READ dialogs CONSTANT)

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
    // Made on first use, over the application's shared stores.
    [[nodiscard]] SettingsWindow* settings();
    [[nodiscard]] ComposerController* composer() const { return m_composer.get(); }
    [[nodiscard]] MissionsSheetController* missionsSheet() const { return m_missionsSheet.get(); }
    [[nodiscard]] ChatController* chat() const { return m_chat.get(); }

    // The sign-in gate shows when no session token or no account e-mail is stored, unless the
    // user chose to go on without an account.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void bootstrap();
    // The window that shows the view is made. Its first frame needs only the start selection
    // and the gate, taken from the stored e-mail; the keychain (its library and a bus round
    // trip), the account's refresh over TLS, the model server's refresh and the periodic work
    // wait until that frame is on screen, and the gate comes up then if no session is stored.
    // A null window gets everything at once.
    Q_INVOKABLE void windowOpened(QQuickWindow* window);
    Q_INVOKABLE void disappear();
    void projectChanged();
    Q_INVOKABLE void selectConversation(const QString& projectId, const QString& conversationId);
    void selectConversation(const Conversation& conversation);
    Q_INVOKABLE void startConversation(const QString& projectId);
    // The conversation a send goes to, created and bound when none is selected; nothing
    // without a project.
    std::optional<QString> ensureConversation();
    Q_INVOKABLE void askAgent(const QString& prompt);

    // Panes
    [[nodiscard]] QString projectName() const;
    [[nodiscard]] std::optional<ToolInvocation> inspectedTool() const;
    [[nodiscard]] bool hasInspectedTool() const { return m_inspectedTool.has_value(); }
    [[nodiscard]] int workspaceRevision() const { return m_workspaceRevision; }
    [[nodiscard]] QString lastVisualPath() const { return m_lastVisualPath; }
    [[nodiscard]] QUrl pipURL() const { return m_pipURL; }
    [[nodiscard]] WorkspacePanelController* workspacePanel() { return &m_workspacePanel; }
    // Shows one invocation in the middle pane: the chat view opens a split, the workspace
    // column makes room.
    void inspect(const ToolInvocation& invocation);
    Q_INVOKABLE void closeInspector();
    // The workspace panel opens a file in the editor.
    Q_INVOKABLE void openFile(const QString& path);
    Q_INVOKABLE void closeEditor();
    // Inspects the engine's live plan, when it has one.
    Q_INVOKABLE void openPlanPanel();
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void closeCourriel();
    [[nodiscard]] QObject* courriel() const { return m_courriel.get(); }
    // The top bar's settings and file-manager actions; nothing without a project.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void revealInFinder();
    // Opens a workspace path with its default application; nothing without a project.
    Q_INVOKABLE void openPath(const QString& path);
    // The floating page preview: shown for a page, docked to the edge tab, brought back.
    Q_INVOKABLE void showPip(const QString& path);
    Q_INVOKABLE void dockPip();
    Q_INVOKABLE void undockPip();

    // What the window's engine publishes, handed in by whoever connects its signals. A write
    // into the shown workspace counts one more revision, whoever made it.
    void onWorkspaceRevision();
    void onPlanRevision();
    void onLastVisualPath(const QString& path);

    // Sheets
    [[nodiscard]] QString pendingFolder() const { return m_pendingFolder; }
    [[nodiscard]] ProjectDialogs* dialogs() const { return m_dialogs.get(); }
    // A folder chosen in the picker waits for the user's consent; anything else than an
    // existing folder is refused.
    Q_INVOKABLE void folderPicked(const QUrl& folder);
    // Consent given: the folder becomes a project working in place, with a first restore point.
    Q_INVOKABLE void acceptFolder();
    Q_INVOKABLE void cancelFolder();
    // Clones a repository into a new project and selects it; a failure fills cloneError.
    Q_INVOKABLE void handleClone(const QString& address);
    // The missions sheet opens the conversation a mission wrote.
    Q_INVOKABLE void openMissionConversation(const QString& projectId,
                                             const QString& conversationId);
    // The new-project sheet made a project.
    Q_INVOKABLE void projectCreated(const QString& projectId);

    // Missions and the sidebar
    [[nodiscard]] SidebarController* sidebar() const { return m_sidebar; }
    // Follows the running mission live, else opens the conversation it wrote.
    Q_INVOKABLE void selectMission(const QString& missionId);
    [[nodiscard]] QVariantMap watchedMission() const;
    [[nodiscard]] QObject* watchedEngine() const;
    // The watch banner's stop: the queue's running mission stops.
    Q_INVOKABLE void stopWatchedMission();
    // The top bar's badge: starts the model server while it is neither online nor starting.
    Q_INVOKABLE void relaunchOllama();
    // Before the sidebar deletes a conversation or a project: a turn bound to it stops and the
    // window lets go of it, so nothing is written into it again.
    void releaseConversation(const QString& projectId, const QString& conversationId);
    void releaseProject(const QString& projectId);
    // A project removed from the disk by another instance, dropped by the store: let go of,
    // and said where the user was opening it.
    void projectWentAway(const QString& projectId, const QString& name);

signals:
    void selectedProjectIdChanged();
    void conversationOpeningChanged();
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
    void courrielChanged();
    void porteCguVisibleChanged();
    void inspectedToolChanged();
    void workspaceRevisionChanged();
    void lastVisualPathChanged();
    void pendingFolderChanged();
    void pipURLChanged();
    void restoreCountChanged();
    void watchedMissionChanged();

private:
    // Sets a field and tells its views.
    template <typename T>
    void assign(T& field, const T& value, void (AppView::*changed)()) {
        if (field == value) return;
        field = value;
        emit(this->*changed)();
    }
    QCoro::Task<> checkThenRelaunch();
    // Once the first frame is on screen: a stored e-mail without its token brings the gate
    // back; then the work of a started window begins.
    QCoro::Task<> checkTokenThenStart(bool emailStored);
    // A session token and the account's e-mail are both stored.
    [[nodiscard]] static bool signedIn();
    // Parts of bootstrap(): the refreshes, the update check and the periodic work; the start
    // selection.
    void startWork();
    void selectStartProject();
    // Copies the model server's state into the view's fields, now and at each change.
    void followOllamaServer();
    // Binds the chat view to the engine, the selection and the panes it calls into.
    void connectChat();
    QCoro::Task<> refreshGitBranch(QString projectId);
    QCoro::Task<> cloneThenSelect(QString address);
    // Opens the conversation once its messages are in (`open` gets it): its file is read on a
    // worker when only its header is, the transcript in its loading state meanwhile. An
    // opening, a new conversation or a send asked for meanwhile wins over it.
    QCoro::Task<> openWhenRead(QString projectId, QString conversationId,
                               std::function<void(const Conversation&)> open);
    // Drops the opening under way, if any.
    void stopOpening();
    QCoro::Task<> lookUpPipURL();
    QCoro::Task<> openFolderProject(QString folder);
    // The workspace panel follows the selection, the engine's revision and the open file.
    void followWorkspacePanel();
    // A deleted selection stops the engine's turn and lets go of it.
    void projectWasChanged(const QString& projectId);
    void conversationWasChanged(const QString& projectId, const QString& conversationId);
    void setInspectedTool(const std::optional<ToolInvocation>& invocation);
    [[nodiscard]] QVariantMap inspectedToolForViews() const;
    // The shell's notifications that the window acts on.
    void receive(const QString& name, const QVariant& object);
    void expand(const QString& projectId);
    // A project just made by the user: selected, unfolded and in sight in the sidebar.
    void showNewProject(const QString& projectId);
    [[nodiscard]] std::optional<Project> projectById(const QString& id) const;
    // The sidebar follows the selection, and its requests change it.
    void connectSidebar();
    // The sidebar's update entry shows the update manager and starts its install.
    void followUpdates();
    void openMailDesk();
    // The watched mission has ended: the window opens the conversation it wrote.
    void runningMissionMoved();
    [[nodiscard]] std::optional<QUuid> watchedMissionUuid() const;
    // The running mission's writes into the shown project count as the window's own.
    void followMissionWrites();

    ProjectManager& m_pm;
    std::unique_ptr<ChatEngine> m_chatVM;
    Services m_services;
    std::unique_ptr<TickSource> m_statusTimer;
    QTimer* m_updateCheck = nullptr;
    std::unique_ptr<ComposerController> m_composer;
    std::unique_ptr<MissionsSheetController> m_missionsSheet;
    std::unique_ptr<ChatController> m_chat = std::make_unique<ChatController>();
    std::unique_ptr<QObject> m_courriel;

    QString m_selectedProjectId;
    // A project found gone as it was being opened, until the store drops it.
    QString m_openingGone;
    // Counts the openings asked for: one whose read arrives after another was asked is dropped.
    quint64 m_openings = 0;
    bool m_conversationOpening = false;
    bool m_showMissions = false;
    bool m_showFolderOpen = false;
    QString m_selectedMissionId;
    QString m_selectedConversationId;
    QStringList m_expandedProjects;
    bool m_sidebarVisible = true;
    bool m_showWorkspace = true;
    ViewMode m_viewMode = ViewMode::chat;
    QString m_openFilePath;
    std::optional<ToolInvocation> m_inspectedTool;
    int m_workspaceRevision = 0;
    QMetaObject::Connection m_missionWrites;
    QString m_missionProjectId;
    int m_restoreCount = 0;
    QString m_lastVisualPath;
    QString m_pendingFolder;
    QUrl m_pipURL;
    int m_pipLookups = 0;
    // The project whose preview server `m_pipURL` points at.
    QString m_pipURLProject;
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
    // The update manager as the settings window reads it; outlives the window.
    std::unique_ptr<UpdateSource> m_updateSource;
    std::unique_ptr<SettingsWindow> m_settings;
    bool m_ollamaOnline = false;
    bool m_ollamaLaunching = false;
    QStringList m_availableModels;
    bool m_porteVisible = false;
    bool m_showCourriel = false;
    bool m_porteCguVisible = false;
    WorkspacePanelController m_workspacePanel{m_pm};
    SidebarController* m_sidebar = nullptr;
    std::unique_ptr<ProjectDialogs> m_dialogs;
};
