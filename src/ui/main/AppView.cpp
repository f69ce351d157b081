#include "ui/main/AppView.h"

#include "models/AccountStore.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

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
}

AppView::~AppView() = default;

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
