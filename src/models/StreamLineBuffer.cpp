/*
 * Collects network bytes and cuts them into lines without copying each line out. New bytes go in
 * at the tail through reserveTail(), while nextLine() only moves the offset; compact() reclaims
 * the consumed front before room is made.
 */
#include "models/StreamLineBuffer.h"

#include <QIODevice>
#include <cstring>

void StreamLineBuffer::compact() {
    const qsizetype pending = pendingSize();
    // With 11 bytes and an offset of 5, the 6 pending ones move onto a range they overlap, hence
    // memmove. m_scanned counts from m_offset, so it stays right after the move.
    if (m_offset > 0 && (pending == 0 || m_offset >= m_data.size() / 2)) {
        if (pending > 0) std::memmove(m_data.data(), m_data.constData() + m_offset, pending);
        m_data.truncate(pending);
        m_offset = 0;
    }
}

void StreamLineBuffer::expect(qsizetype incoming) {
    compact();
    if (m_data.size() + incoming > m_data.capacity()) m_data.reserve(m_data.size() + incoming);
}

char* StreamLineBuffer::reserveTail(qsizetype incoming) {
    compact();
    const qsizetype size = m_data.size();
    // Doubling keeps a line that arrives in many small reads linear in its length.
    if (size + incoming > m_data.capacity())
        m_data.reserve(std::max(size + incoming, 2 * m_data.capacity()));
    m_data.resize(size + incoming);
    return m_data.data() + size;
}

bool StreamLineBuffer::fill(QIODevice* device) {
    const qint64 available = device->bytesAvailable();
    if (available <= 0) return true;
    char* into = reserveTail(available);
    const qint64 read = device->read(into, available);
    // Cuts the tail that was reserved but not filled: 100 available and 60 read removes 40; a
    // failed read removes all 100.
    m_data.truncate(m_data.size() - available + std::max<qint64>(read, 0));
    return read >= 0;
}

void StreamLineBuffer::append(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    std::memcpy(reserveTail(bytes.size()), bytes.data(), bytes.size());
}

std::optional<QByteArrayView> StreamLineBuffer::nextLine() {
    const char* start = m_data.constData() + m_offset;
    const qsizetype pending = pendingSize();
    const void* found = std::memchr(start + m_scanned, '\n', pending - m_scanned);
    if (!found) {
        m_scanned = pending;
        return std::nullopt;
    }
    // For "ab\r\n" the length is 3, so the offset moves by 4, and the view loses its "\r"
    // afterwards.
    const qsizetype length = static_cast<const char*>(found) - start;
    m_offset += length + 1;
    m_scanned = 0;
    QByteArrayView line(start, length);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

QByteArrayView StreamLineBuffer::rest() const {
    QByteArrayView tail(m_data.constData() + m_offset, pendingSize());
    if (tail.endsWith('\r')) tail.chop(1);
    return tail;
}
