#pragma once

#include "store/FileNode.h"

#include <QList>
#include <QString>

/// What one line of the workspace tree shows and offers: its size label, its icon, the two
/// requests it sends the agent and the entries of its context menu, decided from the node alone.
namespace FileNodeRow {

// Bytes below 1024 in " o", else whole kilobytes in " Ko"; no larger unit.
QString sizeLabel(qint64 size);
// The symbol of a file, from its extension alone.
QString iconFor(const QString& name);
// A name ending in ".html" or ".htm", any letter case.
bool isPage(const QString& name);
// Describe a media file; give the timeline of a video or audio file. The path goes in as is.
QString describeRequest(const QString& path);
QString timelineRequest(const QString& path);

// One entry of the context menu; a separator has an empty label.
struct MenuEntry {
    QString label;
    // newFile, newFolder, rename, reveal, delete, describe, timeline, openExternal, history
    QString action;
    bool destructive = false;

    bool operator==(const MenuEntry&) const = default;
};
QList<MenuEntry> menuEntries(const FileNode& node, bool canAsk, bool hasHistory);

} // namespace FileNodeRow
