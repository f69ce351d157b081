/*
 * Holds what the main window shows (project, conversation, mission, open file, panels, sheets) and
 * keeps the chat engine, sidebar, workspace panel and dialogs in step with it through signals. The
 * constructor does the wiring, then windowOpened() or bootstrap() starts the background work and
 * picks the first project. A change of project goes through setSelectedProjectId() to
 * projectChanged(), which stops the turn and opens a conversation. Conversations are read by
 * openWhenRead(), whose result is dropped when m_openings has moved on during the wait. Coroutines
 * that touch the window after a wait first check through a QPointer that it still exists.
 */
#include "ui/main/AppView.h"

#include "agent/ToolFrame.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "core/SettingsWrite.h"
#include "engine/ChatViewModel.h"
#include "missions/MissionQueue.h"
#include "models/AccountStore.h"
#include "models/OllamaServerState.h"
#include "platform/FileOpener.h"
#include "settings/updates/GestionnaireMaj.h"
#include "settings/window/ManagerUpdateSource.h"
#include "store/DataFolder.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "ui/main/sidebar/SidebarController.h"
#include "ui/main/sidebar/SidebarOnglet.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickWindow>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The project of this name is treated apart: it is the first choice at start, receives the "new
// chat" command, and is the one project whose selection puts the window in chat mode.
const QString discussions = QStringLiteral("Discussions");

// The whole name must match, whatever the case of its letters: "DISCUSSIONS" does, "Discussions 2"
// does not.
bool isDiscussions(const Project& project) {
    return project.name.compare(discussions, Qt::CaseInsensitive) == 0;
}

// A user-defaults string that follows a selection: removed when the selection is empty.
void remember(const QString& key, const QString& value) {
    // Only where the window starts next time: a refusal costs that, and is noted.
    if (const std::optional<QString> failure =
            value.isEmpty() ? SettingsWrite::remove(key) : SettingsWrite::set(key, value))
        qWarning("%s not saved: %s", qUtf8Printable(key), qUtf8Printable(*failure));
}

} // namespace

// The order of the body matters. m_sidebar has to exist before connectSidebar() and
// followUpdates(), which use it at once, and m_dialogs before the last connection can open its
// chooser. The project store is held by reference, so it must outlive this object.
AppView::AppView(ProjectManager& pm, std::unique_ptr<ChatEngine> engine, Services services,
                 std::unique_ptr<TickSource> ticks, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_chatVM(std::move(engine))
    , m_services(std::move(services))
    , m_statusTimer(std::move(ticks)) {
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, &AppView::receive);
    // Before the views' bindings: the area finds its controller when it is shown.
    connect(this, &AppView::showCourrielChanged, this, &AppView::openMailDesk);
    // A deleted project is no longer "the project": the views re-read it.
    connect(&m_pm, &ProjectManager::projectsChanged, this, &AppView::selectedProjectIdChanged);
    // The store's projectChanged signal is not the projectChanged() method of this class: the
    // method is a step of switching projects, while the slot connected here only acts when the
    // selected project is no longer listed.
    connect(&m_pm, &ProjectManager::projectChanged, this, &AppView::projectWasChanged);
    connect(&m_pm, &ProjectManager::conversationChanged, this, &AppView::conversationWasChanged);
    connect(&m_pm, &ProjectManager::projectDeletedElsewhere, this, &AppView::projectWentAway);
    connect(this, &AppView::pipPathChanged, this, &AppView::lookUpPipURL);
    connect(this, &AppView::selectedProjectIdChanged, this, &AppView::lookUpPipURL);
    m_chatVM->publishTo(*this);
    followOllamaServer();
    // Each presentation of the settings reads everything again, on the General tab.
    connect(this, &AppView::showAppSettingsChanged, this, [this] {
        // The same signal tells of the closing too, hence the test. The call to settings() builds
        // the window at its first showing.
        if (m_showAppSettings) settings()->open(SettingsWindow::ongletGeneral, m_availableModels);
    });
    connect(this, &AppView::availableModelsChanged, this, [this] {
        // m_settings is tested directly, because settings() would build the window just to hand it
        // a list. Settings that are closed miss nothing: open() gives them the current models the
        // next time.
        if (m_settings && m_showAppSettings) m_settings->setAvailableModels(m_availableModels);
    });

    m_composer = std::make_unique<ComposerController>(m_pm, MissionQueue::shared());
    m_composer->setEngine(m_chatVM->viewModel());
    // The composer does not need a conversation to exist before it sends: this source gives the
    // selected one, or creates it in the selected project. It yields nothing when no project is
    // selected.
    m_composer->setConversationSource([this] { return ensureConversation(); });
    m_missionsSheet = std::make_unique<MissionsSheetController>(MissionQueue::shared(), m_pm);
    connect(m_missionsSheet.get(), &MissionsSheetController::openConversation, this,
            &AppView::openMissionConversation);
    // The sheet only asks to be closed; the flag that shows it is kept here, so it must be turned
    // off here.
    connect(m_missionsSheet.get(), &MissionsSheetController::dismissRequested, this,
            [this] { assign(m_showMissions, false, &AppView::showMissionsChanged); });
    connectChat();
    followWorkspacePanel();
    // Owned through its Qt parent, unlike the controllers above, which are held by smart pointers:
    // it must not be deleted by hand.
    m_sidebar = new SidebarController(m_pm, m_services.missions, this);
    connectSidebar();
    followUpdates();
    // The queue is optional. Without it no mission can be watched, and selectMission() and the
    // other mission methods leave at their first test.
    if (m_services.missions) {
        // Two slots answer this signal, in the order they are connected: the first settles what
        // the transcript shows, the second moves the tracking of workspace writes to the engine
        // now running.
        connect(m_services.missions, &MissionQueue::runningMissionChanged, this,
                &AppView::runningMissionMoved);
        connect(m_services.missions, &MissionQueue::runningMissionChanged, this,
                &AppView::followMissionWrites);
        connect(m_services.missions, &MissionQueue::missionsChanged, this,
                &AppView::watchedMissionChanged);
    }
    // The watched mission is worked out from the selected id and the running id, not stored, so a
    // change of selection has to announce it as a change of the queue does.
    connect(this, &AppView::selectedMissionIdChanged, this, &AppView::watchedMissionChanged);
    m_dialogs = std::make_unique<ProjectDialogs>(m_pm);
    m_dialogs->followEngine(m_chatVM->viewModel());
    connect(m_dialogs.get(), &ProjectDialogs::projectCreated, this, &AppView::projectCreated);
    // The sidebar's "create a project" opens the kind chooser.
    connect(m_sidebar, &SidebarController::showProjectTypeChanged, this, [this] {
        if (!m_sidebar->showProjectType()) return;
        // The flag is lowered before the chooser opens, so the next request is again a change from
        // false to true and comes through here.
        m_sidebar->setShowProjectType(false);
        m_dialogs->kindChooser()->open();
    });
}

