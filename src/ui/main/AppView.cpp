#include "ui/main/AppView.h"

#include "models/AccountStore.h"
#include "models/OllamaServerState.h"
#include "platform/FileOpener.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

const QString discussions = QStringLiteral("Discussions");

bool isDiscussions(const Project& project) {
    return project.name.compare(discussions, Qt::CaseInsensitive) == 0;
}

// A user-defaults string that follows a selection: removed when the selection is empty.
void remember(const QString& key, const QString& value) {
    QSettings settings;
    if (value.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, value);
}

} // namespace

AppView::AppView(ProjectManager& pm, std::unique_ptr<ChatEngine> engine, Services services,
                 std::unique_ptr<TickSource> ticks, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_chatVM(std::move(engine))
    , m_services(std::move(services))
    , m_statusTimer(std::move(ticks)) {
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, &AppView::receive);
    // A deleted project is no longer "the project": the views re-read it.
    connect(&m_pm, &ProjectManager::projectsChanged, this, &AppView::selectedProjectIdChanged);
    connect(&m_pm, &ProjectManager::projectChanged, this, &AppView::projectWasChanged);
    connect(&m_pm, &ProjectManager::conversationChanged, this, &AppView::conversationWasChanged);
    connect(this, &AppView::pipPathChanged, this, &AppView::lookUpPipURL);
    connect(this, &AppView::selectedProjectIdChanged, this, &AppView::lookUpPipURL);
    m_chatVM->publishTo(*this);
    followOllamaServer();
    m_dialogs = std::make_unique<ProjectDialogs>(m_pm);
    m_dialogs->followEngine(m_chatVM->viewModel());
    connect(m_dialogs.get(), &ProjectDialogs::projectCreated, this, &AppView::projectCreated);
}

AppView::~AppView() = default;

void AppView::followOllamaServer() {
    const std::shared_ptr<OllamaServerState> server = m_services.ollamaServer;
    if (!server) return;
    const auto copy = [this, state = server.get()] {
        assign(m_ollamaOnline, state->ollamaOnline(), &AppView::ollamaOnlineChanged);
        assign(m_ollamaLaunching, state->ollamaLaunching(), &AppView::ollamaLaunchingChanged);
        assign(m_availableModels, state->availableModels(), &AppView::availableModelsChanged);
    };
    connect(server.get(), &OllamaServerState::ollamaOnlineChanged, this, copy);
    connect(server.get(), &OllamaServerState::ollamaLaunchingChanged, this, copy);
    connect(server.get(), &OllamaServerState::availableModelsChanged, this, copy);
    copy();
}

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

void AppView::setSelectedProjectId(const QString& id) {
    if (id == m_selectedProjectId) return;
    m_selectedProjectId = id;
    emit selectedProjectIdChanged();
    remember(QStringLiteral("lastProject"), id);
    projectChanged();
    const std::optional<Project> selected = projectById(id);
    assign(m_mode,
           selected && isDiscussions(*selected) ? QStringLiteral("chat") : QStringLiteral("agent"),
           &AppView::modeChanged);
}

void AppView::setSelectedConversationId(const QString& id) {
    if (id == m_selectedConversationId) return;
    m_selectedConversationId = id;
    emit selectedConversationIdChanged();
    remember(QStringLiteral("lastConversation"), id);
}

void AppView::expand(const QString& projectId) {
    if (m_expandedProjects.contains(projectId)) return;
    m_expandedProjects.append(projectId);
    emit expandedProjectsChanged();
}

void AppView::appear() {
    const bool signedIn = KeychainStore::get(QStringLiteral("com.korvu.account")).has_value() &&
                          AccountStore::storedEmail().has_value();
    assign(m_porteVisible, !signedIn, &AppView::porteVisibleChanged);
}

QCoro::Task<> AppView::checkThenRelaunch() {
    if (!m_services.checkStatus) co_return;
    QPointer<AppView> self(this);
    const bool online = co_await m_services.checkStatus();
    if (self && !online && m_services.relaunchOllama) m_services.relaunchOllama();
}

void AppView::bootstrap() {
    checkThenRelaunch();
    if (m_services.refreshOllama) m_services.refreshOllama();
    m_statusTimer->start(periodicInterval, [this] {
        if (m_services.refreshOllama) m_services.refreshOllama();
        if (m_services.pumpMissions) m_services.pumpMissions();
    });

    if (!m_selectedProjectId.isEmpty()) return;
    const QList<Project>& projects = m_pm.projects();
    if (projects.isEmpty()) return;
    const auto named = std::find_if(projects.begin(), projects.end(), isDiscussions);
    const Project start = named != projects.end() ? *named : projects.first();
    expand(start.id);
    setSelectedProjectId(start.id);
}

void AppView::disappear() {
    m_statusTimer->stop();
}

