#include "panel/WorkspaceTreeModel.h"

#include "core/PathText.h"
#include "panel/FileNodeRow.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Spaces and tabs only: a line break typed into the filter is part of the query.
QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

WorkspaceTreeModel::WorkspaceTreeModel(QObject* parent)
    : QAbstractListModel(parent) {}

QList<WorkspaceTreeModel::Row> WorkspaceTreeModel::visibleRows(const QList<FileNode>& tree,
                                                               const QSet<QString>& expanded,
                                                               const QString& filter) {
    const QString query = trimBlanks(filter).toLower();
    QList<Row> rows;
    const std::function<void(const QList<FileNode>&, int)> walk = [&](const QList<FileNode>& nodes,
                                                                      int depth) {
        for (const FileNode& node : nodes) {
            if (query.isEmpty()) {
                rows.append({node, depth});
                if (node.isDirectory && node.children && expanded.contains(node.path))
                    walk(*node.children, depth + 1);
            } else if (node.isDirectory) {
                if (node.children) walk(*node.children, 0);
            } else if (node.path.toLower().contains(query)) {
                rows.append({node, 0});
            }
        }
    };
    walk(tree, 0);
    return rows;
}

QString WorkspaceTreeModel::countLabel(const QList<FileNode>& tree) {
    int files = 0;
    int folders = 0;
    const std::function<void(const QList<FileNode>&)> count = [&](const QList<FileNode>& nodes) {
        for (const FileNode& node : nodes) {
            if (node.isDirectory) {
                ++folders;
                if (node.children) count(*node.children);
            } else {
                ++files;
            }
        }
    };
    count(tree);
    if (files == 0 && folders == 0) return {};
    QString label = QString::number(files) + QStringLiteral(" fichier");
    if (files > 1) label += u's';
    if (folders >= 1) {
        label += QStringLiteral(", ") + QString::number(folders) + QStringLiteral(" dossier");
        if (folders != 1) label += u's';
    }
    return label;
}

int WorkspaceTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkspaceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case NameRole:
        // A line feed would cut the row; bytes that are not UTF-8 show as such.
        return PathText::shown(row.node.name);
    case PathRole:
        return row.node.path;
    case IsDirectoryRole:
        return row.node.isDirectory;
    case SizeRole:
        return row.node.size;
    case DepthRole:
        return row.depth;
    case IsExpandedRole:
        return row.node.isDirectory && m_expanded.contains(row.node.path);
    case SizeLabelRole:
        return FileNodeRow::sizeLabel(row.node.size);
    case IconRole:
        return FileNodeRow::iconFor(row.node.name);
    case IsPageRole:
        return FileNodeRow::isPage(row.node.name);
    }
    return {};
}

QHash<int, QByteArray> WorkspaceTreeModel::roleNames() const {
    return {{NameRole, "name"},           {PathRole, "path"},   {IsDirectoryRole, "isDirectory"},
            {SizeRole, "size"},           {DepthRole, "depth"}, {IsExpandedRole, "isExpanded"},
            {SizeLabelRole, "sizeLabel"}, {IconRole, "icon"},   {IsPageRole, "isPage"}};
}

std::optional<FileNode> WorkspaceTreeModel::node(const QString& path) const {
    const auto found = m_tree.byPath.constFind(path);
    if (found == m_tree.byPath.constEnd()) return std::nullopt;
    return *found;
}

void WorkspaceTreeModel::indexNodes(const QList<FileNode>& nodes,
                                    QHash<QString, FileNode>& byPath) {
    for (const FileNode& node : nodes) {
        FileNode flat = node;
        flat.children.reset();
        byPath.insert(node.path, flat);
        if (node.children) indexNodes(*node.children, byPath);
    }
}

WorkspaceTreeModel::Tree WorkspaceTreeModel::prepared(QList<FileNode> nodes) {
    Tree tree;
    tree.nodes = std::move(nodes);
    indexNodes(tree.nodes, tree.byPath);
    tree.countLabel = countLabel(tree.nodes);
    return tree;
}

void WorkspaceTreeModel::setTree(QList<FileNode> tree) {
    setTree(prepared(std::move(tree)));
}

WorkspaceTreeModel::Tree WorkspaceTreeModel::setTree(Tree tree) {
    Tree previous = std::exchange(m_tree, std::move(tree));
    refresh();
    return previous;
}

void WorkspaceTreeModel::setExpanded(QSet<QString> expanded) {
    if (m_expanded == expanded) return;
    m_expanded = std::move(expanded);
    refresh();
}

void WorkspaceTreeModel::setFilter(const QString& filter) {
    if (m_filter == filter) return;
    m_filter = filter;
    refresh(Change::newList);
}

// Brings the rows to the new list by removing, inserting and updating rows in place: the
// lists keep the tree's order, so a row whose path comes back further down marks the rows
// before it as gone.
void WorkspaceTreeModel::refresh(Change change) {
    const QList<Row> next = visibleRows(m_tree.nodes, m_expanded, m_filter);
    QSet<QString> wanted;
    for (const Row& row : next)
        wanted.insert(row.node.path);
    QSet<QString> shown;
    qsizetype changes = 0;
    for (const Row& row : std::as_const(m_rows)) {
        shown.insert(row.node.path);
        if (!wanted.contains(row.node.path)) ++changes;
    }
    for (const Row& row : next)
        if (!shown.contains(row.node.path)) ++changes;
    // A new filter makes another list: over a large workspace, thousands of rows changed one at
    // a time, each moving all the rows after it. The tree's own changes stay row by row, so
    // that the view keeps its place.
    if (change == Change::newList && changes > bulkChange) {
        beginResetModel();
        m_rows = next;
        endResetModel();
        return;
    }
    qsizetype i = 0;
    for (; i < next.size(); ++i) {
        const Row& row = next[i];
        if (i < m_rows.size() && m_rows[i].node.path != row.node.path) {
            // Drop the shown rows that are no longer wanted, or that come back further down.
            qsizetype match = -1;
            for (qsizetype j = i; shown.contains(row.node.path) && j < m_rows.size(); ++j) {
                if (m_rows[j].node.path == row.node.path) {
                    match = j;
                    break;
                }
            }
            qsizetype end = i;
            if (match > i) {
                end = match;
            } else {
                while (end < m_rows.size() && !wanted.contains(m_rows[end].node.path))
                    ++end;
            }
            if (end > i) {
                beginRemoveRows({}, int(i), int(end - 1));
                m_rows.remove(i, end - i);
                endRemoveRows();
            }
        }
        if (i < m_rows.size() && m_rows[i].node.path == row.node.path) {
            const bool changed = !(m_rows[i].node == row.node) || m_rows[i].depth != row.depth;
            if (changed) m_rows[i] = row;
            // A folder's open state lives outside the row: its view hears of it each time.
            if (changed || row.node.isDirectory)
                emit dataChanged(createIndex(int(i), 0), createIndex(int(i), 0));
            continue;
        }
        // New rows that follow one another (a folder opened) come in together.
        qsizetype end = i + 1;
        while (end < next.size() && !shown.contains(next[end].node.path))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        m_rows.insert(i, end - i, Row{});
        std::copy(next.begin() + i, next.begin() + end, m_rows.begin() + i);
        endInsertRows();
        i = end - 1;
    }
    if (i < m_rows.size()) {
        beginRemoveRows({}, int(i), int(m_rows.size() - 1));
        m_rows.remove(i, m_rows.size() - i);
        endRemoveRows();
    }
}