void AppView::connectChat() {
    ChatController* chat = m_chat.get();
    chat->setEngine(m_chatVM->viewModel());
    // Run once by hand for the starting state, then at each selectedProjectIdChanged. The
    // constructor also emits that signal when the store's project list changes, so a new name
    // reaches the chat without a new selection.
    const auto followProject = [this, chat] {
        chat->setHasProject(hasProject());
        chat->setProjectName(projectName());
    };
    followProject();
    connect(this, &AppView::selectedProjectIdChanged, chat, followProject);
    connect(chat, &ChatController::openPathRequested, this, &AppView::openPath);
    connect(chat, &ChatController::inspectRequested, this, &AppView::inspect);
    connect(chat, &ChatController::suggestRequested, this, &AppView::askAgent);
    connect(chat, &ChatController::pipRequested, this, &AppView::showPip);
    connect(chat->inspector(), &ToolInspector::closeRequested, this, &AppView::closeInspector);
    // The value is read through inspectedTool() and not from the member, so that an inspected plan
    // arrives with the engine's newest steps.
    connect(this, &AppView::inspectedToolChanged, chat,
            [this, chat] { chat->inspector()->setInvocation(inspectedTool()); });
    // An inspected plan follows the turn's steps as they move on, as the banner does.
    connect(chat, &ChatController::planChanged, this, [this] {
        if (m_inspectedTool && m_inspectedTool->tool == QStringLiteral("plan"))
            emit inspectedToolChanged();
    });
    // A page check of the workspace runs again from the inspector; a check of an outside
    // address would need the user's consent, which only the agent's turn asks for.
    chat->inspector()->setRerun(
        [this](ToolInvocation shown) -> QCoro::Task<std::optional<ToolInvocation>> {
            // The project is looked up when the check is run again, not when the lambda is made,
            // so the check applies to the project selected at that moment.
            const std::optional<Project> current = project();
            if (!current) co_return std::nullopt;
            ToolCall again;
            again.tool = QStringLiteral("check");
            // The label of a check holds what was checked, so it serves as the path of the new
            // call.
            again.path = shown.label;
            ToolContext context;
            context.pm = &m_pm;
            context.projectId = current->id;
            context.backends.pilot = &WebPilot::shared();
            context.backends.mcp = &MCPRegistry::shared();
            const ToolResult result = co_await executeTool(again, context);
            // Starting from the invocation shown keeps its tool and label; only the output, the
            // error flag and the screenshot come from the new run.
            ToolInvocation refreshed = shown;
            refreshed.output = result.output;
            refreshed.isError = result.isError;
            refreshed.screenshot = result.screenshot;
            co_return refreshed;
        },
        [](const ToolInvocation& call) {
            // Tells which invocations may be run again: a check labelled index.html qualifies, one
            // whose label contains "://" does not, nor does a call of another tool.
            return call.tool == u"check" && !call.label.contains(QStringLiteral("://"));
        });
    // While the user watches the running mission, the transcript is that mission's engine; the
    // window's own engine comes back when the watch ends.
    connect(this, &AppView::watchedMissionChanged, chat, [this, chat] {
        // watchedEngine() gives null when nothing is watched and qobject_cast passes null through,
        // so both that case and an engine of another type end on the window's own engine.
        auto* watched = qobject_cast<ChatViewModel*>(watchedEngine());
        chat->setEngine(watched ? watched : m_chatVM->viewModel());
    });
    chat->setPreviewLookup([this](QString path) -> QCoro::Task<std::optional<QUrl>> {
        // The local copy of the project lives in the coroutine's frame, so its id stays valid
        // through the wait whatever happens to the selection.
        const std::optional<Project> current = project();
        if (!current) co_return std::nullopt;
        co_return co_await m_pm.previewURL(current->id, path);
    });
}

void AppView::followWorkspacePanel() {
    // A reference to a member, which is why the lambdas below may keep it after this method has
    // returned.
    WorkspacePanelController& panel = m_workspacePanel;
    const auto follow = [this, &panel] {
        const std::optional<Project> current = project();
        // Without a selected project the panel gets an empty id, so it does not stay on the
        // project just left.
        panel.setProjectId(current ? current->id : QString());
        panel.setOpenFilePath(m_openFilePath);
    };
    connect(this, &AppView::selectedProjectIdChanged, &panel, follow);
    connect(this, &AppView::openFilePathChanged, &panel, follow);
    connect(this, &AppView::workspaceRevisionChanged, &panel,
            [this, &panel] { panel.setRevision(m_workspaceRevision); });
    connect(&panel, &WorkspacePanelController::openFileRequested, this, &AppView::openFile);
    const auto restored = [this] {
        // Only the change of this number counts: two restores in a row give two different values,
        // where a flag already set would not show the second.
        ++m_restoreCount;
        emit restoreCountChanged();
    };
    connect(panel.checkpoints(), &CheckpointSheetController::restored, this, restored);
    connect(panel.history(), &FileHistoryController::restored, this, restored);
    connect(&panel, &WorkspacePanelController::askRequested, this, &AppView::askAgent);
    connect(&panel, &WorkspacePanelController::openFilePathRequested, this,
            [this](const QString& path) {
                // Unlike openFile(), this changes the open path alone: the inspected call, the
                // view mode and the workspace panel stay as they are.
                assign(m_openFilePath, path, &AppView::openFilePathChanged);
            });
    connect(panel.editor(), &FileEditorController::closeRequested, this, &AppView::closeEditor);
    // The connections only carry later changes; this call gives the panel its starting values.
    follow();
}

void AppView::connectSidebar() {
    SidebarController* sidebar = m_sidebar;
    // State goes one way. The sidebar sends requests, this class changes its own members, and
    // their signals bring all four values back through here. A request that is refused therefore
    // leaves the sidebar on what the window really shows.
    const auto push = [this, sidebar] {
        sidebar->setSelectedProjectId(m_selectedProjectId);
        sidebar->setSelectedConversationId(m_selectedConversationId);
        sidebar->setExpandedProjects(m_expandedProjects);
        sidebar->setSelectedMissionId(m_selectedMissionId);
    };
    connect(this, &AppView::selectedProjectIdChanged, sidebar, push);
    connect(this, &AppView::selectedConversationIdChanged, sidebar, push);
    connect(this, &AppView::expandedProjectsChanged, sidebar, push);
    connect(this, &AppView::selectedMissionIdChanged, sidebar, push);
    push();

    connect(sidebar, &SidebarController::selectProjectRequested, this,
            &AppView::setSelectedProjectId);
    connect(sidebar, &SidebarController::expandedProjectsRequested, this,
            [this](const QStringList& ids) {
                assign(m_expandedProjects, ids, &AppView::expandedProjectsChanged);
            });
    // Two methods bear this name. The sidebar knows ids only, so the overload that reads the
    // conversation first is the one picked.
    connect(sidebar, &SidebarController::conversationSelected, this,
            qOverload<const QString&, const QString&>(&AppView::selectConversation));
    connect(sidebar, &SidebarController::newConversationRequested, this,
            &AppView::startConversation);
    connect(sidebar, &SidebarController::editProjectRequested, this, [this](const QString& id) {
        assign(m_settingsProjectId, id, &AppView::settingsProjectIdChanged);
    });
    connect(sidebar, &SidebarController::composeMissionRequested, this,
            [this] { assign(m_showMissions, true, &AppView::showMissionsChanged); });
    connect(sidebar, &SidebarController::appSettingsRequested, this,
            [this] { assign(m_showAppSettings, true, &AppView::showAppSettingsChanged); });
    connect(sidebar, &SidebarController::missionSelected, this, &AppView::selectMission);
    // This and the next connection make the window let go of what is being deleted: the turn is
    // stopped, then the selection is dropped.
    connect(sidebar, &SidebarController::conversationAboutToBeDeleted, this,
            &AppView::releaseConversation);
    connect(sidebar, &SidebarController::projectAboutToBeDeleted, this, &AppView::releaseProject);
    // The sidebar's failures go through the chat engine, as those of folders and deleted projects
    // do, so the user finds them in one place.
    connect(sidebar, &SidebarController::writeFailed, this,
            [this](const QString& text) { m_chatVM->reportFailure(text); });
}

