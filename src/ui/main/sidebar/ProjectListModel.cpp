/*
 * Keeps the project rows in step with the list handed in, using single removals, inserts, moves
 * and updates, so that views keep the rows that stay. Beside the rows it holds a cache of
 * conversation lists by project id, made when conversations() or the matching role is first read.
 * A list lives until its project leaves the rows. Updating the projects does not refill these
 * lists; refreshConversations() does.
 */
#include "ui/main/sidebar/ProjectListModel.h"

#include "ui/controls/Theme.h"
#include "ui/main/sidebar/ConversationListModel.h"

#include <algorithm>

ProjectListModel::ProjectListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void ProjectListModel::setProjects(const QList<Project>& projects, const QSet<QString>& active,
                                   const QSet<QString>& pending) {
    const int before = count();
    QList<Row> wanted;
    QSet<QString> kept;
    for (const Project& project : projects) {
        const std::optional<QColor> tint = Theme::couleurDossier(project.couleur);
        wanted.append({project.id, project.name, tint.value_or(QColor(Qt::transparent)),
                       tint.has_value(), active.contains(project.id), pending.contains(project.id),
                       project.recordUnreadable});
        kept.insert(project.id);
    }
    // From the end, so the indexes still to be visited stay valid.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (kept.contains(m_rows[i].projectId)) continue;
        beginRemoveRows({}, int(i), int(i));
        // Taken out whole, since its id is needed after the removal to find the conversation list.
        const Row gone = m_rows.takeAt(i);
        endRemoveRows();
        // Leaves the cache at once but is deleted later, from the event loop, so code still using
        // the list during this call does not lose it. A project that comes back gets a new list.
        if (ConversationListModel* list = m_conversations.take(gone.projectId)) list->deleteLater();
    }
    // Rows before i are already final, so a match is found at i or further down, and a move goes
    // only upwards.
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const Row& row = wanted[i];
        qsizetype at = -1;
        for (qsizetype j = i; j < m_rows.size(); ++j) {
            if (m_rows[j].projectId == row.projectId) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, row);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            m_rows.move(at, i);
            endMoveRows();
        }
        // Conversations are not part of Row, so a change in them sends nothing here; their own
        // model tells its views.
        if (!(m_rows[i] == row)) {
            m_rows[i] = row;
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (count() != before) emit countChanged();
}

ConversationListModel* ProjectListModel::conversations(const QString& projectId) const {
    if (ConversationListModel* made = m_conversations.value(projectId)) return made;
    const bool listed = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                    [&](const Row& row) { return row.projectId == projectId; });
    if (!listed) return nullptr;
    // The parent must not be const, hence the cast; as a child, the list is also deleted with this
    // model.
    auto* list = new ConversationListModel(const_cast<ProjectListModel*>(this));
    // Stored before it is filled, so a filler that asks for the same project gets this list and
    // not a second one.
    m_conversations.insert(projectId, list);
    // With no filler set, the list stays empty until one is set and refreshConversations() runs.
    if (m_filler) m_filler(projectId, *list);
    return list;
}

void ProjectListModel::refreshConversations() {
    if (!m_filler) return;
    // The filler must not make or drop lists here: the loop is walking the hash that holds them.
    for (auto made = m_conversations.cbegin(); made != m_conversations.cend(); ++made)
        m_filler(made.key(), *made.value());
}

int ProjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case ProjectIdRole:
        return row.projectId;
    case NameRole:
        return row.name;
    case TintRole:
        return row.tint;
    case HasTintRole:
        return row.hasTint;
    case AgentActiveRole:
        return row.agentActive;
    case AgentPendingRole:
        return row.agentPending;
    case ConversationsRole:
        // Reading this role may make and fill the list, so going through it for every row undoes
        // the saving of making lists on demand.
        return QVariant::fromValue(conversations(row.projectId));
    case RecordUnreadableRole:
        return row.recordUnreadable;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {{ProjectIdRole, "projectId"},
            {NameRole, "name"},
            {TintRole, "tint"},
            {HasTintRole, "hasTint"},
            {AgentActiveRole, "agentActive"},
            {AgentPendingRole, "agentPending"},
            {ConversationsRole, "conversations"},
            {RecordUnreadableRole, "recordUnreadable"}};
}
