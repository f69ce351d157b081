/*
 * Maps rows to text positions and back while storing only what the line starts don't already tell.
 * m_lines holds those starts, and m_more the further pieces of lines longer than the columns. Each
 * m_long entry ties such a line to its first row and its first place in m_more. Lookups find the
 * last long line at or before the target, then count on, since every other line takes one row.
 */
#include "core/TextRows.h"

#include <algorithm>

// Starts passed in must belong to this same text, because long lines are numbered by a fresh walk
// over it.
TextRows::TextRows(QStringView text, int columns, Lines lines)
    : m_lines(lines ? std::move(lines)
                    : std::make_shared<const TextCuts::RowStarts>(TextCuts::RowStarts::lines(text)))
    , m_columns(std::clamp(columns, 8, 60000)) {
    quint32 line = 0;
    for (qsizetype at = 0; at < text.size(); ++line) {
        const qsizetype end = TextCuts::lineEnd(text, at);
        if (end - at > m_columns) {
            // Added before its own pieces, so m_more.size() counts earlier lines only. At 10
            // columns, lines of 25, 5 and 12 units give {0, 0, 0} and {2, 4, 2}.
            m_long.push_back({line, quint32(line + m_more.size()), quint32(m_more.size())});
            for (qsizetype piece = TextCuts::pieceEnd(text, at, m_columns, end); piece < end;
                 piece = TextCuts::pieceEnd(text, piece, m_columns, end))
                m_more.push_back(quint32(piece));
        }
        at = TextCuts::breakEnd(text, end);
    }
}

qsizetype TextRows::size() const {
    return m_lines ? m_lines->size() + qsizetype(m_more.size()) : 0;
}

qsizetype TextRows::pieces(std::size_t longLine) const {
    // The + 1 is the line's first piece, whose start is in m_lines.
    const std::size_t next =
        longLine + 1 < m_long.size() ? m_long[longLine + 1].more : m_more.size();
    return qsizetype(next - m_long[longLine].more) + 1;
}

std::vector<TextRows::Long>::const_iterator TextRows::longAtRow(qsizetype row) const {
    const auto after = std::upper_bound(m_long.cbegin(), m_long.cend(), row,
                                        [](qsizetype r, const Long& l) { return r < l.row; });
    return after == m_long.cbegin() ? m_long.cend() : after - 1;
}

qsizetype TextRows::at(qsizetype row) const {
    const auto found = longAtRow(row);
    if (found == m_long.cend()) return m_lines->at(row);
    const qsizetype piece = row - found->row;
    const qsizetype count = pieces(std::size_t(found - m_long.cbegin()));
    if (piece == 0) return m_lines->at(found->line);
    if (piece < count) return m_more[found->more + std::size_t(piece) - 1];
    // A line after the long one, before the next.
    return m_lines->at(found->line + piece - count + 1);
}

qsizetype TextRows::rowOf(qsizetype offset) const {
    if (isEmpty()) return 0;
    const qsizetype line = m_lines->rowOf(offset);
    const auto after = std::upper_bound(m_long.cbegin(), m_long.cend(), line,
                                        [](qsizetype l, const Long& x) { return l < x.line; });
    if (after == m_long.cbegin()) return line;
    const auto found = after - 1;
    const qsizetype count = pieces(std::size_t(found - m_long.cbegin()));
    if (found->line != line) return found->row + count + (line - found->line - 1);
    // Within the long line: the last of its pieces that starts at or before the offset.
    const auto first = m_more.cbegin() + found->more;
    // Offset 15 in the 25-unit line passes only the stored start 10, which gives piece 1.
    const auto piece =
        std::upper_bound(first, first + (count - 1), offset,
                         [](qsizetype o, quint32 start) { return o < qsizetype(start); });
    return found->row + (piece - first);
}
