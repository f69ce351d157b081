#pragma once

#include <QList>
#include <QString>
#include <optional>

/// One entry of a workspace tree: a file, or a folder with its entries in tree order.
/// Identity: `path`, relative to the workspace root with "/" separators.
struct FileNode {
    QString name;
    QString path;
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QList<FileNode>> children;

    bool operator==(const FileNode&) const = default;
};

size_t qHash(const FileNode& node, size_t seed = 0);
