#pragma once

#include "store/FileNode.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// The rows the workspace panel shows: the loaded tree walked through the open folders, or,
/// under a filter, the matching files flat. Holds the tree, the open folders and the filter;
/// a new tree, folder or filter changes only the rows that differ, so the view keeps its place.
/// Owned by the panel's controller.
class WorkspaceTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace panel")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsDirectoryRole,
        SizeRole,
        DepthRole,
        IsExpandedRole,
        SizeLabelRole,
        IconRole,
        IsPageRole,
    };
    Q_ENUM(Role)

    struct Row {
        FileNode node;
        int depth = 0;
    };

    // A tree with what the panel works out from all of it, made where the tree was read (a
    // worker thread): every node by path, and the count label.
    struct Tree {
        QList<FileNode> nodes;
        QHash<QString, FileNode> byPath;
        QString countLabel;
    };
    static Tree prepared(QList<FileNode> nodes);

    explicit WorkspaceTreeModel(QObject* parent = nullptr);

    // The rows of `tree` under the open folders, or the files matching `filter` at depth 0.
    static QList<Row> visibleRows(const QList<FileNode>& tree, const QSet<QString>& expanded,
                                  const QString& filter);
    // "3 fichiers, 1 dossier"; empty for an empty tree.
    static QString countLabel(const QList<FileNode>& tree);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<FileNode>& tree() const { return m_tree.nodes; }
    [[nodiscard]] const QString& countLabel() const { return m_tree.countLabel; }
    [[nodiscard]] const QSet<QString>& expanded() const { return m_expanded; }
    [[nodiscard]] const QString& filter() const { return m_filter; }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    // Any node of the tree, shown or not.
    [[nodiscard]] std::optional<FileNode> node(const QString& path) const;

    void setTree(QList<FileNode> tree);
    // Hands back the tree it replaces, for the caller to free where it likes.
    Tree setTree(Tree tree);
    void setExpanded(QSet<QString> expanded);
    void setFilter(const QString& filter);

private:
    enum class Change {
        sameList,
        newList
    };
    // More inserted and removed rows than this make one reset when the filter changes.
    static constexpr qsizetype bulkChange = 100;

    void refresh(Change change = Change::sameList);
    static void indexNodes(const QList<FileNode>& nodes, QHash<QString, FileNode>& byPath);

    Tree m_tree;
    QSet<QString> m_expanded;
    QString m_filter;
    QList<Row> m_rows;
};
