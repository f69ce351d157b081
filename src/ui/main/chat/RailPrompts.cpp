#include "ui/main/chat/RailPrompts.h"

#include "ui/main/chat/ThreadRail.h"

#include <QtNumeric>

void RailPrompts::set(const QList<ChatMessage>& prompts) {
    const qsizetype before = m_rows.size();
    qsizetype same = 0;
    while (same < m_rows.size() && same < prompts.size() && m_rows[same].id == prompts[same].id &&
           m_rows[same].content == prompts[same].content)
        ++same;
    if (same < m_rows.size()) {
        beginRemoveRows({}, int(same), int(m_rows.size() - 1));
        m_rows.resize(same);
        endRemoveRows();
    }
    if (same < prompts.size()) {
        beginInsertRows({}, int(same), int(prompts.size() - 1));
        for (qsizetype i = same; i < prompts.size(); ++i)
            m_rows.append(
                Row{prompts[i].id, prompts[i].content, ThreadRail::bubbleText(prompts[i].content)});
        endInsertRows();
    }
    if (same < before || same < prompts.size()) placesMoved();
}

void RailPrompts::place(const QString& promptId, double top) {
    const QUuid id(promptId);
    const auto found = m_tops.constFind(id);
    if (found != m_tops.cend() && *found == top) return;
    m_tops.insert(id, top);
    placesMoved();
}

void RailPrompts::forget(const QString& promptId) {
    if (m_tops.remove(QUuid(promptId))) placesMoved();
}

int RailPrompts::current(double readingLine, bool atBottom, int focusIdx) const {
    if (m_rows.size() < 3) return -1;
    QList<std::optional<double>> positions;
    positions.reserve(m_rows.size());
    qsizetype first = -1;
    for (const Row& row : m_rows) {
        const auto found = m_tops.constFind(row.id);
        if (found != m_tops.cend() && first < 0) first = positions.size();
        positions.append(found != m_tops.cend() ? std::optional(*found) : std::nullopt);
    }
    // Rows are made only around the view, one run of them: a request before the first one
    // made lies above the view, so above the reading line.
    for (qsizetype i = 0; i < first; ++i)
        positions[i] = -qInf();
    return ThreadRail::currentPrompt(positions, readingLine, atBottom, focusIdx);
}

void RailPrompts::placesMoved() {
    ++m_placesRevision;
    emit placesChanged();
}

int RailPrompts::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RailPrompts::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case PromptIdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case ContentRole:
        return row.content;
    case BubbleRole:
        return row.bubble;
    default:
        return {};
    }
}

QHash<int, QByteArray> RailPrompts::roleNames() const {
    return {{PromptIdRole, "promptId"}, {ContentRole, "content"}, {BubbleRole, "bubble"}};
}
