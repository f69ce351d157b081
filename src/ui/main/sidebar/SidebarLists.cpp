/*
 * Works out what the sidebar shows from the projects, their conversations, the missions and the
 * search text, keeping no state between calls. Search text passes through one normalisation before
 * it is tested or compared, and a project counts as the plain chats' one by its name alone. Lists
 * that take a search come in two forms: the short one builds a `matches` test and hands it to the
 * one taking `holds`, which does the filtering. The last two functions place the folder menu and
 * are meant to be chained: an anchor first, then an offset bounded by the sidebar's size.
 */
#include "ui/main/sidebar/SidebarLists.h"

#include <algorithm>

namespace SidebarLists {

namespace {

// Narrows a window from both ends, then copies once: " \tab " gives start 2 and end 4, so "ab".
// Text made only of blanks stops the first loop at `end`, the second does not run, and the result
// is empty.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A conversation not read yet, or whose file could not be read, comes from a saved file, and
// only conversations holding messages are saved.
bool hasMessages(const Conversation& conversation) {
    // Only a conversation that is loaded, undamaged and still empty is left out; in the other
    // cases an empty list proves nothing.
    return !conversation.messagesLoaded || conversation.damaged || !conversation.messages.isEmpty();
}

// The sort is stable, so conversations with the same `modified` keep the order they came in. The
// comparison must stay strict: `>=` would break what the sort requires of it.
void newestFirst(QList<Conversation>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) {
        return a.modified > b.modified;
    });
}

} // namespace

bool isDiscussions(const Project& project) {
    return project.name.compare(QStringLiteral("Discussions"), Qt::CaseInsensitive) == 0;
}

QString normalisedQuery(const QString& search) {
    return trimSpacesAndTabs(search).toLower();
}

bool searchActive(const QString& search) {
    return !normalisedQuery(search).isEmpty();
}

// Returns a copy, so the result does not depend on the list staying alive. When several projects
// bear the name, the first in list order wins.
std::optional<Project> discussionsProject(const QList<Project>& projects) {
    const auto found = std::find_if(projects.begin(), projects.end(), isDiscussions);
    if (found == projects.end()) return std::nullopt;
    return *found;
}

// The result follows the entries, not the store: an entry whose project or conversation is gone is
// passed over, and an entry given twice yields its conversation twice.
QList<Conversation> pinnedConvs(const QStringList& entries,
                                const ConversationsByProject& conversations) {
    QList<Conversation> pinned;
    for (const QString& entry : entries) {
        // Split once, leaving out empty pieces: leading bars are skipped, later ones belong
        // to the conversation id.
        qsizetype start = 0;
        while (start < entry.size() && entry[start] == u'|')
            ++start;
        // "|p|c|d" gives start 1 and bar 2, hence project "p" and conversation "c|d". Without a
        // bar after the project, or with nothing behind it as in "p|", the entry is dropped.
        const qsizetype bar = entry.indexOf(u'|', start);
        if (bar < 0 || bar == entry.size() - 1) continue;
        const QString projectId = entry.mid(start, bar - start);
        const QString conversationId = entry.mid(bar + 1);
        // `value` gives an empty list for an unknown project, so the loop simply does not run.
        for (const Conversation& conversation : conversations.value(projectId)) {
            if (conversation.id == conversationId) {
                pinned.append(conversation);
                break;
            }
        }
    }
    return pinned;
}

QList<Conversation> discussionFolder(const QList<Project>& projects,
                                     const ConversationsByProject& conversations) {
    const std::optional<Project> discussions = discussionsProject(projects);
    if (!discussions) return {};
    QList<Conversation> folder;
    for (const Conversation& conversation : conversations.value(discussions->id))
        if (hasMessages(conversation)) folder.append(conversation);
    return folder;
}

QList<Conversation> recentConvs(const QList<Project>& projects,
                                const ConversationsByProject& conversations) {
    QList<Conversation> recent = discussionFolder(projects, conversations);
    newestFirst(recent);
    // `mid` stops at the end of a shorter list, so fewer than 5 conversations need no special
    // case.
    return recent.mid(0, 5);
}

QList<Conversation> resultatsConv(const QString& search,
                                  const ConversationsByProject& conversations) {
    const QString query = normalisedQuery(search);
    // Capturing `query` by reference is fine here because the test is only called before this
    // function returns.
    return resultatsConv(search, conversations,
                         [&](const Conversation& c) { return c.matches(query); });
}

QList<Conversation> resultatsConv(const QString& search,
                                  const ConversationsByProject& conversations, const Holds& holds) {
    // A blank search returns before `holds` is asked anything; an empty query must not count as
    // matching everything.
    if (!searchActive(search)) return {};
    QList<Conversation> found;
    // The map is walked by project id, so after the stable sort equal dates fall in project id
    // order, then in store order.
    for (const QList<Conversation>& list : conversations)
        for (const Conversation& conversation : list)
            if (holds(conversation)) found.append(conversation);
    newestFirst(found);
    return found;
}

