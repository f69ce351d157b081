#pragma once

#include "store/Conversation.h"
#include "store/Project.h"
#include "ui/main/sidebar/SearchMatches.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ConversationListModel;
class MissionQueue;
class ProjectListModel;
class ProjectManager;

/// The state and the actions behind the sidebar: its tab (kept in the user defaults), its
/// search, the lists it shows (as list models, recomputed from the project store, the mission
/// queue and the pinned entries at each change), the open folder menu, the running mission and
/// the update entry. It owns no selection: the root view pushes the selected project,
/// conversation and mission and the expanded projects in, and the requests to change them
/// leave through signals, as do the requests for the other areas (missions, settings, sheets).
/// Owned by the root view; main thread.
class SidebarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's root view")

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool searchActive READ searchActive NOTIFY searchChanged)
    // "agent" or "chat".
    Q_PROPERTY(QString onglet READ onglet WRITE setOnglet NOTIFY ongletChanged)
    Q_PROPERTY(bool showRecents READ showRecents WRITE setShowRecents NOTIFY showRecentsChanged)
    Q_PROPERTY(bool showProjectType READ showProjectType WRITE setShowProjectType NOTIFY
                   showProjectTypeChanged)

    // What the root view selects; empty strings stand for none.
    Q_PROPERTY(QString selectedProjectId READ selectedProjectId WRITE setSelectedProjectId NOTIFY
                   selectedProjectIdChanged)
    Q_PROPERTY(QString selectedConversationId READ selectedConversationId WRITE
                   setSelectedConversationId NOTIFY selectedConversationIdChanged)
    Q_PROPERTY(QStringList expandedProjects READ expandedProjects WRITE setExpandedProjects NOTIFY
                   expandedProjectsChanged)
    Q_PROPERTY(QString selectedMissionId READ selectedMissionId WRITE setSelectedMissionId NOTIFY
                   selectedMissionIdChanged)

    // The lists. The results follow the store and the search only on the Chat tab, the
    // projects only on the Agent tab: each is remade when its tab shows.
    Q_PROPERTY(ConversationListModel* discussionConversations READ discussionConversations CONSTANT)
    Q_PROPERTY(ConversationListModel* pinned READ pinned CONSTANT)
    Q_PROPERTY(ConversationListModel* recents READ recents CONSTANT)
    Q_PROPERTY(ConversationListModel* results READ results CONSTANT)
    Q_PROPERTY(ProjectListModel* projects READ projects CONSTANT)
    // The "Discussions" project's id; empty when there is none.
    Q_PROPERTY(QString discussionsProjectId READ discussionsProjectId NOTIFY listsChanged)
    Q_PROPERTY(int missionBadge READ missionBadge NOTIFY listsChanged)
    // The top bar's missions button: the queue's active missions, and whether it works.
    Q_PROPERTY(int missionCount READ missionCount NOTIFY listsChanged)
    Q_PROPERTY(bool missionsActive READ missionsActive NOTIFY runningMissionChanged)

    // The folder menu: the project it is open for (empty: closed), its anchor in sidebar
    // coordinates, and what it shows.
    Q_PROPERTY(QString menuProjetId READ menuProjetId WRITE setMenuProjetId NOTIFY menuChanged)
    Q_PROPERTY(QPointF menuPoint READ menuPoint NOTIFY menuChanged)
    Q_PROPERTY(bool menuPersonnalisable READ menuPersonnalisable NOTIFY menuChanged)
    Q_PROPERTY(QString menuCouleur READ menuCouleur NOTIFY menuChanged)

    // The mission the queue runs while it works: id, prompt, recurring, filesChanged; empty
    // when no row shows.
    Q_PROPERTY(QVariantMap runningMission READ runningMission NOTIFY runningMissionChanged)

    // The update entry: "inactif", "verification", "disponible", "telechargement", "pret" or
    // "echec", with the offered version, the download's progress and the failure's message.
    Q_PROPERTY(QString majEtat READ majEtat NOTIFY majChanged)
    Q_PROPERTY(QString majVersion READ majVersion NOTIFY majChanged)
    Q_PROPERTY(double majProgress READ majProgress NOTIFY majChanged)
    Q_PROPERTY(QString majMessage READ majMessage NOTIFY majChanged)

