#pragma once

#include "core/TextCuts.h"

#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <vector>

/// Where the rows of a text start when each of its lines (ended by CR, LF or CRLF) is cut into
/// rows of at most `columns` characters, as TextCuts::RowStarts cuts them. The line starts are
/// found once for a text, two bytes a line, and shared by its rows for every width; a width adds
/// only the rows that go on with a line longer than it, four bytes each (a text under 4 G
/// units). A text of many short lines thus takes the same few bytes a line at any width, and
/// new rows for a new width cost next to nothing while the old ones are still shown. Safe to
/// make on any thread.
class TextRows {
public:
    using Lines = std::shared_ptr<const TextCuts::RowStarts>;

    TextRows() = default;
    /// The rows of `text` for `columns` characters (at least 8, at most 60,000), its line starts
    /// found here, or taken from `lines` when they were found before for the same text.
    TextRows(QStringView text, int columns, Lines lines = {});

    /// The line starts, to share with the rows of another width.
    [[nodiscard]] const Lines& lines() const { return m_lines; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] qsizetype size() const;
    [[nodiscard]] bool isEmpty() const { return size() == 0; }
    [[nodiscard]] qsizetype at(qsizetype row) const;
    /// The row that holds the unit at `offset` (the last row past the end, 0 when empty).
    [[nodiscard]] qsizetype rowOf(qsizetype offset) const;

private:
    // A line longer than a row: its number, the row of its first piece and where its further
    // pieces' starts begin in `m_more`.
    struct Long {
        quint32 line = 0;
        quint32 row = 0;
        quint32 more = 0;
    };
    [[nodiscard]] qsizetype pieces(std::size_t longLine) const;
    // The last long line whose first row is at or before `row`, or none.
    [[nodiscard]] std::vector<Long>::const_iterator longAtRow(qsizetype row) const;

    Lines m_lines;
    int m_columns = 0;
    std::vector<Long> m_long;
    // Where the second and further pieces of the long lines start, in order.
    std::vector<quint32> m_more;
};
