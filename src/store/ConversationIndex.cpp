/*
 * Writes and reads one index file per chat folder. The writer streams each digest's text out as it
 * comes, remembers where it went, and on commit adds the table of entries and a footer that
 * locates and hashes it. The reader works backwards: it maps the file, checks the footer, then
 * decodes the entries and hands out digests that point into the mapping. A failed check gives an
 * empty result, never a partial one.
 */
#include "store/ConversationIndex.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// The file: this mark, the digests' texts one after the other, the entries, then the footer
// (where the entries start, their length, their hash, and the mark again).
constexpr QByteArrayView indexMark("KORVUIX1");
constexpr qsizetype indexHashSize = 20;
// 44 bytes: the entries' start at 0, their length at 8, their hash at 16 and the mark at 36.
constexpr qsizetype indexFooterSize = 8 + 8 + indexHashSize + 8;
// Fixed so that a build with a newer Qt still encodes and decodes the entries the same way.
constexpr QDataStream::Version indexStreamVersion = QDataStream::Qt_6_0;

// Covers the entries alone; the texts are not hashed, since checking them would mean reading them
// all.
QByteArray indexHash(QByteArrayView entries) {
    return QCryptographicHash::hash(entries, QCryptographicHash::Sha1);
}

// The mapped file; unmapped with the last digest that reads it.
struct MappedIndex {
    QFile file;
    uchar* bytes = nullptr;
    qint64 size = 0;
    // Runs before the members are destroyed, so the file is still there to unmap.
    ~MappedIndex() {
        if (bytes) file.unmap(bytes);
    }
};

} // namespace

// A missing file keeps the default size of -1, which no existing file can have, so its stamp never
// equals that of a real one.
ConversationIndex::Stamp ConversationIndex::Stamp::of(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

QString ConversationIndex::fileName() {
    return QStringLiteral(".historique.index");
}

QHash<QString, ConversationIndex::Entry> ConversationIndex::read(const QString& chatFolder) {
    auto mapped = std::make_shared<MappedIndex>();
    mapped->file.setFileName(chatFolder + u'/' + fileName());
    if (!mapped->file.open(QIODevice::ReadOnly)) return {};
    mapped->size = mapped->file.size();
    // At least 52 bytes, the mark and the footer, or taking the footer below would reach outside
    // the mapping.
    if (mapped->size < indexMark.size() + indexFooterSize) return {};
    mapped->bytes = mapped->file.map(0, mapped->size);
    if (!mapped->bytes) return {};
    const QByteArrayView whole(reinterpret_cast<const char*>(mapped->bytes), mapped->size);
    const QByteArrayView footer = whole.last(indexFooterSize);
    if (!whole.startsWith(indexMark) || !footer.endsWith(indexMark)) return {};
    const qint64 entriesAt = qFromLittleEndian<qint64>(footer.data());
    const qint64 entriesLength = qFromLittleEndian<qint64>(footer.data() + 8);
    // The entries must fill exactly the space between texts and footer: in a file of 156 bytes the
    // footer starts at 112, so entries starting at 58 must be 54 long.
    if (entriesAt < indexMark.size() || entriesLength < 0 ||
        entriesAt + entriesLength != mapped->size - indexFooterSize)
        return {};
    const QByteArrayView entries = whole.sliced(entriesAt, entriesLength);
    if (indexHash(entries) != footer.sliced(16, indexHashSize)) return {};

    // Wraps the mapped bytes without copying them; the mapping outlives this array, as both are
    // local to this call.
    const QByteArray raw = QByteArray::fromRawData(entries.data(), entries.size());
    QDataStream in(raw);
    in.setVersion(indexStreamVersion);
    quint32 count = 0;
    in >> count;
    QHash<QString, Entry> read;
    // Each digest shares this pointer, so the mapping lasts beyond this call for as long as one of
    // them does.
    const std::shared_ptr<const void> keep = mapped;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString id;
        Entry entry;
        bool hasDigest = false;
        in >> id >> entry.stamp.size >> entry.stamp.modifiedMs >> entry.stamp.changedMs >>
            hasDigest;
        if (hasDigest) {
            QString preview;
            qint64 messages = 0;
            qint64 offset = 0;
            qint64 length = 0;
            QStringList odd;
            in >> preview >> messages >> offset >> length >> odd;
            // Inside the texts' part of the file. The texts themselves are not looked at: a
            // page touched here would stay resident, and the search reads them as they are.
            if (offset < indexMark.size() || length < 0 || offset + length > entriesAt ||
                messages < 1)
                return {};
            entry.digest = ConversationDigest::over(preview, messages, whole.sliced(offset, length),
                                                    odd, keep);
        }
        read.insert(id, entry);
    }
    // Leftover bytes, or an id that came twice and so left fewer entries than counted, also refuse
    // the whole index.
    if (in.status() != QDataStream::Ok || !in.atEnd() || read.size() != qsizetype(count)) return {};
    return read;
}