void AppView::projectChanged() {
    m_chatVM->stop();
    assign(m_openFilePath, QString(), &AppView::openFilePathChanged);
    setInspectedTool(std::nullopt);
    const std::optional<Project> current = project();
    refreshGitBranch(current ? current->id : QString());
    if (!current) {
        setSelectedConversationId({});
        m_chatVM->startNewChat(std::nullopt, std::nullopt);
        return;
    }
    // Newest first: the first conversation that holds anything.
    const QList<Conversation> conversations = m_pm.conversations().value(current->id);
    const auto withMessages = std::find_if(
        conversations.begin(), conversations.end(),
        [](const Conversation& conversation) { return !conversation.messages.isEmpty(); });
    if (withMessages == conversations.end()) {
        setSelectedConversationId({});
        m_chatVM->startNewChat(current, std::nullopt);
        return;
    }
    setSelectedConversationId(withMessages->id);
    m_chatVM->loadConversation(*withMessages, current);
}

void AppView::selectConversation(const QString& projectId, const QString& conversationId) {
    if (const std::optional<Conversation> found = m_pm.conversation(projectId, conversationId))
        selectConversation(*found);
}

void AppView::selectConversation(const Conversation& conversation) {
    setSelectedMissionId({});
    setSelectedProjectId(conversation.project);
    setSelectedConversationId(conversation.id);
    m_chatVM->loadConversation(conversation, projectById(conversation.project));
}

void AppView::startConversation(const QString& projectId) {
    const std::optional<Project> chosen = projectById(projectId);
    if (!chosen) return;
    setSelectedMissionId({});
    setSelectedProjectId(chosen->id);
    expand(chosen->id);
    const Conversation conversation = m_pm.createConversation(chosen->id);
    setSelectedConversationId(conversation.id);
    m_chatVM->startNewChat(chosen, conversation.id);
}

std::optional<QString> AppView::ensureConversation() {
    const std::optional<Project> current = project();
    if (!current) return std::nullopt;
    if (!m_selectedConversationId.isEmpty()) return m_selectedConversationId;
    const Conversation conversation = m_pm.createConversation(current->id);
    setSelectedConversationId(conversation.id);
    expand(current->id);
    m_chatVM->bind(*current, conversation.id);
    return conversation.id;
}

void AppView::askAgent(const QString& prompt) {
    const std::optional<Project> current = project();
    if (!current) return;
    const std::optional<QString> conversationId = ensureConversation();
    if (!conversationId) return;
    // Only a chat-mode send may interrupt a running turn, as in the composer.
    if (m_chatVM->isStreaming() && m_mode != QStringLiteral("chat")) return;
    if (m_viewMode == ViewMode::code)
        assign(m_viewMode, ViewMode::split, &AppView::viewModeChanged);
    setSelectedMissionId({});
    m_chatVM->send(prompt, *current, *conversationId, m_mode);
}

void AppView::receive(const QString& name, const QVariant& object) {
    if (name == NotificationName::sessionExpiree) {
        assign(m_porteVisible, true, &AppView::porteVisibleChanged);
    } else if (name == NotificationName::newProject) {
        assign(m_showNewProjectSheet, true, &AppView::showNewProjectSheetChanged);
    } else if (name == NotificationName::newChat) {
        const QList<Project>& projects = m_pm.projects();
        const auto named = std::find_if(projects.begin(), projects.end(), isDiscussions);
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
    if (!projectId.isEmpty()) branch = co_await m_pm.currentBranch(projectId);
    if (!self) co_return;
    // The selection may have moved on while git answered.
    const std::optional<Project> current = project();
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
        if (std::optional<ToolInvocation> live = m_chatVM->livePlan()) return live;
    }
    return m_inspectedTool;
}

QVariantMap AppView::inspectedToolForViews() const {
    const std::optional<ToolInvocation> shown = inspectedTool();
    if (!shown) return {};
    return {{QStringLiteral("tool"), shown->tool},
            {QStringLiteral("label"), shown->label},
            {QStringLiteral("output"), shown->output},
            {QStringLiteral("isError"), shown->isError}};
}

void AppView::setInspectedTool(const std::optional<ToolInvocation>& invocation) {
    if (m_inspectedTool == invocation) return;
    m_inspectedTool = invocation;
    emit inspectedToolChanged();
}

void AppView::inspect(const ToolInvocation& invocation) {
    setInspectedTool(invocation);
    if (m_viewMode == ViewMode::chat) setViewMode(ViewMode::split);
    assign(m_showWorkspace, false, &AppView::showWorkspaceChanged);
}

void AppView::closeInspector() {
    setInspectedTool(std::nullopt);
    if (m_openFilePath.isEmpty()) assign(m_showWorkspace, true, &AppView::showWorkspaceChanged);
}

void AppView::openFile(const QString& path) {
    assign(m_openFilePath, path, &AppView::openFilePathChanged);
    setInspectedTool(std::nullopt);
    if (m_viewMode == ViewMode::chat) setViewMode(ViewMode::split);
    assign(m_showWorkspace, false, &AppView::showWorkspaceChanged);
}

