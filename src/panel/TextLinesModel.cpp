#include "panel/TextLinesModel.h"

TextLinesModel::TextLinesModel(QObject* parent)
    : QAbstractListModel(parent) {}

void TextLinesModel::setText(const QString& text) {
    if (text.isEmpty() && m_text.isEmpty()) return;
    beginResetModel();
    m_text = text;
    m_starts.clear();
    if (!text.isEmpty()) {
        m_starts.append(0);
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            if (at + 1 < text.size()) m_starts.append(at + 1);
    }
    endResetModel();
}

int TextLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_starts.size());
}

QVariant TextLinesModel::data(const QModelIndex& index, int role) const {
    if (role != LineRole || !index.isValid() || index.row() >= m_starts.size()) return {};
    const qsizetype start = m_starts[index.row()];
    qsizetype end = index.row() + 1 < m_starts.size() ? m_starts[index.row() + 1] : m_text.size();
    if (end > start && m_text[end - 1] == u'\n') --end;
    if (end > start && m_text[end - 1] == u'\r') --end;
    return m_text.mid(start, end - start);
}

QHash<int, QByteArray> TextLinesModel::roleNames() const {
    return {{LineRole, "line"}};
}
