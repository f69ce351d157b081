/*
 * Turns changes in the project store, the mission queue, the search and the tab into refilled list
 * models and change signals. Store and queue signals lead to refresh(), which rebuilds the folder,
 * pinned and recent lists and then calls refreshSearch(); a new search or tab goes straight to
 * refreshSearch(). The matches must be updated before a list filters with them. Row actions check
 * their ids against the store, then emit a request or start a coroutine. Deletions and renames
 * suspend, so after each wait they make sure the controller still exists.
 */
#include "ui/main/sidebar/SidebarController.h"

#include "core/SignalOnce.h"
#include "missions/MissionQueue.h"
#include "platform/FileOpener.h"
#include "platform/PreviewServer.h"
#include "store/AppSettings.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "ui/main/sidebar/ConversationListModel.h"
#include "ui/main/sidebar/ProjectListModel.h"
#include "ui/main/sidebar/SidebarLists.h"
#include "ui/main/sidebar/SidebarOnglet.h"

#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QTimer>

// The stored tab is read before the first refresh, so that refresh fills the list of the tab the
// user left, not of a default one.
SidebarController::SidebarController(ProjectManager& pm, MissionQueue* queue, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_queue(queue)
    , m_onglet(SidebarOnglet::stored())
    , m_folder(new ConversationListModel(this))
    , m_pinned(new ConversationListModel(this))
    , m_recents(new ConversationListModel(this))
    , m_results(new ConversationListModel(this))
    , m_projects(new ProjectListModel(this)) {
    // Set before the refresh() that ends the constructor, so the project list has its filler when
    // it gets its first projects.
    m_projects->setConversationFiller([this](const QString& projectId,
                                             ConversationListModel& list) {
        const std::optional<Project> project = projectById(projectId);
        // A project's row lists its headers when it first shows them; the search then looks
        // through them too.
        if (project) (void)m_pm.conversationsOf(projectId);
        // Listing a project's headers can raise the number of listed conversations. With 40 looked
        // through and 12 more listed, update() sees 52, forgets its matches and looks again. When
        // neither the count nor the query has changed it returns early, so calling it for each row
        // costs little.
        m_matches.update(m_search, m_pm.listedConversations());
        list.setConversations(
            project ? SidebarLists::projectConversations(*project, m_search,
                                                         m_pm.listedConversations(), holdsSearch())
                    : QList<Conversation>(),
            m_pinnedEntries);
    });
    // Before the lists follow a change, the search forgets what it found.
    connect(&m_pm, &ProjectManager::projectsChanged, this, [this] { m_matches.forget(); });
    connect(&m_pm, &ProjectManager::conversationsChanged, this, [this] { m_matches.forget(); });
    // Qt calls the slots of a signal in the order they were connected, so these two connections
    // stay below the ones that forget. The other way round, a change that leaves the count and the
    // query alone, such as a new title, would be filtered with the old matches.
    connect(&m_pm, &ProjectManager::projectsChanged, this, &SidebarController::refresh);
    connect(&m_pm, &ProjectManager::conversationsChanged, this, &SidebarController::refresh);
    // The queue may be null. Every use of it in this class checks for that and falls back to no
    // missions, a zero count or doing nothing.
    if (m_queue) {
        connect(m_queue, &MissionQueue::missionsChanged, this, &SidebarController::refresh);
        connect(m_queue, &MissionQueue::missionChanged, this, &SidebarController::refresh);
        connect(m_queue, &MissionQueue::isWorkingChanged, this,
                &SidebarController::runningMissionChanged);
        connect(m_queue, &MissionQueue::runningMissionChanged, this,
                &SidebarController::runningMissionChanged);
    }
    refresh();
}

SidebarController::~SidebarController() = default;

void SidebarController::refresh() {
    const QList<Project>& projects = m_pm.projects();
    // The projects not listed yet show no conversation until their row or the background
    // reading lists them.
    const auto& conversations = m_pm.listedConversations();
    const QList<Mission> missions = m_queue ? m_queue->missions() : QList<Mission>();
    const QHash<QString, QString> names = projectNames();
    // Read once here rather than once per row: each read goes to the settings file.
    const QStringList pinnedEntries = AppSettings::pinnedConversations();
    // Set before any list is filled: the models below take it as an argument, and the filler of
    // the project rows reads the member.
    m_pinnedEntries = QSet<QString>(pinnedEntries.cbegin(), pinnedEntries.cend());
    m_folder->setConversations(SidebarLists::discussionFolder(projects, conversations),
                               m_pinnedEntries);
    m_pinned->setConversations(SidebarLists::pinnedConvs(pinnedEntries, conversations),
                               m_pinnedEntries, names);
    m_recents->setConversations(SidebarLists::recentConvs(projects, conversations),
                                m_pinnedEntries);
    refreshSearch(missions, names);
    // The menu's getters look its project up at each read, so a project that was deleted,
    // recoloured or became unreadable shows only once the properties are read again.
    emit menuChanged();
    emit runningMissionChanged();
}

void SidebarController::refreshSearch(const QList<Mission>& missions,
                                      const QHash<QString, QString>& names) {
    const QList<Project>& projects = m_pm.projects();
    const auto& conversations = m_pm.listedConversations();
    // Comes first because both branches filter through holdsSearch(), which reads what this call
    // leaves in m_matches.
    m_matches.update(m_search, conversations);
    // Only the shown tab's list: the other is remade when its tab shows.
    if (m_onglet == SidebarOnglet::chat) {
        m_results->setConversations(
            SidebarLists::resultatsConv(m_search, conversations, holdsSearch()), m_pinnedEntries,
            names);
    } else {
        m_projects->setProjects(
            SidebarLists::filteredProjects(m_search, projects, conversations, holdsSearch()),
            SidebarLists::activeProjectIds(missions), SidebarLists::pendingProjectIds(missions));
        // setProjects() is given neither the pins nor the conversations of a row, so the rows are
        // asked separately to follow a change of either.
        m_projects->refreshConversations();
    }
    // Also tells of the discussions project, the badge and the mission count, which are computed
    // when read and have no signal of their own.
    emit listsChanged();
}

// The returned function captures this and reads the matches when called, not when made. It is
// meant for use at once, after an update() and while the controller lives.
SidebarLists::Holds SidebarController::holdsSearch() const {
    return [this](const Conversation& conversation) { return m_matches.holds(conversation); };
}

// Returns a copy, so the result stays usable when the store changes its list. The actions also use
// it to check that an id handed in by a row still names a project; an empty id never does.
std::optional<Project> SidebarController::projectById(const QString& id) const {
    if (id.isEmpty()) return std::nullopt;
    for (const Project& project : m_pm.projects())
        if (project.id == id) return project;
    return std::nullopt;
}

// QHash::insert replaces the value of a key it already has, hence the check. Two projects with the
// same id named "A" then "B" give "A", the same one projectById() finds.
QHash<QString, QString> SidebarController::projectNames() const {
    QHash<QString, QString> names;
    // The first project of an id names it.
    for (const Project& project : m_pm.projects())
        if (!names.contains(project.id)) names.insert(project.id, project.name);
    return names;
}

// Search and tab

void SidebarController::setSearch(const QString& search) {
    // Compares the text as typed. SearchMatches compares the normalised query, so an edit that
    // normalises to the same query refills the lists without a new look through the conversations.
    if (search == m_search) return;
    m_search = search;
    // Only the lists that a search changes.
    refreshSearch(m_queue ? m_queue->missions() : QList<Mission>(), projectNames());
    emit searchChanged();
}

bool SidebarController::searchActive() const {
    return SidebarLists::searchActive(m_search);
}

QString SidebarController::onglet() const {
    return SidebarOnglet::rawValue(SidebarOnglet::Value(m_onglet));
}

void SidebarController::setOnglet(const QString& onglet) {
    const std::optional<SidebarOnglet::Value> value = SidebarOnglet::fromRawValue(onglet);
    if (!value || *value == m_onglet) return;
    // Set before refreshSearch(), which picks the list to fill by this member. The list of the tab
    // being shown may be out of date until then.
    m_onglet = *value;
    SidebarOnglet::store(*value);
    refreshSearch(m_queue ? m_queue->missions() : QList<Mission>(), projectNames());
    emit ongletChanged();
    const QList<Project>& projects = m_pm.projects();
    if (*value == SidebarOnglet::chat) {
        const std::optional<Project> discussions = SidebarLists::discussionsProject(projects);
        // Without a discussions project the tab has still changed and been stored; only the
        // selection stays where it was.
        if (!discussions) return;
        emit selectProjectRequested(discussions->id);
        requestExpanded(discussions->id, true);
    } else if (const std::optional<QString> other =
                   SidebarLists::agentTabSelection(projects, m_selectedProjectId)) {
        emit selectProjectRequested(*other);
    }
}

void SidebarController::setShowRecents(bool shown) {
    if (shown == m_showRecents) return;
    m_showRecents = shown;
    emit showRecentsChanged();
}

void SidebarController::setShowProjectType(bool shown) {
    if (shown == m_showProjectType) return;
    m_showProjectType = shown;
    emit showProjectTypeChanged();
}

// Selection pushed in by the root view

void SidebarController::setSelectedProjectId(const QString& id) {
    // The pushed values only announce themselves and send no request back, so the root view can
    // answer a request by calling these setters without starting a loop.
    if (id == m_selectedProjectId) return;
    m_selectedProjectId = id;
    emit selectedProjectIdChanged();
}

void SidebarController::setSelectedConversationId(const QString& id) {
    if (id == m_selectedConversationId) return;
    m_selectedConversationId = id;
    emit selectedConversationIdChanged();
}

void SidebarController::setExpandedProjects(const QStringList& ids) {
    if (ids == m_expandedProjects) return;
    m_expandedProjects = ids;
    emit expandedProjectsChanged();
}

void SidebarController::setSelectedMissionId(const QString& id) {
    if (id == m_selectedMissionId) return;
    m_selectedMissionId = id;
    emit selectedMissionIdChanged();
}

// Works on a copy: the member changes only when the root view pushes the new list in. With "a" and
// "b" expanded, expanding "c" requests a, b, c; collapsing "b" requests a alone; expanding "b"
// again emits nothing.
void SidebarController::requestExpanded(const QString& projectId, bool expanded) {
    QStringList ids = m_expandedProjects;
    if (expanded && !ids.contains(projectId)) ids.append(projectId);
    if (!expanded) ids.removeAll(projectId);
    if (ids != m_expandedProjects) emit expandedProjectsRequested(ids);
}

// Lists

QString SidebarController::discussionsProjectId() const {
    const std::optional<Project> discussions = SidebarLists::discussionsProject(m_pm.projects());
    return discussions ? discussions->id : QString();
}

int SidebarController::missionBadge() const {
    return m_queue ? SidebarLists::planifieBadge(m_queue->missions()) : 0;
}

int SidebarController::missionCount() const {
    return m_queue ? m_queue->activeCount() : 0;
}

bool SidebarController::missionsActive() const {
    return m_queue && m_queue->isWorking();
}

// Quick actions

void SidebarController::newConversationQuickAction() {
    // Emits nothing when the lists offer no target project.
    if (const std::optional<Project> target =
            SidebarLists::newConversationTarget(m_pm.projects(), m_selectedProjectId))
        emit newConversationRequested(target->id);
}

void SidebarController::composeMission() {
    emit composeMissionRequested();
}

void SidebarController::openCourriel() {
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
}

// Discussions folder and project rows

void SidebarController::toggleDiscussionsFolder() {
    const QString id = discussionsProjectId();
    if (id.isEmpty()) return;
    // Read before the selection is requested: a directly connected receiver runs inside the emit
    // and may push in another expanded list. The toggle then still follows what was shown at the
    // click.
    const bool expanded = m_expandedProjects.contains(id);
    emit selectProjectRequested(id);
    requestExpanded(id, !expanded);
}

void SidebarController::newDiscussion() {
    const QString id = discussionsProjectId();
    if (!id.isEmpty()) emit newConversationRequested(id);
}

void SidebarController::toggleProject(const QString& projectId) {
    if (!projectById(projectId)) return;
    const bool expanded = m_expandedProjects.contains(projectId);
    emit selectProjectRequested(projectId);
    requestExpanded(projectId, !expanded);
}

void SidebarController::newConversationIn(const QString& projectId) {
    if (projectById(projectId)) emit newConversationRequested(projectId);
}

void SidebarController::editProject(const QString& projectId) {
    if (projectById(projectId)) emit editProjectRequested(projectId);
}

void SidebarController::deleteProject(const QString& projectId) {
    // The task is not awaited here: this call returns at the coroutine's first wait, and the
    // deletion finishes later from the event loop.
    if (projectById(projectId)) deleteProjectSafely(projectId);
}

QCoro::Task<> SidebarController::stopMissionWhere(
    std::function<bool(const QString&, const std::optional<QString>&)> concerned) {
    // The queue, or this controller, may be destroyed during a wait. The loop below therefore uses
    // only locals: the guarded queue pointer, the id and the timer.
    QPointer<MissionQueue> queue = m_queue;
    // Nothing to stop means no suspension, so the caller goes straight on to its deletion.
    if (!queue || !queue->runningMissionId()) co_return;
    // A copy of the id, so the wait ends as soon as the queue lets go of this mission, even if it
    // starts another one right away.
    const QUuid running = *queue->runningMissionId();
    const std::optional<Mission> mission = queue->mission(running);
    if (!mission || !concerned(mission->projectId, mission->conversationId)) co_return;
    queue->stopCurrent();
    // The run closes its turn (restore point, save) before the queue lets go of it: only then
    // is nothing left to write into what is deleted.
    QTimer limit;
    limit.setSingleShot(true);
    // One timer bounds the whole wait, not each signal. If a signal comes after 20 seconds and the
    // same mission still runs, the next wait is given the remaining 130 of the 150.
    limit.start(missionStopLimit);
    while (queue && queue->runningMissionId() == running && limit.isActive())
        co_await SignalOnce(queue.data(), &MissionQueue::runningMissionChanged,
                            {.limit = limit.remainingTimeAsDuration()});
}

// The ids are taken by value because the coroutine outlives the call that started it. The lambda
// may refer to them, since they live in this frame while it awaits.
QCoro::Task<> SidebarController::deleteConversationSafely(QString projectId,
                                                          QString conversationId) {
    QPointer<SidebarController> self(this);
    // A mission without a conversation holds no value here, which never equals an id, so it is
    // left running.
    co_await stopMissionWhere([&](const QString& project, const std::optional<QString>& id) {
        return project == projectId && id == conversationId;
    });
    if (!self) co_return;
    // Emitted after the run has closed and before the files go, so that receivers can let go of
    // the conversation while it still exists.
    emit conversationAboutToBeDeleted(projectId, conversationId);
    // Looked up again: the stop may have saved it once more.
    if (const std::optional<Conversation> found =
            m_pm.listedConversation(projectId, conversationId)) {
        if (const std::optional<QString> failure = m_pm.deleteConversation(*found))
            emit writeFailed(QStringLiteral("Conversation non supprimee : ") + *failure);
    }
}

QCoro::Task<> SidebarController::deleteProjectSafely(QString projectId) {
    QPointer<SidebarController> self(this);
    // The conversation is ignored: any mission of the project would write into what is deleted.
    co_await stopMissionWhere([&](const QString& project, const std::optional<QString>&) {
        return project == projectId;
    });
    if (!self) co_return;
    emit projectAboutToBeDeleted(projectId);
    m_pm.stopBackground(projectId);
    PreviewServer::shared().stop(projectId);
    // Looked up only now, since the project may have changed or gone during the wait or in a
    // receiver of the signal above.
    if (const std::optional<Project> project = projectById(projectId)) {
        if (const std::optional<QString> failure = m_pm.deleteProject(*project))
            emit writeFailed(QStringLiteral("Projet non supprime : ") + *failure);
    }
}

// Conversation rows

void SidebarController::selectConversation(const QString& projectId,
                                           const QString& conversationId) {
    if (m_pm.listedConversation(projectId, conversationId))
        emit conversationSelected(projectId, conversationId);
}

void SidebarController::deleteConversation(const QString& projectId,
                                           const QString& conversationId) {
    if (m_pm.listedConversation(projectId, conversationId))
        deleteConversationSafely(projectId, conversationId);
}

void SidebarController::renameConversation(const QString& projectId, const QString& conversationId,
                                           const QString& title) {
    // "  Plan " becomes "Plan", and a title made only of spaces leaves the old one in place.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) return;
    if (const std::optional<Conversation> found =
            m_pm.listedConversation(projectId, conversationId))
        renameWhenFree(*found, trimmed);
}

QCoro::Task<> SidebarController::renameWhenFree(Conversation conversation, QString title) {
    // Awaited, not waited for: the row that asked may be gone by the time the titles are free.
    QPointer<SidebarController> self(this);
    // Both arguments are moved into the call, so neither can be used after it. The members are out
    // of reach too until self has been checked.
    const std::optional<QString> failure =
        co_await m_pm.renommerConversationAttendu(std::move(conversation), std::move(title));
    // The row keeps the title the file holds.
    if (self && failure)
        emit writeFailed(QStringLiteral("Conversation non renommee : ") + *failure);
}

bool SidebarController::isPinned(const QString& projectId, const QString& conversationId) const {
    // Asks the settings directly, whereas the lists use the entries read at the last refresh.
    return AppSettings::isPinned(projectId, conversationId);
}

void SidebarController::togglePin(const QString& projectId, const QString& conversationId) {
    if (const std::optional<QString> failure = AppSettings::togglePin(projectId, conversationId))
        qWarning("pins not saved: %s", qUtf8Printable(*failure));
    // Pins are kept in the settings, so this method refreshes the lists itself instead of counting
    // on a store signal. It does so after a failure as well, and the rows then show what the
    // settings hold.
    refresh();
}

void SidebarController::exportConversation(const QString& projectId,
                                           const QString& conversationId) {
    const std::optional<Conversation> found = m_pm.conversation(projectId, conversationId);
    if (!found) {
        emit writeFailed(QStringLiteral("Conversation non exportee : elle n'existe plus"));
        return;
    }
    const WorkspaceResult<QString> path = m_pm.exportConversation(*found);
    // Tested before the path is dereferenced below; a failure is reported and the file manager is
    // not opened.
    if (!path) {
        emit writeFailed(QStringLiteral("Conversation non exportee : ") + path.errorDescription());
        return;
    }
    // QDir::filePath joins a relative path to the workspace: "out/a.md" in "/w/p" gives
    // "/w/p/out/a.md". An absolute path would be kept as it is.
    FileOpener::revealInFileManager(QDir(m_pm.workspaceURL(projectId)).filePath(*path));
}

// Folder menu

QString SidebarController::menuProjetId() const {
    // An id whose project has gone reads as empty, which closes the menu without the member having
    // to be cleared.
    return projectById(m_menuProjetId) ? m_menuProjetId : QString();
}

void SidebarController::setMenuProjetId(const QString& id) {
    // Compares with the stored id, not with the getter's answer, so closing also clears an id
    // whose project no longer exists.
    if (id == m_menuProjetId) return;
    m_menuProjetId = id;
    emit menuChanged();
}

bool SidebarController::menuPersonnalisable() const {
    const std::optional<Project> project = projectById(m_menuProjetId);
    // No colour is offered over a record that cannot be read.
    return project && !SidebarLists::isDiscussions(*project) && !project->recordUnreadable;
}

QString SidebarController::menuCouleur() const {
    const std::optional<Project> project = projectById(m_menuProjetId);
    // Empty both for a project without a colour and for no project at all.
    return project ? project->couleur.value_or(QString()) : QString();
}

void SidebarController::openMenuAt(const QString& projectId, const QPointF& point) {
    if (!projectById(projectId)) return;
    // No check for an equal id here: opening the menu again for the same project may still move
    // it.
    m_menuPoint = point;
    m_menuProjetId = projectId;
    emit menuChanged();
}

void SidebarController::openMenuBelow(const QString& projectId, const QRectF& rowFrame) {
    if (!projectById(projectId)) return;
    // QRectF::isValid needs a width and a height above zero, so an empty frame is passed on as no
    // row. If no anchor comes back, the menu keeps its previous point.
    if (const std::optional<QPointF> anchor = SidebarLists::anchorBelowRow(
            rowFrame.isValid() ? std::optional(rowFrame) : std::nullopt))
        m_menuPoint = *anchor;
    m_menuProjetId = projectId;
    emit menuChanged();
}

QPointF SidebarController::menuOffset(const QSizeF& sidebar) const {
    return SidebarLists::menuOffset(sidebar, m_menuPoint);
}

void SidebarController::chooseCouleur(const QString& name) {
    // The project of the menu as it was chosen: another menu opened meanwhile changes the
    // member, not this edit.
    const QString id = m_menuProjetId;
    const std::optional<Project> project = projectById(id);
    if (!project || project->recordUnreadable) return;
    // An empty name removes the colour instead of storing an empty text, so the record tells "no
    // colour" by the value being absent.
    if (const std::optional<QString> failure = m_pm.updateProject(id, [&](Project& project) {
            project.couleur = name.isEmpty() ? std::nullopt : std::optional(name);
        }))
        emit writeFailed(QStringLiteral("Couleur non enregistree : ") + *failure);
    // Emitted after a failure too, so the menu reads the colour back from the store and does not
    // keep showing the refused one.
    emit menuChanged();
}

void SidebarController::menuNewConversation() {
    // Read before closeMenu(), which clears the id. The getter also gives an empty id for a
    // project that has gone, and then nothing is requested.
    const QString id = menuProjetId();
    closeMenu();
    if (!id.isEmpty()) emit newConversationRequested(id);
}

void SidebarController::menuSettings() {
    const QString id = menuProjetId();
    closeMenu();
    if (!id.isEmpty()) emit editProjectRequested(id);
}

// Footer

QVariantMap SidebarController::runningMission() const {
    // The id is checked before it is dereferenced on the next line. An empty map covers each case
    // without a row: no queue, an idle queue, no running id or an unknown mission.
    if (!m_queue || !m_queue->isWorking() || !m_queue->runningMissionId()) return {};
    const std::optional<Mission> mission = m_queue->mission(*m_queue->runningMissionId());
    if (!mission) return {};
    return {{QStringLiteral("id"), mission->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("prompt"), mission->prompt},
            {QStringLiteral("recurring"), mission->recurrence.has_value()},
            {QStringLiteral("filesChanged"), int(mission->filesChanged.size())}};
}

void SidebarController::selectRunningMission() {
    // Goes through the same map the footer shows, so a click that comes after the mission has
    // ended selects nothing.
    const QVariantMap mission = runningMission();
    if (!mission.isEmpty()) emit missionSelected(mission.value(QStringLiteral("id")).toString());
}

void SidebarController::stopRunningMission() {
    if (m_queue) m_queue->stopCurrent();
}

void SidebarController::setMaj(const QString& etat, const QString& version, double progress,
                               const QString& message) {
    // All four values change before the single signal, so no reader sees a new state with the old
    // version or message.
    m_majEtat = etat;
    m_majVersion = version;
    m_majProgress = progress;
    m_majMessage = message;
    emit majChanged();
}

void SidebarController::installUpdate() {
    // Ignored in the other states, so a second click once the download has begun requests nothing.
    if (m_majEtat == QStringLiteral("disponible")) emit installUpdateRequested();
}

void SidebarController::retryUpdate() {
    if (m_majEtat != QStringLiteral("echec")) return;
    // The default arguments also clear the version, the progress and the message of the failed
    // try. Done before the request, so a state set in answer to it is not overwritten, and a
    // second click finds no failure to retry.
    setMaj(QStringLiteral("inactif"));
    emit checkUpdateRequested();
}
