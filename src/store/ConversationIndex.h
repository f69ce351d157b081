#pragma once

#include "store/ConversationDigest.h"

#include <QHash>
#include <QSaveFile>
#include <QString>
#include <memory>
#include <optional>

/// What the lists and the search need of a project's conversations, kept in a file beside them
/// so that a start reads again only the conversations that changed since it was written: for
/// each conversation file, its size and dates as they were, and its digest. The digests' texts
/// stay in the file, mapped, and are read where they lie when a search looks through them. A
/// file that cannot be read is no index: the history is read whole and the index made again.
/// The conversations' own files are never touched.
class ConversationIndex {
public:
    // What tells a conversation file's content changed without reading it.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;

        static Stamp of(const QString& path);
        bool operator==(const Stamp&) const = default;
    };
    // One conversation as indexed: no digest for one without messages.
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const ConversationDigest> digest;
    };

    // The index's name in a chat folder.
    static QString fileName();
    // The chat folder's index, its digests over the mapped file; empty when there is none or
    // it cannot be read.
    static QHash<QString, Entry> read(const QString& chatFolder);

    /// Writes a chat folder's index anew, one conversation after the other: each digest's text
    /// goes to the file as it is added, so that a history read whole never holds every text at
    /// once. Replaces the previous index once committed; nothing is left when not.
    class Writer {
    public:
        explicit Writer(const QString& chatFolder);
        [[nodiscard]] bool isOpen() const { return m_open; }
        void add(const QString& id, const Stamp& stamp, const ConversationDigest* digest);
        // Whether the index was written.
        bool commit();

    private:
        struct Written {
            QString id;
            Stamp stamp;
            bool hasDigest = false;
            QString preview;
            qint64 count = 0;
            qint64 offset = 0;
            qint64 length = 0;
            QStringList odd;
        };
        QSaveFile m_file;
        bool m_open = false;
        qint64 m_position = 0;
        QList<Written> m_written;
    };
};
