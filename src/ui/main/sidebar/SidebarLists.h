#pragma once

#include "missions/Mission.h"
#include "store/Conversation.h"
#include "store/Project.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

/// The lists the sidebar derives from the project store, the mission queue, its search text
/// and the pinned entries: pure functions of their inputs, so the controller recomputes them at
/// each change and tests check them without a window. Also the folder menu's placement.
namespace SidebarLists {

using ConversationsByProject = QMap<QString, QList<Conversation>>;
// Whether a conversation holds the search (its normalised query), for the lists below that
// take one: a caller that already knows the answers passes them in.
using Holds = std::function<bool(const Conversation&)>;

// Whether a project is the plain chats' project: its name is "Discussions" in any case.
bool isDiscussions(const Project& project);
// The search text trimmed of spaces and tabs (not line breaks), lowercased.
QString normalisedQuery(const QString& search);
bool searchActive(const QString& search);

// The first project named "Discussions" in any case.
std::optional<Project> discussionsProject(const QList<Project>& projects);
// The pinned conversations that still exist, in pinning order; entries are "<project>|<id>".
QList<Conversation> pinnedConvs(const QStringList& entries,
                                const ConversationsByProject& conversations);
// The folder's conversations: those of "Discussions" that hold a message, in store order.
QList<Conversation> discussionFolder(const QList<Project>& projects,
                                     const ConversationsByProject& conversations);
// At most 5 conversations of "Discussions" holding a message, newest first.
QList<Conversation> recentConvs(const QList<Project>& projects,
                                const ConversationsByProject& conversations);
// Every project's conversations matching the search, newest first; none without a search.
QList<Conversation> resultatsConv(const QString& search,
                                  const ConversationsByProject& conversations);
QList<Conversation> resultatsConv(const QString& search,
                                  const ConversationsByProject& conversations, const Holds& holds);
// The projects the Agent tab lists.
QList<Project> filteredProjects(const QString& search, const QList<Project>& projects,
                                const ConversationsByProject& conversations);
QList<Project> filteredProjects(const QString& search, const QList<Project>& projects,
                                const ConversationsByProject& conversations, const Holds& holds);
// The conversations a project row may list: all of them, unless a search that the project's
// name does not hold keeps only the matching ones.
QList<Conversation> projectConversations(const Project& project, const QString& search,
                                         const ConversationsByProject& conversations);
QList<Conversation> projectConversations(const Project& project, const QString& search,
                                         const ConversationsByProject& conversations,
                                         const Holds& holds);

QSet<QString> activeProjectIds(const QList<Mission>& missions);
QSet<QString> pendingProjectIds(const QList<Mission>& missions);
// The "Planifie" badge: scheduled, waiting and running missions.
int planifieBadge(const QList<Mission>& missions);

// The project the "Nouvelle conversation" quick action opens a conversation in.
std::optional<Project> newConversationTarget(const QList<Project>& projects,
                                             const QString& selectedProjectId);
// The project the Agent tab selects when it is chosen; nothing when the selection stays.
std::optional<QString> agentTabSelection(const QList<Project>& projects,
                                         const QString& selectedProjectId);

// The folder menu: where a click opened it, or the anchor below a row that the folder
// button opened it from (nothing without a recorded frame).
std::optional<QPointF> anchorBelowRow(const std::optional<QRectF>& rowFrame);
// The menu's offset from the sidebar's top-left corner (before its 8-point inset), kept
// inside a sidebar of that size.
QPointF menuOffset(const QSizeF& sidebar, const QPointF& anchor);

} // namespace SidebarLists
