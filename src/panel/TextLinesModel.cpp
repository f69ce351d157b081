/*
 * Serves a large text as list rows of bounded width, for a view that shows one row at a time. The
 * text is kept whole; m_lines holds the offset where each line starts, and m_starts the offset of
 * each row once long lines are cut at m_columns. A new text or width recomputes the rows inside a
 * model reset, and data cuts a row's string out of the text only when asked.
 */
#include "panel/TextLinesModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

TextLinesModel::TextLinesModel(QObject* parent)
    : QAbstractListModel(parent) {}

void TextLinesModel::setText(const QString& text) {
    setText(text, lineStarts(text));
}

QList<qsizetype> TextLinesModel::lineStarts(const QString& text) {
    QList<qsizetype> starts;
    if (text.isEmpty()) return starts;
    starts.append(0);
    // A break at the very end opens no further line: "ab\ncd\n" gives the starts 0 and 3.
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        if (at + 1 < text.size()) starts.append(at + 1);
    return starts;
}

void TextLinesModel::setText(const QString& text, QList<qsizetype> lineStarts) {
    // Cut before lineStarts is moved away, and at the current width, so the overload below takes
    // the rows as they are.
    QList<qsizetype> rows = rowStarts(text, lineStarts, m_columns);
    setText(text, std::move(lineStarts), std::move(rows), m_columns);
}

void TextLinesModel::setText(const QString& text, QList<qsizetype> lineStarts,
                             QList<qsizetype> rows, int columns) {
    if (text.isEmpty() && m_text.isEmpty()) return;
    beginResetModel();
    m_text = text;
    m_lines = std::move(lineStarts);
    // Rows cut for another width, as when it changed since they were computed, are thrown away and
    // cut again.
    if (columns == m_columns)
        m_starts = std::move(rows);
    else
        cut();
    endResetModel();
    emit textChanged();
}

void TextLinesModel::setColumns(int columns) {
    // The floor also keeps rowStarts moving: at a width of 1, stepping back from a split character
    // would return to the same offset forever.
    columns = std::max(columns, 8);
    if (columns == m_columns) return;
    beginResetModel();
    m_columns = columns;
    cut();
    endResetModel();
    emit columnsChanged();
}

void TextLinesModel::cut() {
    m_starts = rowStarts(m_text, m_lines, m_columns);
}

// Reads the text through at(): a write access would copy the whole shared text.
QList<qsizetype> TextLinesModel::rowStarts(const QString& text, const QList<qsizetype>& lines,
                                           int columns) {
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qsizetype end = i + 1 < lines.size() ? lines[i + 1] : text.size();
        // The break of a line belongs to its last piece.
        if (end > lines[i] && text.at(end - 1) == u'\n') --end;
        if (end > lines[i] && text.at(end - 1) == u'\r') --end;
        // An empty line still gets one row. With 8 columns, a line of 20 characters from offset 0
        // gives rows at 0, 8 and 16, and one of exactly 8 gives a single row.
        for (qsizetype at = lines[i];;) {
            starts.append(at);
            qsizetype next = at + columns;
            if (next >= end) break;
            // A character of two halves stays whole.
            if (text.at(next - 1).isHighSurrogate()) --next;
            at = next;
        }
    }
    return starts;
}

int TextLinesModel::rowOf(int offset) const {
    if (m_starts.isEmpty()) return 0;
    // Finds the first row that starts after the offset, then steps back one: with rows at 0, 8 and
    // 16, offset 8 gives row 1. A negative offset gives row 0, one past the end the last row.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), qsizetype(offset));
    return int(std::max<qsizetype>(0, after - m_starts.cbegin() - 1));
}

QString TextLinesModel::textBetween(int from, int to) const {
    // The ends may come in either order, as in a selection dragged backwards, and are held within
    // the text.
    const qsizetype start = std::clamp<qsizetype>(std::min(from, to), 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(std::max(from, to), 0, m_text.size());
    return m_text.mid(start, end - start);
}

void TextLinesModel::copy(int from, int to) const {
    const QString text = textBetween(from, to);
    if (text.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

int TextLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_starts.size());
}

QVariant TextLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_starts.size()) return {};
    const qsizetype start = m_starts[index.row()];
    if (role == StartRole) return int(start);
    if (role != LineRole) return {};
    qsizetype end = index.row() + 1 < m_starts.size() ? m_starts[index.row() + 1] : m_text.size();
    if (end > start && m_text[end - 1] == u'\n') --end;
    if (end > start && m_text[end - 1] == u'\r') --end;
    return m_text.mid(start, end - start);
}

QHash<int, QByteArray> TextLinesModel::roleNames() const {
    return {{LineRole, "line"}, {StartRole, "start"}};
}