void AppView::followUpdates() {
    GestionnaireMaj& updates = GestionnaireMaj::shared();
    const auto publish = [this, &updates] {
        // The state is sent as the name of its enumerator, not as a number. Renaming an enumerator
        // therefore changes the text the sidebar receives, with nothing to tell of it at compile
        // time.
        const char* etat =
            QMetaEnum::fromType<GestionnaireMaj::Etat>().valueToKey(int(updates.etat()));
        m_sidebar->setMaj(QString::fromLatin1(etat), updates.versionDisponible(),
                          updates.progression(), updates.messageEchec());
    };
    connect(&updates, &GestionnaireMaj::etatChanged, m_sidebar, publish);
    // An update state reached before this object existed would not be signalled again, so it is
    // read once here.
    publish();
    connect(m_sidebar, &SidebarController::installUpdateRequested, &updates,
            &GestionnaireMaj::installer);
    // The footer's retry after a failed update.
    connect(m_sidebar, &SidebarController::checkUpdateRequested, &updates,
            [&updates] { updates.lancerVerification(false); });
}

// In the body of the destructor the members are still alive and the connections still stand, so
// what stop() sets off can still reach them. Moved any later, it would not find them all.
AppView::~AppView() {
    // The window goes while a turn runs (the program quits): the turn stops and what it
    // streamed so far is kept with its note, instead of ending with the process unsaved.
    if (m_chatVM && m_chatVM->isStreaming()) m_chatVM->stop();
}

// Builds the settings window at first use and returns the same one afterwards. The pointer stays
// owned by m_settings.
SettingsWindow* AppView::settings() {
    if (!m_settings) {
        SettingsWindow::Services services;
        m_updateSource = std::make_unique<ManagerUpdateSource>(GestionnaireMaj::shared());
        // A bare pointer: m_updateSource keeps the ownership and has to live as long as the
        // settings window uses it.
        services.updates = m_updateSource.get();
        // Without the mail area no mail was fetched: nothing to forget.
        services.forgetMails = [this] {
            // The method is found by its name at run time, since the controller is known here only
            // as a QObject. Renaming it would still compile and the call would simply fail. The
            // pointer is tested at each call, so a mail area opened after the settings were built
            // is found too.
            if (m_courriel) QMetaObject::invokeMethod(m_courriel.get(), "oublierCourriels");
        };
        m_settings = std::make_unique<SettingsWindow>(services);
        connect(m_settings.get(), &SettingsWindow::dismissRequested, this,
                [this] { assign(m_showAppSettings, false, &AppView::showAppSettingsChanged); });
    }
    return m_settings.get();
}

// Mirrors the server's state into members of the window, so that views can bind to them. Without a
// server the members keep their initial values.
void AppView::followOllamaServer() {
    const std::shared_ptr<OllamaServerState> server = m_services.ollamaServer;
    if (!server) return;
    // The lambda holds a bare pointer on purpose: a shared one, stored in a connection of the
    // server itself, would keep that server alive for good. The connections end with their sender,
    // so the pointer is not used after it.
    const auto copy = [this, state = server.get()] {
        assign(m_ollamaOnline, state->ollamaOnline(), &AppView::ollamaOnlineChanged);
        assign(m_ollamaLaunching, state->ollamaLaunching(), &AppView::ollamaLaunchingChanged);
        assign(m_availableModels, state->availableModels(), &AppView::availableModelsChanged);
    };
    connect(server.get(), &OllamaServerState::ollamaOnlineChanged, this, copy);
    connect(server.get(), &OllamaServerState::ollamaLaunchingChanged, this, copy);
    connect(server.get(), &OllamaServerState::availableModelsChanged, this, copy);
    // Takes the state as it is now; the signals only tell of later changes.
    copy();
}

