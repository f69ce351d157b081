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
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        if (at + 1 < text.size()) starts.append(at + 1);
    return starts;
}

void TextLinesModel::setText(const QString& text, QList<qsizetype> lineStarts) {
    if (text.isEmpty() && m_text.isEmpty()) return;
    beginResetModel();
    m_text = text;
    m_lines = std::move(lineStarts);
    cut();
    endResetModel();
    emit textChanged();
}

void TextLinesModel::setColumns(int columns) {
    columns = std::max(columns, 8);
    if (columns == m_columns) return;
    beginResetModel();
    m_columns = columns;
    cut();
    endResetModel();
    emit columnsChanged();
}

// Reads the text through at(): a write access would copy the whole shared text.
void TextLinesModel::cut() {
    m_starts.clear();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        qsizetype end = i + 1 < m_lines.size() ? m_lines[i + 1] : m_text.size();
        // The break of a line belongs to its last piece.
        if (end > m_lines[i] && m_text.at(end - 1) == u'\n') --end;
        if (end > m_lines[i] && m_text.at(end - 1) == u'\r') --end;
        for (qsizetype at = m_lines[i];;) {
            m_starts.append(at);
            qsizetype next = at + m_columns;
            if (next >= end) break;
            // A character of two halves stays whole.
            if (m_text.at(next - 1).isHighSurrogate()) --next;
            at = next;
        }
    }
}

int TextLinesModel::rowOf(int offset) const {
    if (m_starts.isEmpty()) return 0;
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), qsizetype(offset));
    return int(std::max<qsizetype>(0, after - m_starts.cbegin() - 1));
}

QString TextLinesModel::textBetween(int from, int to) const {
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