void AppView::closeEditor() {
    assign(m_openFilePath, QString(), &AppView::openFilePathChanged);
    assign(m_showWorkspace, true, &AppView::showWorkspaceChanged);
}

void AppView::openPlanPanel() {
    if (std::optional<ToolInvocation> plan = m_chatVM->livePlan()) inspect(*plan);
}

void AppView::toggleSidebar() {
    assign(m_sidebarVisible, !m_sidebarVisible, &AppView::sidebarVisibleChanged);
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
    assign(m_pipPath, path, &AppView::pipPathChanged);
    assign(m_pipCollapsed, false, &AppView::pipCollapsedChanged);
}

void AppView::dockPip() {
    assign(m_pipDocked, true, &AppView::pipDockedChanged);
}

void AppView::undockPip() {
    assign(m_pipDocked, false, &AppView::pipDockedChanged);
}

void AppView::onWorkspaceRevision(int revision) {
    assign(m_workspaceRevision, revision, &AppView::workspaceRevisionChanged);
    const std::optional<Project> current = project();
    refreshGitBranch(current ? current->id : QString());
}

void AppView::onPlanRevision() {
    openPlanPanel();
    // An inspected plan shows the newest steps.
    emit inspectedToolChanged();
}

void AppView::onLastVisualPath(const QString& path) {
    assign(m_lastVisualPath, path, &AppView::lastVisualPathChanged);
    if (path.isEmpty()) return;
    // Another page floats again; the same page keeps its place, docked or not.
    if (m_pipPath != path) undockPip();
    showPip(path);
}

void AppView::projectWasChanged(const QString& projectId) {
    if (projectId.isEmpty() || projectId != m_selectedProjectId || projectById(projectId)) return;
    // The open project was deleted: its turn stops before anything else, and the window lets go
    // of it, so nothing writes into it again.
    m_chatVM->stop();
    if (m_expandedProjects.removeAll(projectId) > 0) emit expandedProjectsChanged();
    setSelectedProjectId({});
}

void AppView::conversationWasChanged(const QString& projectId, const QString& conversationId) {
    if (conversationId.isEmpty() || conversationId != m_selectedConversationId ||
        projectId != m_selectedProjectId || m_pm.conversation(projectId, conversationId))
        return;
    // The open conversation was deleted: stop its turn, then show an empty chat of the project.
    m_chatVM->stop();
    setSelectedConversationId({});
    m_chatVM->startNewChat(project(), std::nullopt);
}

// Sheets

void AppView::folderPicked(const QUrl& folder) {
    if (!folder.isLocalFile()) return;
    assign(m_pendingFolder, QDir::cleanPath(folder.toLocalFile()), &AppView::pendingFolderChanged);
}

void AppView::acceptFolder() {
    if (m_pendingFolder.isEmpty()) return;
    const QString folder = m_pendingFolder;
    assign(m_pendingFolder, QString(), &AppView::pendingFolderChanged);
    openFolderProject(folder);
}

QCoro::Task<> AppView::openFolderProject(QString folder) {
    const Project created =
        m_pm.createProject(QFileInfo(folder).fileName(), QString(), ProjectManager::defaultModel(),
                           std::nullopt, folder);
    QPointer<AppView> self(this);
    // The first restore point records the folder as it was found, before the agent touches it.
    co_await m_pm.checkpoint(created.id, QStringLiteral("ouverture du dossier"));
    if (!self) co_return;
    setSelectedProjectId(created.id);
    expand(created.id);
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
    if (result.ok && result.projectId) {
        setSelectedProjectId(*result.projectId);
        expand(*result.projectId);
        refreshGitBranch(*result.projectId);
        co_return;
    }
    assign(m_cloneError, result.message, &AppView::cloneErrorChanged);
}

void AppView::openMissionConversation(const QString& projectId, const QString& conversationId) {
    setSelectedProjectId(projectId);
    const std::optional<Conversation> found = m_pm.conversation(projectId, conversationId);
    if (!found) return;
    setSelectedConversationId(found->id);
    m_chatVM->loadConversation(*found, projectById(projectId));
}

void AppView::projectCreated(const QString& projectId) {
    setSelectedProjectId(projectId);
    expand(projectId);
}

QCoro::Task<> AppView::lookUpPipURL() {
    const int lookup = ++m_pipLookups;
    const std::optional<Project> current = project();
    std::optional<QUrl> address;
    QPointer<AppView> self(this);
    // The first request starts the project's preview server.
    if (current && !m_pipPath.isEmpty()) address = co_await m_pm.previewURL(current->id, m_pipPath);
    // A newer lookup has taken over.
    if (!self || lookup != m_pipLookups) co_return;
    assign(m_pipURL, address.value_or(QUrl()), &AppView::pipURLChanged);
}