// A failure here leaves the writer closed: adding then does nothing and committing returns false,
// so the caller may go through the same steps either way.
ConversationIndex::Writer::Writer(const QString& chatFolder)
    : m_file(chatFolder + u'/' + fileName()) {
    // A folder that is gone is never made again for its index.
    if (!QFileInfo(chatFolder).isDir()) return;
    // It holds the messages' texts: the owner's alone, as the conversations are.
    m_open = m_file.open(QIODevice::WriteOnly) &&
             m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
             m_file.write(indexMark.data(), indexMark.size()) == indexMark.size();
    // Counts from the start of the file, mark included, so the first text has offset 8.
    m_position = indexMark.size();
}

// Ids must differ from one another, and a digest must count at least one message, or reading
// refuses the whole index; a conversation without messages is passed with a null digest.
void ConversationIndex::Writer::add(const QString& id, const Stamp& stamp,
                                    const ConversationDigest* digest) {
    if (!m_open) return;
    Written written{id, stamp};
    if (digest) {
        written.hasDigest = true;
        written.preview = digest->preview();
        written.count = digest->messageCount();
        written.odd = digest->odd();
        // Texts of 10 and 5 bytes get the offsets 8 and 18, and leave the position at 23.
        written.offset = m_position;
        written.length = digest->text().size();
        // After a short write the later offsets would be wrong, so the writer closes for good and
        // the commit gives up.
        if (m_file.write(digest->text().data(), digest->text().size()) != written.length) {
            m_open = false;
            return;
        }
        m_position += written.length;
    }
    m_written.append(std::move(written));
}

// To be called once, after the last conversation is added. The previous index stays in place until
// the final step puts the new file over it.
bool ConversationIndex::Writer::commit() {
    if (!m_open) {
        m_file.cancelWriting();
        return false;
    }
    QByteArray entries;
    {
        QDataStream out(&entries, QIODevice::WriteOnly);
        out.setVersion(indexStreamVersion);
        out << quint32(m_written.size());
        for (const Written& w : m_written) {
            // The order and types of these fields must match what the reader extracts; a change
            // here needs the same change there.
            out << w.id << w.stamp.size << w.stamp.modifiedMs << w.stamp.changedMs << w.hasDigest;
            if (w.hasDigest) out << w.preview << w.count << w.offset << w.length << w.odd;
        }
    }
    QByteArray footer(indexFooterSize, '\0');
    // No text follows any more, so the position is where the entries begin.
    qToLittleEndian<qint64>(m_position, footer.data());
    qToLittleEndian<qint64>(entries.size(), footer.data() + 8);
    footer.replace(16, indexHashSize, indexHash(entries));
    footer.replace(16 + indexHashSize, indexMark.size(), indexMark.toByteArray());
    if (m_file.write(entries) != entries.size() || m_file.write(footer) != footer.size()) {
        m_file.cancelWriting();
        return false;
    }
    return m_file.commit();
}