QList<Project> filteredProjects(const QString& search, const QList<Project>& projects,
                                const ConversationsByProject& conversations) {
    const QString query = normalisedQuery(search);
    return filteredProjects(search, projects, conversations,
                            [&](const Conversation& c) { return c.matches(query); });
}

// Without a search, every project named "Discussions" is left out. With one, such a project is
// treated like the others and appears if its name or one of its conversations matches.
QList<Project> filteredProjects(const QString& search, const QList<Project>& projects,
                                const ConversationsByProject& conversations, const Holds& holds) {
    const QString query = normalisedQuery(search);
    QList<Project> kept;
    for (const Project& project : projects) {
        if (query.isEmpty()) {
            if (!isDiscussions(project)) kept.append(project);
            continue;
        }
        // A project with no entry in the map can still be kept by its name. The name is tested
        // first, so `holds` runs only when it does not match, and stops at the first conversation
        // that does.
        const auto list = conversations.constFind(project.id);
        if (project.name.toLower().contains(query) ||
            (list != conversations.cend() && std::any_of(list->cbegin(), list->cend(), holds)))
            kept.append(project);
    }
    return kept;
}

QList<Conversation> projectConversations(const Project& project, const QString& search,
                                         const ConversationsByProject& conversations) {
    const QString query = normalisedQuery(search);
    return projectConversations(project, search, conversations,
                                [&](const Conversation& c) { return c.matches(query); });
}

QList<Conversation> projectConversations(const Project& project, const QString& search,
                                         const ConversationsByProject& conversations,
                                         const Holds& holds) {
    const QList<Conversation> all = conversations.value(project.id);
    const QString query = normalisedQuery(search);
    // A name match keeps the whole list, so a project found by its name does not open on an empty
    // or partial one.
    if (query.isEmpty() || project.name.toLower().contains(query)) return all;
    QList<Conversation> kept;
    for (const Conversation& conversation : all)
        if (holds(conversation)) kept.append(conversation);
    return kept;
}

// A set, so a project with several running missions appears once.
QSet<QString> activeProjectIds(const QList<Mission>& missions) {
    QSet<QString> ids;
    for (const Mission& mission : missions)
        if (mission.status == Mission::Status::enCours) ids.insert(mission.projectId);
    return ids;
}

QSet<QString> pendingProjectIds(const QList<Mission>& missions) {
    QSet<QString> ids;
    for (const Mission& mission : missions)
        if (mission.isPending()) ids.insert(mission.projectId);
    return ids;
}

// Counts missions, not projects, and one meeting both conditions counts once.
int planifieBadge(const QList<Mission>& missions) {
    return int(std::count_if(missions.begin(), missions.end(), [](const Mission& mission) {
        return mission.isPending() || mission.status == Mission::Status::enCours;
    }));
}

// Tries the "Discussions" project, then the selected one, then the first of the list; nothing
// comes back only when there are no projects. An empty selection never matches, even a project
// whose id is empty.
std::optional<Project> newConversationTarget(const QList<Project>& projects,
                                             const QString& selectedProjectId) {
    if (std::optional<Project> discussions = discussionsProject(projects)) return discussions;
    for (const Project& project : projects)
        if (!selectedProjectId.isEmpty() && project.id == selectedProjectId) return project;
    if (projects.isEmpty()) return std::nullopt;
    return projects.first();
}

// Proposes a change only when the selection is a "Discussions" project, and then gives the first
// project that is not one. With an unknown or empty selection, or no other project, it returns
// nothing.
std::optional<QString> agentTabSelection(const QList<Project>& projects,
                                         const QString& selectedProjectId) {
    const auto selected = std::find_if(projects.begin(), projects.end(), [&](const Project& p) {
        return !selectedProjectId.isEmpty() && p.id == selectedProjectId;
    });
    if (selected == projects.end() || !isDiscussions(*selected)) return std::nullopt;
    for (const Project& project : projects)
        if (!isDiscussions(project)) return project.id;
    return std::nullopt;
}

std::optional<QPointF> anchorBelowRow(const std::optional<QRectF>& rowFrame) {
    if (!rowFrame) return std::nullopt;
    // A row ending at x 300 puts the anchor at 76; one ending at 200 would give -24, so 8 is used.
    return QPointF(std::max(rowFrame->right() - 224, 8.0), rowFrame->bottom() + 4);
}

QPointF menuOffset(const QSizeF& sidebar, const QPointF& anchor) {
    // The right-hand bound gives way to 8 in a narrow sidebar. At width 260 the bound is 28, so an
    // anchor at 76 (70 once shifted) ends at 28; at width 200 the bound would be -32 and becomes
    // 8.
    const qreal x = std::min(std::max(sidebar.width() - 232, 8.0), std::max(anchor.x() - 6, 8.0));
    const qreal y = std::min(std::max(sidebar.height() - 200, 8.0), anchor.y() + 6);
    return {x, y};
}

} // namespace SidebarLists