// Returns a copy and not a pointer into the store's list, so a caller may keep it over a wait or a
// change of the list. An empty id and the id of a deleted project give the same answer, nothing.
std::optional<Project> AppView::projectById(const QString& id) const {
    if (id.isEmpty()) return std::nullopt;
    for (const Project& candidate : m_pm.projects()) {
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

std::optional<Project> AppView::project() const {
    return projectById(m_selectedProjectId);
}

// The one way to change the project. The signal goes out before projectChanged() runs, so its
// slots already see the new project while the conversation id is still the old one. An empty id is
// accepted and means no project.
void AppView::setSelectedProjectId(const QString& id) {
    if (id == m_selectedProjectId) return;
    // The open file is a path of the project being left: closed before the switch, it is never
    // read in the new project.
    assign(m_openFilePath, QString(), &AppView::openFilePathChanged);
    m_selectedProjectId = id;
    emit selectedProjectIdChanged();
    remember(QStringLiteral("lastProject"), id);
    projectChanged();
    const std::optional<Project> selected = projectById(id);
    // The mode is set anew at each switch, whatever it was before: "chat" for the Discussions
    // project, "agent" for any other and for no project at all.
    assign(m_mode,
           selected && isDiscussions(*selected) ? QStringLiteral("chat") : QStringLiteral("agent"),
           &AppView::modeChanged);
}

// Marks the conversation and remembers it, but loads nothing. Callers have to pair it with
// loadConversation(), startNewChat() or bind(), or the transcript and the selection would tell of
// two different conversations.
void AppView::setSelectedConversationId(const QString& id) {
    if (id == m_selectedConversationId) return;
    m_selectedConversationId = id;
    emit selectedConversationIdChanged();
    remember(QStringLiteral("lastConversation"), id);
}

void AppView::expand(const QString& projectId) {
    // Opening a project already open must not add its id twice nor signal a change.
    if (m_expandedProjects.contains(projectId)) return;
    m_expandedProjects.append(projectId);
    emit expandedProjectsChanged();
}

// Both the e-mail and the token are needed. The keychain is read on the calling thread, and only
// when an e-mail is stored, since the test stops at the first half otherwise.
bool AppView::signedIn() {
    return AccountStore::storedEmail().has_value() &&
           KeychainStore::get(QStringLiteral("com.korvu.account")).has_value();
}

void AppView::appear() {
    // The gate shows when the user is neither signed in nor has chosen to go on without an
    // account; either one is enough to hide it.
    assign(m_porteVisible, !signedIn() && !AccountStore::sansCompte(),
           &AppView::porteVisibleChanged);
}

// Callers start this and do not wait for it. Without a status check nothing is known of the
// server, so nothing is relaunched.
QCoro::Task<> AppView::checkThenRelaunch() {
    if (!m_services.checkStatus) co_return;
    QPointer<AppView> self(this);
    const bool online = co_await m_services.checkStatus();
    // The pointer is tested first: the services belong to the window, which may have been closed
    // during the check.
    if (self && !online && m_services.relaunchOllama) m_services.relaunchOllama();
}

// Starts everything at once: unlike windowOpened(), it waits for no first frame and leaves the
// sign-in gate alone.
void AppView::bootstrap() {
    checkThenRelaunch();
    startWork();
    selectStartProject();
}

// Does at once only what the first image needs, namely the gate, the server check and the starting
// project. The token check and the periodic work wait until a frame has been shown.
void AppView::windowOpened(QQuickWindow* window) {
    // The e-mail is written at sign-in and removed at sign-out with the token: a signed-in user
    // sees the main window at once, and a token lost from the keychain brings the gate a moment
    // later. So does a user who chose to go on without an account. A gate shown from the
    // settings is left as it is.
    const bool emailStored = AccountStore::storedEmail().has_value();
    assign(m_porteVisible, !emailStored && !AccountStore::sansCompte(),
           &AppView::porteVisibleChanged);
    // The model server's badge is wrong until the first check answers: it goes out at once.
    checkThenRelaunch();
    selectStartProject();
    const auto afterFirstFrame = [this, emailStored] { checkTokenThenStart(emailStored); };
    // With no window there will be no frame to wait for, so the rest starts straight away.
    if (!window) return afterFirstFrame();
    // frameSwapped comes with each frame and may be emitted from the render thread. The single
    // shot keeps the start from being repeated at each frame, and the queued connection brings it
    // to this object's thread.
    connect(window, &QQuickWindow::frameSwapped, this, afterFirstFrame,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// Without a stored e-mail the token is not looked for, as windowOpened() has already settled the
// gate. A missing token shows the gate but does not hold back the work that follows.
QCoro::Task<> AppView::checkTokenThenStart(bool emailStored) {
    if (emailStored) {
        QPointer<AppView> self(this);
        // The process's first call to the Secret Service opens its session (a key exchange):
        // tens of milliseconds the window would not answer, off this thread.
        const bool tokenStored = co_await QtConcurrent::run(
            [] { return KeychainStore::get(QStringLiteral("com.korvu.account")).has_value(); });
        if (!self) co_return;
        if (!tokenStored) assign(m_porteVisible, true, &AppView::porteVisibleChanged);
    }
    startWork();
}

// Each service is an optional function, so each is tested before it is called.
void AppView::startWork() {
    if (m_services.refreshAccount) m_services.refreshAccount();
    // The timer also serves as the mark that the check was planned. It stays in place after it
    // fires, so a second call of this method does not plan another.
    if (m_services.checkUpdates && !m_updateCheck) {
        m_updateCheck = new QTimer(this);
        m_updateCheck->setSingleShot(true);
        m_updateCheck->setTimerType(Qt::PreciseTimer);
        connect(m_updateCheck, &QTimer::timeout, this, [this] { m_services.checkUpdates(); });
        m_updateCheck->start(updateCheckDelay);
    }
    // Asked for once here, so that the state does not wait for a tick of the timer below.
    if (m_services.refreshOllama) m_services.refreshOllama();
    // A benchmark of a window left open for days ticks it every few milliseconds instead.
    bool named = false;
    // The variable counts only when it holds a positive whole number: 5 gives a tick each 5 ms,
    // while an unset variable, "abc", 0 or -3 leaves periodicInterval in use.
    const int benchTick = qEnvironmentVariableIntValue("KORVU_PERIODIC_MS", &named);
    const std::chrono::milliseconds interval =
        named && benchTick > 0 ? std::chrono::milliseconds(benchTick) : periodicInterval;
    m_statusTimer->start(interval, [this] {
        // The services are tested again at each tick, as one may be given without the other.
        if (m_services.refreshOllama) m_services.refreshOllama();
        if (m_services.pumpMissions) m_services.pumpMissions();
    });
}

void AppView::selectStartProject() {
    // A project selected before this point is kept, so the method can be called without moving the
    // user elsewhere.
    if (!m_selectedProjectId.isEmpty()) return;
    const QList<Project>& projects = m_pm.projects();
    if (projects.isEmpty()) return;
    const auto named = std::find_if(projects.begin(), projects.end(), isDiscussions);
    // A copy, because the calls below change the selection and set off slots, while the list
    // belongs to the store. If no project bears the special name, the first of the list is taken;
    // an empty list has already returned above.
    const Project start = named != projects.end() ? *named : projects.first();
    expand(start.id);
    setSelectedProjectId(start.id);
}

void AppView::disappear() {
    m_statusTimer->stop();
    // A wait cut short still checks the feed.
    if (m_updateCheck && m_updateCheck->isActive()) {
        // The timer is active only while its check is still to come, so a check that was made is
        // not made twice. Stopping it first keeps it from firing after the call below.
        m_updateCheck->stop();
        m_services.checkUpdates();
    }
}

// Brings the window to the project just selected. The turn is stopped first, then what belonged to
// the old project is cleared. Four endings follow: the project is gone from the disk, none is
// selected, it has no conversation worth opening, or its first suitable conversation is opened.
void AppView::projectChanged() {
    m_chatVM->stop();
    assign(m_openFilePath, QString(), &AppView::openFilePathChanged);
    setInspectedTool(std::nullopt);
    // Removed from the disk by another instance: nothing of it is opened (and so made again);
    // the store drops it next, and the window says so.
    if (!m_selectedProjectId.isEmpty() && m_pm.isGone(m_selectedProjectId)) {
        // Kept so that projectWentAway() knows this loss concerns something the user tried to
        // open, and tells them.
        m_openingGone = m_selectedProjectId;
        return;
    }
    const std::optional<Project> current = project();
    // Runs on its own while the rest goes on. An empty id clears the branch without asking git.
    refreshGitBranch(current ? current->id : QString());
    if (!current) {
        setSelectedConversationId({});
        m_chatVM->startNewChat(std::nullopt, std::nullopt);
        return;
    }
    // Newest first: the first conversation that holds anything.
    const QList<Conversation> conversations = m_pm.conversationsOf(current->id);
    // A header whose messages are not read yet comes from a file, which holds some.
    const auto withMessages =
        std::find_if(conversations.begin(), conversations.end(), [](const Conversation& c) {
            // Damaged conversations and those known to be empty are passed over. With a list of
            // one loaded and empty, one damaged and one whose messages are unread, the third is
            // opened.
            return !c.damaged && (!c.messagesLoaded || !c.messages.isEmpty());
        });
    if (withMessages == conversations.end()) {
        // An opening begun for the project just left may still be waiting for its file; without
        // this its result would land in the new project.
        stopOpening();
        setSelectedConversationId({});
        m_chatVM->startNewChat(current, std::nullopt);
        return;
    }
    const QString projectId = current->id;
    // Only the id is captured. The project is looked up again when the file has been read, as it
    // may have been changed or deleted by then.
    openWhenRead(projectId, withMessages->id, [this, projectId](const Conversation& opened) {
        const std::optional<Project> shown = projectById(projectId);
        // Damage may come to light only when the file is read, after the choice above, so it is
        // tested a second time here.
        if (!shown || opened.damaged) {
            setSelectedConversationId({});
            m_chatVM->startNewChat(shown, std::nullopt);
            return;
        }
        setSelectedConversationId(opened.id);
        m_chatVM->loadConversation(opened, shown);
    });
    // Until its file is read, the project shows an empty chat of its own.
    if (m_conversationOpening) {
        // The coroutine above has already run as far as its first wait. If the messages were in
        // memory the flag is down and the conversation may even be loaded, so an empty chat must
        // not replace it.
        setSelectedConversationId({});
        m_chatVM->startNewChat(current, std::nullopt);
    }
}

// Gives up an opening under way by changing its number. The read itself goes on and only its
// result is dropped: an opening numbered 5 that finds m_openings at 6 leaves without touching the
// window.
void AppView::stopOpening() {
    ++m_openings;
    assign(m_conversationOpening, false, &AppView::conversationOpeningChanged);
}

// Reads the messages if needed, then calls open once. The parameters are taken by value because
// the caller's own may be gone when the read ends.
QCoro::Task<> AppView::openWhenRead(QString projectId, QString conversationId,
                                    std::function<void(const Conversation&)> open) {
    stopOpening();
    // Taken after the number has moved, so it differs from that of any opening before. Taken
    // sooner, this opening would drop its own result.
    const quint64 opening = m_openings;
    const std::optional<Conversation> listed = m_pm.listedConversation(projectId, conversationId);
    // An unknown conversation opens nothing, yet the opening before it has been given up all the
    // same.
    if (!listed) co_return;
    QPointer<AppView> self(this);
    // The flag is raised only when a file has to be read, so a conversation already in memory does
    // not pass through the waiting state.
    if (!listed->messagesLoaded)
        assign(m_conversationOpening, true, &AppView::conversationOpeningChanged);
    const std::optional<Conversation> read =
        co_await m_pm.conversationOffThread(projectId, conversationId);
    // Another opening, or a new conversation, asked for meanwhile wins.
    if (!self || opening != m_openings) co_return;
    // An opening that was overtaken has already left above, so it cannot lower the flag of the one
    // that replaced it.
    assign(m_conversationOpening, false, &AppView::conversationOpeningChanged);
    // When the read fails, open is not called and the window keeps what it shows.
    if (read && read->messagesLoaded) open(*read);
}

void AppView::selectConversation(const QString& projectId, const QString& conversationId) {
    openWhenRead(projectId, conversationId,
                 [this](const Conversation& read) { selectConversation(read); });
}

void AppView::selectConversation(const Conversation& conversation) {
    // A header alone is opened with its messages, read first.
    if (!conversation.messagesLoaded) {
        // This cannot go round in circles: the overload by ids comes back here only with messages
        // loaded, since openWhenRead() calls its function in no other case.
        selectConversation(conversation.project, conversation.id);
        return;
    }
    if (m_pm.isGone(conversation.project)) {
        // The selection is left alone; projectWentAway() drops the project and tells the user.
        m_openingGone = conversation.project;
        return;
    }
    // The mission goes first: as long as one is watched, the transcript shows that mission's
    // engine and not the conversation loaded below.
    setSelectedMissionId({});
    setSelectedProjectId(conversation.project);
    // The project's own opening, started by the switch, gives way to this one.
    stopOpening();
    setSelectedConversationId(conversation.id);
    m_chatVM->loadConversation(conversation, projectById(conversation.project));
}

// An unknown project changes nothing. Otherwise the conversation is created in the store at once,
// unlike the empty chat projectChanged() shows, which has no id until something is sent.
void AppView::startConversation(const QString& projectId) {
    const std::optional<Project> chosen = projectById(projectId);
    if (!chosen) return;
    setSelectedMissionId({});
    setSelectedProjectId(chosen->id);
    // Selecting the project may have begun the opening of an older conversation, which would later
    // take the place of the new one.
    stopOpening();
    expand(chosen->id);
    const Conversation conversation = m_pm.createConversation(chosen->id);
    setSelectedConversationId(conversation.id);
    m_chatVM->startNewChat(chosen, conversation.id);
}

// Gives the id to send into, creating the conversation when none is selected, and nothing without
// a project. During a switch of project the id is empty while the file is read, so a message sent
// at that moment starts a new conversation and is not added to the one being read.
std::optional<QString> AppView::ensureConversation() {
    const std::optional<Project> current = project();
    if (!current) return std::nullopt;
    // What is sent goes where the window shows: an opening under way gives way.
    stopOpening();
    if (!m_selectedConversationId.isEmpty()) return m_selectedConversationId;
    const Conversation conversation = m_pm.createConversation(current->id);
    setSelectedConversationId(conversation.id);
    expand(current->id);
    m_chatVM->bind(*current, conversation.id);
    return conversation.id;
}

// Sends a prompt that comes from a panel or a card as if it had been typed. It is dropped without
// a word when there is no project, or when a turn is running outside chat mode.
void AppView::askAgent(const QString& prompt) {
    const std::optional<Project> current = project();
    if (!current) return;
    const std::optional<QString> conversationId = ensureConversation();
    if (!conversationId) return;
    // Only a chat-mode send may interrupt a running turn, as in the composer.
    if (m_chatVM->isStreaming() && m_mode != QStringLiteral("chat")) return;
    if (m_viewMode == ViewMode::code)
        assign(m_viewMode, ViewMode::split, &AppView::viewModeChanged);
    // Ends the watch of a mission, so that the transcript goes back to the engine that receives
    // this prompt.
    setSelectedMissionId({});
    m_chatVM->send(prompt, *current, *conversationId, m_mode);
}

// Turns commands posted anywhere in the program into changes of the window. A name not listed here
// is ignored, and the branches that use the payload check first that it is a string.
void AppView::receive(const QString& name, const QVariant& object) {
    if (name == NotificationName::sessionExpiree) {
        assign(m_porteVisible, true, &AppView::porteVisibleChanged);
    } else if (name == NotificationName::newProject) {
        assign(m_showNewProjectSheet, true, &AppView::showNewProjectSheetChanged);
    } else if (name == NotificationName::newChat) {
        const QList<Project>& projects = m_pm.projects();
        const auto named = std::find_if(projects.begin(), projects.end(), isDiscussions);
        // The chat goes to the Discussions project, or failing that to the selected one. With
        // neither, nothing is created.
        const std::optional<Project> target =
            named != projects.end() ? std::optional<Project>(*named) : project();
        if (target) startConversation(target->id);
    } else if (name == NotificationName::toggleSidebar) {
        assign(m_sidebarVisible, !m_sidebarVisible, &AppView::sidebarVisibleChanged);
    } else if (name == NotificationName::toggleWorkspace) {
        assign(m_showWorkspace, !m_showWorkspace, &AppView::showWorkspaceChanged);
    } else if (name == NotificationName::openProjectSettings) {
        if (const std::optional<Project> current = project())
            assign(m_settingsProjectId, current->id, &AppView::settingsProjectIdChanged);
    } else if (name == NotificationName::ouvrirCourriel) {
        assign(m_showCourriel, true, &AppView::showCourrielChanged);
    } else if (name == NotificationName::cguRequise) {
        assign(m_porteCguVisible, true, &AppView::porteCguVisibleChanged);
    } else if (name == NotificationName::openExistingFolder) {
        assign(m_showFolderOpen, true, &AppView::showFolderOpenChanged);
    } else if (name == NotificationName::cloneRepo) {
        if (object.typeId() == QMetaType::QString) handleClone(object.toString());
    } else if (name == NotificationName::agentCreatedProject) {
        // Only a project that exists is selected: a stale id changes nothing.
        if (object.typeId() != QMetaType::QString) return;
        const QString id = object.toString();
        if (!projectById(id)) return;
        expand(id);
        setSelectedProjectId(id);
    }
}

QCoro::Task<> AppView::refreshGitBranch(QString projectId) {
    QPointer<AppView> self(this);
    std::optional<QString> branch;
    // An empty id asks nothing, and the branch name shown is then cleared below.
    if (!projectId.isEmpty()) branch = co_await m_pm.currentBranch(projectId);
    if (!self) co_return;
    // The selection may have moved on while git answered.
    const std::optional<Project> current = project();
    // If project A was asked for and B is selected when the answer comes, the answer is dropped:
    // the switch to B has made a request of its own. An empty id stands for no project on both
    // sides.
    if ((current ? current->id : QString()) != projectId) co_return;
    assign(m_gitBranch, branch.value_or(QString()), &AppView::gitBranchChanged);
}

// Panes

QString AppView::projectName() const {
    const std::optional<Project> current = project();
    return current ? current->name : QString();
}

std::optional<ToolInvocation> AppView::inspectedTool() const {
    if (!m_inspectedTool) return std::nullopt;
    // A plan is followed as the turn moves on: the engine's newest plan replaces it.
    if (m_inspectedTool->tool == QStringLiteral("plan")) {
        // Without a live plan the stored one is still returned, so the panel does not go empty. As
        // the value can change while the member does not, inspectedToolChanged also has to be
        // emitted when a plan moves on.
        if (std::optional<ToolInvocation> live = m_chatVM->livePlan()) return live;
    }
    return m_inspectedTool;
}

// The same value as inspectedTool(), as a map of named fields. It is empty when nothing is
// inspected, and the screenshot is not part of it.
QVariantMap AppView::inspectedToolForViews() const {
    const std::optional<ToolInvocation> shown = inspectedTool();
    if (!shown) return {};
    return {{QStringLiteral("tool"), shown->tool},
            {QStringLiteral("label"), shown->label},
            {QStringLiteral("output"), shown->output},
            {QStringLiteral("isError"), shown->isError}};
}

void AppView::setInspectedTool(const std::optional<ToolInvocation>& invocation) {
    // The same invocation again emits nothing; onPlanRevision() relies on its own signal for that
    // reason.
    if (m_inspectedTool == invocation) return;
    m_inspectedTool = invocation;
    emit inspectedToolChanged();
}

// The inspector takes the place of the workspace panel and needs more than the chat view. The open
// file is kept, so that closing the inspector can go back to it.
void AppView::inspect(const ToolInvocation& invocation) {
    setInspectedTool(invocation);
    if (m_viewMode == ViewMode::chat) setViewMode(ViewMode::split);
    assign(m_showWorkspace, false, &AppView::showWorkspaceChanged);
}

void AppView::closeInspector() {
    setInspectedTool(std::nullopt);
    // With a file still open the workspace stays hidden, as the editor comes back into view;
    // otherwise it is shown again.
    if (m_openFilePath.isEmpty()) assign(m_showWorkspace, true, &AppView::showWorkspaceChanged);
}

void AppView::openFile(const QString& path) {
    assign(m_openFilePath, path, &AppView::openFilePathChanged);
    // Clears the inspected call directly and not through closeInspector(), which may show the
    // workspace again.
    setInspectedTool(std::nullopt);
    if (m_viewMode == ViewMode::chat) setViewMode(ViewMode::split);
    assign(m_showWorkspace, false, &AppView::showWorkspaceChanged);
}

void AppView::closeEditor() {
    assign(m_openFilePath, QString(), &AppView::openFilePathChanged);
    assign(m_showWorkspace, true, &AppView::showWorkspaceChanged);
}

void AppView::openPlanPanel() {
    // Without a live plan nothing opens and the view stays as it is.
    if (std::optional<ToolInvocation> plan = m_chatVM->livePlan()) inspect(*plan);
}

void AppView::toggleSidebar() {
    assign(m_sidebarVisible, !m_sidebarVisible, &AppView::sidebarVisibleChanged);
}

void AppView::openMailDesk() {
    // This slot runs when the area is shown and when it is hidden. The controller is made at the
    // first showing and kept, so hiding the area loses nothing. If making it fails, lowering the
    // flag brings the slot back here, where the first test ends it.
    if (!m_showCourriel || m_courriel || !m_services.mailDesk) return;
    m_courriel.reset(m_services.mailDesk(nullptr));
    if (!m_courriel) {
        // Without the desk the area would be empty, its back button gone with it: it stays shut.
        assign(m_showCourriel, false, &AppView::showCourrielChanged);
        return;
    }
    // The controller's type is the desk library's: its request to close is found by name.
    const QMetaObject& desk = *m_courriel->metaObject();
    // Both ends are looked up by their exact signatures at run time. If either is renamed the
    // index is -1 and the connection fails with a warning at most, so the two texts have to follow
    // the methods.
    connect(m_courriel.get(), desk.method(desk.indexOfSignal("fermerDemande()")), this,
            staticMetaObject.method(staticMetaObject.indexOfMethod("closeCourriel()")));
    // Emitted last, so that views meet a controller whose close request already leads somewhere.
    emit courrielChanged();
}

void AppView::closeCourriel() {
    assign(m_showCourriel, false, &AppView::showCourrielChanged);
}

void AppView::openSettings() {
    if (const std::optional<Project> current = project())
        assign(m_settingsProjectId, current->id, &AppView::settingsProjectIdChanged);
}

void AppView::revealInFinder() {
    if (const std::optional<Project> current = project())
        FileOpener::revealInFileManager(m_pm.workspaceURL(current->id));
}

void AppView::openPath(const QString& path) {
    if (const std::optional<Project> current = project()) m_pm.openInDefaultApp(current->id, path);
}

void AppView::showPip(const QString& path) {
    // A new path sets off lookUpPipURL() through its signal; the address is not set here.
    assign(m_pipPath, path, &AppView::pipPathChanged);
    assign(m_pipCollapsed, false, &AppView::pipCollapsedChanged);
}

void AppView::dockPip() {
    assign(m_pipDocked, true, &AppView::pipDockedChanged);
}

void AppView::undockPip() {
    assign(m_pipDocked, false, &AppView::pipDockedChanged);
}

void AppView::onWorkspaceRevision() {
    // A counter, so that each write is a change the panel can see. The branch is read again as
    // well, since work in the folder may have switched it.
    ++m_workspaceRevision;
    emit workspaceRevisionChanged();
    const std::optional<Project> current = project();
    refreshGitBranch(current ? current->id : QString());
}

void AppView::onPlanRevision() {
    // A new plan opens its panel by itself, which moves a chat view to split and hides the
    // workspace.
    openPlanPanel();
    // An inspected plan shows the newest steps.
    emit inspectedToolChanged();
}

void AppView::onLastVisualPath(const QString& path) {
    assign(m_lastVisualPath, path, &AppView::lastVisualPathChanged);
    // An empty path is recorded, but the page on screen stays where it is.
    if (path.isEmpty()) return;
    // Another page floats again; the same page keeps its place, docked or not.
    if (m_pipPath != path) undockPip();
    showPip(path);
}

void AppView::projectWasChanged(const QString& projectId) {
    // Most changes of a project end here. The method goes on only when the selected project is no
    // longer in the store's list.
    if (projectId.isEmpty() || projectId != m_selectedProjectId || projectById(projectId)) return;
    // The open project was deleted: its turn stops before anything else, and the window lets go
    // of it, so nothing writes into it again.
    m_chatVM->stop();
    if (m_expandedProjects.removeAll(projectId) > 0) emit expandedProjectsChanged();
    // An empty selection also closes the open file and the inspector and starts an empty chat,
    // through projectChanged().
    setSelectedProjectId({});
}

void AppView::conversationWasChanged(const QString& projectId, const QString& conversationId) {
    if (conversationId.isEmpty() || conversationId != m_selectedConversationId ||
        projectId != m_selectedProjectId || m_pm.listedConversation(projectId, conversationId))
        return;
    // The open conversation was deleted: stop its turn, then show an empty chat of the project.
    m_chatVM->stop();
    setSelectedConversationId({});
    // The project stays selected; only the conversation is let go, and nothing is created until
    // the next message.
    m_chatVM->startNewChat(project(), std::nullopt);
}

// Sheets

void AppView::folderPicked(const QUrl& folder) {
    // Only a folder that exists becomes a project's workspace: never a file.
    if (!folder.isLocalFile() || !QFileInfo(folder.toLocalFile()).isDir()) return;
    // Refused before the consent is asked: the project could not be made over it.
    if (const std::optional<QString> refused = DataFolder::refusal(folder.toLocalFile())) {
        m_chatVM->reportFailure(*refused);
        return;
    }
    // Only noted here: the project is made by acceptFolder(), once the user agrees. Cleaning
    // matters for its name, since "/home/me/site/" would give an empty file name in
    // openFolderProject(), while "/home/me/site" gives "site".
    assign(m_pendingFolder, QDir::cleanPath(folder.toLocalFile()), &AppView::pendingFolderChanged);
}

void AppView::acceptFolder() {
    if (m_pendingFolder.isEmpty()) return;
    // Copied before the member is cleared, as the path is still needed. Clearing it first means
    // that a second acceptance finds nothing and makes no second project.
    const QString folder = m_pendingFolder;
    assign(m_pendingFolder, QString(), &AppView::pendingFolderChanged);
    openFolderProject(folder);
}

// The project takes the name of the folder. It is selected only after the restore point is made,
// so the window offers no chat in it before then.
QCoro::Task<> AppView::openFolderProject(QString folder) {
    const StoreResult<Project> made =
        m_pm.createProject(QFileInfo(folder).fileName(), QString(), ProjectManager::defaultModel(),
                           std::nullopt, folder);
    if (!made) {
        m_chatVM->reportFailure(QStringLiteral("Projet non cree : ") + made.failure());
        co_return;
    }
    const Project created = *made;
    QPointer<AppView> self(this);
    // The first restore point records the folder as it was found, before the agent touches it.
    co_await m_pm.checkpoint(created.id, QStringLiteral("ouverture du dossier"));
    if (!self) co_return;
    showNewProject(created.id);
}

void AppView::cancelFolder() {
    assign(m_pendingFolder, QString(), &AppView::pendingFolderChanged);
}

void AppView::handleClone(const QString& address) {
    cloneThenSelect(address);
}

QCoro::Task<> AppView::cloneThenSelect(QString address) {
    QPointer<AppView> self(this);
    const ProjectManager::CloneResult result = co_await m_pm.cloneRepository(address);
    if (!self) co_return;
    // Both are needed: a clone reported as done but without a project id falls through and shows
    // its message as an error.
    if (result.ok && result.projectId) {
        showNewProject(*result.projectId);
        refreshGitBranch(*result.projectId);
        co_return;
    }
    assign(m_cloneError, result.message, &AppView::cloneErrorChanged);
}

void AppView::openMissionConversation(const QString& projectId, const QString& conversationId) {
    setSelectedProjectId(projectId);
    // The switch above may have begun the project's own opening; this one takes a newer number and
    // so replaces it.
    openWhenRead(projectId, conversationId, [this, projectId](const Conversation& found) {
        setSelectedConversationId(found.id);
        m_chatVM->loadConversation(found, projectById(projectId));
    });
}

void AppView::projectCreated(const QString& projectId) {
    showNewProject(projectId);
}

void AppView::showNewProject(const QString& projectId) {
    // The selection runs first and loads the project; expanding it and changing tab then only
    // bring it into sight.
    setSelectedProjectId(projectId);
    expand(projectId);
    // Projects are listed on the Agent tab only: the new one must be in sight.
    m_sidebar->setOnglet(SidebarOnglet::rawValue(SidebarOnglet::agent));
}

// Missions and the sidebar

std::optional<QUuid> AppView::watchedMissionUuid() const {
    MissionQueue* queue = m_services.missions;
    if (!queue || m_selectedMissionId.isEmpty()) return std::nullopt;
    const QUuid selected(m_selectedMissionId);
    // A text that is not a valid id gives a null one and is refused. An empty running id differs
    // from any real one, so having no running mission ends here too: watching means both selected
    // and running.
    if (selected.isNull() || queue->runningMissionId() != selected) return std::nullopt;
    return selected;
}

QVariantMap AppView::watchedMission() const {
    const std::optional<QUuid> watched = watchedMissionUuid();
    if (!watched) return {};
    const std::optional<Mission> mission = m_services.missions->mission(*watched);
    if (!mission) return {};
    // The id is given without braces. QUuid reads both forms, so this text can be passed back to
    // selectMission().
    return {{QStringLiteral("id"), mission->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("prompt"), mission->prompt}};
}

QObject* AppView::watchedEngine() const {
    if (!watchedMissionUuid() || !m_services.runningEngine) return nullptr;
    return m_services.runningEngine();
}

// A running mission is watched live through its engine, while any other is shown through the
// conversation it left. In both cases its project is selected first.
void AppView::selectMission(const QString& missionId) {
    MissionQueue* queue = m_services.missions;
    if (!queue) return;
    const std::optional<Mission> mission = queue->mission(QUuid(missionId));
    if (!mission) return;
    setSelectedProjectId(mission->projectId);
    if (queue->runningMissionId() == mission->id) {
        setSelectedMissionId(missionId);
        return;
    }
    setSelectedMissionId({});
    // A mission without a conversation has nothing to show beyond its project.
    if (!mission->conversationId) return;
    const QString projectId = mission->projectId;
    openWhenRead(projectId, *mission->conversationId, [this, projectId](const Conversation& found) {
        setSelectedConversationId(found.id);
        m_chatVM->loadConversation(found, projectById(projectId));
    });
}

void AppView::runningMissionMoved() {
    // Emitted before the tests, so the transcript leaves the finished engine even when no
    // conversation can be opened below.
    emit watchedMissionChanged();
    MissionQueue* queue = m_services.missions;
    // Goes on only when the queue has come to rest with a mission still selected. If another
    // mission has started, nothing is opened.
    if (!queue || queue->runningMissionId() || m_selectedMissionId.isEmpty()) return;
    const std::optional<Mission> mission = queue->mission(QUuid(m_selectedMissionId));
    if (!mission || !mission->conversationId) return;
    const QString projectId = mission->projectId;
    openWhenRead(projectId, *mission->conversationId, [this, projectId](const Conversation& found) {
        // The mission is let go only when its conversation has been read. If the user opens
        // something else meanwhile, this function is not called and their choice stands.
        setSelectedMissionId({});
        setSelectedProjectId(projectId);
        // Selecting the project may have started an opening of its own, which must not replace the
        // conversation set below.
        stopOpening();
        setSelectedConversationId(found.id);
        m_chatVM->loadConversation(found, projectById(projectId));
    });
}

// Follows the writes of one mission at a time: lets go of the engine before, refreshes once for
// it, then attaches to the engine now running. The steps keep this order because the last refresh
// needs the old project id.
void AppView::followMissionWrites() {
    disconnect(m_missionWrites);
    // The mission that ended has made all its writes, its closing ones too.
    if (!m_missionProjectId.isEmpty() && m_missionProjectId == m_selectedProjectId)
        onWorkspaceRevision();
    m_missionProjectId.clear();
    MissionQueue* queue = m_services.missions;
    const std::optional<QUuid> running = queue ? queue->runningMissionId() : std::nullopt;
    if (!running || !m_services.runningEngine) return;
    const std::optional<Mission> mission = queue->mission(*running);
    auto* engine = qobject_cast<ChatViewModel*>(m_services.runningEngine());
    if (!mission || !engine) return;
    // Set before the connection, as the function connected compares against it.
    m_missionProjectId = mission->projectId;
    m_missionWrites = connect(engine, &ChatViewModel::workspaceRevisionChanged, this, [this] {
        // Compared at each write, since the user may go to another project and back while the
        // mission runs. Writes in a project not shown do not refresh the window.
        if (m_missionProjectId == m_selectedProjectId) onWorkspaceRevision();
    });
}

void AppView::stopWatchedMission() {
    if (m_services.missions) m_services.missions->stopCurrent();
}

void AppView::relaunchOllama() {
    // Keeps a second request from starting the server again while it runs or is on its way up.
    // checkThenRelaunch() does not pass through here: it relies on a check of its own.
    if (m_ollamaOnline || m_ollamaLaunching) return;
    if (m_services.relaunchOllama) m_services.relaunchOllama();
}

void AppView::releaseConversation(const QString& projectId, const QString& conversationId) {
    // Anything but the conversation on screen can go without the window taking notice.
    if (projectId != m_selectedProjectId || conversationId != m_selectedConversationId) return;
    m_chatVM->stop();
    setSelectedConversationId({});
    m_chatVM->startNewChat(project(), std::nullopt);
}

void AppView::releaseProject(const QString& projectId) {
    // The list of open projects is cleaned for any project; the turn and the selection are touched
    // only when it is the selected one.
    if (m_expandedProjects.removeAll(projectId) > 0) emit expandedProjectsChanged();
    if (projectId != m_selectedProjectId) return;
    m_chatVM->stop();
    setSelectedProjectId({});
}

void AppView::projectWentAway(const QString& projectId, const QString& name) {
    // Worked out first, because the lines below clear both ids it compares. Read later it would be
    // false and the user would not be told.
    const bool shown = projectId == m_selectedProjectId || projectId == m_openingGone;
    if (projectId == m_openingGone) m_openingGone.clear();
    releaseProject(projectId);
    if (shown)
        m_chatVM->reportFailure(QStringLiteral("Le projet « ") + name +
                                QStringLiteral(" » a ete supprime du disque : il est retire de "
                                               "la liste."));
}

QCoro::Task<> AppView::lookUpPipURL() {
    // Each lookup takes a number, and only the newest may set the address: if lookup 3 answers
    // after lookup 4 has begun, its result is dropped.
    const int lookup = ++m_pipLookups;
    const std::optional<Project> current = project();
    const QString projectId = current ? current->id : QString();
    // Another project's page is not left on screen while this project's server starts.
    if (projectId != m_pipURLProject) assign(m_pipURL, QUrl(), &AppView::pipURLChanged);
    std::optional<QUrl> address;
    QPointer<AppView> self(this);
    // The first request starts the project's preview server.
    if (current && !m_pipPath.isEmpty()) address = co_await m_pm.previewURL(current->id, m_pipPath);
    // A newer lookup has taken over.
    if (!self || lookup != m_pipLookups) co_return;
    // Notes whose address is on screen, for the comparison at the next lookup. Without a project
    // or a path there was no wait, and the address below is simply emptied.
    m_pipURLProject = projectId;
    assign(m_pipURL, address.value_or(QUrl()), &AppView::pipURLChanged);
}
