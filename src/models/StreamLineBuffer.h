#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class QIODevice;

/// The bytes of a line-delimited reply between network reads, handed out line by line.
///
/// Complete lines are read in place, behind a read offset: the unread rest is never copied
/// again on the next read, and the search for the next line break resumes where the previous
/// one stopped, so a very long line costs time in proportion to its length. A view returned by
/// nextLine() stays valid until the next fill().
class StreamLineBuffer {
public:
    /// Appends everything the device has ready, in one read. False when the device failed.
    bool fill(QIODevice* device);
    /// Appends bytes already at hand.
    void append(QByteArrayView bytes);
    /// Makes room at once for `incoming` bytes announced to come, so that a long line known in
    /// advance is received without growing the buffer step by step.
    void expect(qsizetype incoming);
    /// The next complete line, without its "\n" or "\r\n"; nothing until one has arrived.
    [[nodiscard]] std::optional<QByteArrayView> nextLine();
    /// The unterminated rest (the last line of a body that ends without a line break).
    [[nodiscard]] QByteArrayView rest() const;
    /// Bytes received and not yet handed out as a complete line.
    [[nodiscard]] qsizetype pendingSize() const { return m_data.size() - m_offset; }

private:
    // Drops what has been handed out when that is at least half the buffer (so each byte is
    // moved at most a bounded number of times).
    void compact();
    // Makes room for `incoming` more bytes.
    char* reserveTail(qsizetype incoming);

    QByteArray m_data;
    qsizetype m_offset = 0;  // start of the first line not yet handed out
    qsizetype m_scanned = 0; // bytes from m_offset known to hold no line break
};
