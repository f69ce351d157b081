#pragma once

#include "platform/HeldDirectory.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// Files written without waiting for the disk, each held open with its folder until a durable
/// point makes them durable: the files' data first, then their entries in their folders. Until
/// then a killed program keeps them (they are in the system's cache) but a power loss may not.
class DeferredSyncs {
public:
    DeferredSyncs() = default;
    DeferredSyncs(const DeferredSyncs&) = delete;
    DeferredSyncs& operator=(const DeferredSyncs&) = delete;
    // Whatever is still pending is made durable; a failure then has no one left to tell.
    ~DeferredSyncs();

    // Keeps `file` (written, not synced), with a descriptor of the folder that holds it, until
    // the next syncAll(). Past a few hundred held files they are synced at once, so that a long
    // run of writes never runs out of descriptors; a failure then waits for syncAll().
    void add(HeldDirectory::Fd file, int folder, const QString& path);
    // The paths written and not yet made durable, in the order they were written.
    [[nodiscard]] QStringList pending() const;
    // Makes every pending file durable and forgets it. Nothing when all reached the disk;
    // otherwise each failure with its file's path (a file that failed may have lost its data).
    [[nodiscard]] std::optional<QString> syncAll();

private:
    struct Entry {
        HeldDirectory::Fd file;
        HeldDirectory::Fd folder;
        int folderError = 0;
        QString path;
    };
    std::vector<Entry> m_entries;
    QStringList m_failures;
};
