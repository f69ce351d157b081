#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

/// Tells when the shown part of a workspace changes on disk: an entry created, removed or
/// renamed in the root or in a folder shown open. One system watch a folder, never one a file;
/// never a folder reached through a link, nor one outside the workspace. A burst of changes (a
/// checkout of a thousand files) is told once, when it calms down, and at least once a second
/// while it lasts. Owned by the workspace panel's controller; main thread.
class WorkspaceWatch : public QObject {
    Q_OBJECT

public:
    // How long the disk stays quiet before a change is told, and the longest a change waits.
    static constexpr int quietMs = 150;
    static constexpr int longestMs = 1000;

    explicit WorkspaceWatch(QObject* parent = nullptr);

    // Watches the folders at `paths` (relative to `root`, "" the root itself) and no other;
    // an empty root watches nothing. Whether a folder is watched that was not: what it held
    // was read before, and may have changed since.
    bool watch(const QString& root, const QSet<QString>& paths);
    void stop();
    // A change is told after the quiet delay, as if one were seen: one that came while the tree
    // was being read, or in a folder not watched until now.
    void tellAgain();
    // The tree is read anew from now on: what was seen so far need not be told.
    void covered();
    // The folders watched, relative to the root.
    [[nodiscard]] QStringList folders() const;

signals:
    void changed();

private:
    void noticed();
    void tell();

    QFileSystemWatcher m_watcher;
    QString m_root;
    // The real location of the root, through any link.
    QString m_realRoot;
    QTimer m_quiet;
    QTimer m_longest;
};