public:
    // A mission that runs on is given this long to close its run before its conversation or
    // project is deleted anyway.
    static constexpr std::chrono::seconds missionStopLimit{150};

    SidebarController(ProjectManager& pm, MissionQueue* queue, QObject* parent = nullptr);
    ~SidebarController() override;

    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString& search);
    [[nodiscard]] bool searchActive() const;
    [[nodiscard]] QString onglet() const;
    // Persists the tab; a change of tab moves the selection (the Chat tab opens the
    // discussions folder, the Agent tab leaves it). Any other text changes nothing.
    void setOnglet(const QString& onglet);
    [[nodiscard]] bool showRecents() const { return m_showRecents; }
    void setShowRecents(bool shown);
    [[nodiscard]] bool showProjectType() const { return m_showProjectType; }
    void setShowProjectType(bool shown);

    [[nodiscard]] QString selectedProjectId() const { return m_selectedProjectId; }
    void setSelectedProjectId(const QString& id);
    [[nodiscard]] QString selectedConversationId() const { return m_selectedConversationId; }
    void setSelectedConversationId(const QString& id);
    [[nodiscard]] QStringList expandedProjects() const { return m_expandedProjects; }
    void setExpandedProjects(const QStringList& ids);
    [[nodiscard]] QString selectedMissionId() const { return m_selectedMissionId; }
    void setSelectedMissionId(const QString& id);

    [[nodiscard]] ConversationListModel* discussionConversations() const { return m_folder; }
    [[nodiscard]] ConversationListModel* pinned() const { return m_pinned; }
    [[nodiscard]] ConversationListModel* recents() const { return m_recents; }
    [[nodiscard]] ConversationListModel* results() const { return m_results; }
    [[nodiscard]] ProjectListModel* projects() const { return m_projects; }
    [[nodiscard]] QString discussionsProjectId() const;
    [[nodiscard]] int missionBadge() const;
    [[nodiscard]] int missionCount() const;
    [[nodiscard]] bool missionsActive() const;

    [[nodiscard]] QString menuProjetId() const;
    void setMenuProjetId(const QString& id);
    [[nodiscard]] QPointF menuPoint() const { return m_menuPoint; }
    [[nodiscard]] bool menuPersonnalisable() const;
    [[nodiscard]] QString menuCouleur() const;

    [[nodiscard]] QVariantMap runningMission() const;

    [[nodiscard]] QString majEtat() const { return m_majEtat; }
    [[nodiscard]] QString majVersion() const { return m_majVersion; }
    [[nodiscard]] double majProgress() const { return m_majProgress; }
    [[nodiscard]] QString majMessage() const { return m_majMessage; }
    // The update manager's state, handed in by whoever follows it.
    void setMaj(const QString& etat, const QString& version = {}, double progress = 0,
                const QString& message = {});

    // Quick actions.
    Q_INVOKABLE void newConversationQuickAction();
    Q_INVOKABLE void composeMission();
    Q_INVOKABLE void openCourriel();

    // The discussions folder and the project rows.
    Q_INVOKABLE void toggleDiscussionsFolder();
    Q_INVOKABLE void newDiscussion();
    Q_INVOKABLE void toggleProject(const QString& projectId);
    Q_INVOKABLE void newConversationIn(const QString& projectId);
    Q_INVOKABLE void editProject(const QString& projectId);
    // Stops what runs for the project (its mission, background command and preview server)
    // and lets the window release it, then deletes it.
    Q_INVOKABLE void deleteProject(const QString& projectId);

    // Conversation rows.
    Q_INVOKABLE void selectConversation(const QString& projectId, const QString& conversationId);
    // Stops a turn running in the conversation and lets the window release it, then deletes it.
    Q_INVOKABLE void deleteConversation(const QString& projectId, const QString& conversationId);
    // A blank title renames nothing; the title is trimmed.
    Q_INVOKABLE void renameConversation(const QString& projectId, const QString& conversationId,
                                        const QString& title);
    Q_INVOKABLE bool isPinned(const QString& projectId, const QString& conversationId) const;
    Q_INVOKABLE void togglePin(const QString& projectId, const QString& conversationId);
    // Writes the Markdown export and shows it in the file manager; nothing on a failure.
    Q_INVOKABLE void exportConversation(const QString& projectId, const QString& conversationId);

    // The folder menu.
    Q_INVOKABLE void openMenuAt(const QString& projectId, const QPointF& point);
    Q_INVOKABLE void openMenuBelow(const QString& projectId, const QRectF& rowFrame);
    Q_INVOKABLE void closeMenu() { setMenuProjetId({}); }
    Q_INVOKABLE QPointF menuOffset(const QSizeF& sidebar) const;
    // "" for the no-colour swatch.
    Q_INVOKABLE void chooseCouleur(const QString& name);
    Q_INVOKABLE void menuNewConversation();
    Q_INVOKABLE void menuSettings();

    // The footer.
    Q_INVOKABLE void selectRunningMission();
    Q_INVOKABLE void stopRunningMission();
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void retryUpdate();
    Q_INVOKABLE void openAppSettings() { emit appSettingsRequested(); }

signals:
    void searchChanged();
    void ongletChanged();
    void showRecentsChanged();
    void showProjectTypeChanged();
    void selectedProjectIdChanged();
    void selectedConversationIdChanged();
    void expandedProjectsChanged();
    void selectedMissionIdChanged();
    void listsChanged();
    void menuChanged();
    void runningMissionChanged();
    void majChanged();

    // To the root view.
    void selectProjectRequested(const QString& projectId);
    void expandedProjectsRequested(const QStringList& ids);
    void conversationSelected(const QString& projectId, const QString& conversationId);
    void newConversationRequested(const QString& projectId);
    void editProjectRequested(const QString& projectId);
    void composeMissionRequested();
    void missionSelected(const QString& missionId);
    void appSettingsRequested();
    void installUpdateRequested();
    void checkUpdateRequested();
    // Before a deletion: the window stops a turn bound to it and lets go of it.
    void conversationAboutToBeDeleted(const QString& projectId, const QString& conversationId);
    void projectAboutToBeDeleted(const QString& projectId);
    // A rename, deletion or colour the disk refused: the row stays as stored, this says why.
    void writeFailed(const QString& text);

private:
    void refresh();
    // The lists that follow the search: the results (Chat tab) or the projects with their
    // rows (Agent tab), the shown tab's only.
    void refreshSearch(const QList<Mission>& missions, const QHash<QString, QString>& names);
    // Whether a conversation holds the search, as of the last look.
    [[nodiscard]] SidebarLists::Holds holdsSearch() const;
    [[nodiscard]] std::optional<Project> projectById(const QString& id) const;
    [[nodiscard]] QHash<QString, QString> projectNames() const;
    void requestExpanded(const QString& projectId, bool expanded);
    // Stops the queue's mission when `concerned` says it touches what is deleted, and waits
    // until its run has closed (within missionStopLimit).
    QCoro::Task<> stopMissionWhere(
        std::function<bool(const QString& projectId, const std::optional<QString>& conversation)>
            concerned);
    QCoro::Task<> deleteConversationSafely(QString projectId, QString conversationId);
    QCoro::Task<> renameWhenFree(Conversation conversation, QString title);
    QCoro::Task<> deleteProjectSafely(QString projectId);

    ProjectManager& m_pm;
    MissionQueue* m_queue;

    QString m_search;
    int m_onglet;
    bool m_showRecents = false;
    bool m_showProjectType = false;
    QString m_selectedProjectId;
    QString m_selectedConversationId;
    QStringList m_expandedProjects;
    QString m_selectedMissionId;
    QString m_menuProjetId;
    QPointF m_menuPoint;
    QString m_majEtat = QStringLiteral("inactif");
    QString m_majVersion;
    double m_majProgress = 0;
    QString m_majMessage;
    // The "<project>|<conversation>" entries pinned, as of the last refresh.
    QSet<QString> m_pinnedEntries;
    SearchMatches m_matches;

    ConversationListModel* m_folder;
    ConversationListModel* m_pinned;
    ConversationListModel* m_recents;
    ConversationListModel* m_results;
    ProjectListModel* m_projects;
};
