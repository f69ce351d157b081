#include "ui/main/chat/RailPrompts.h"

#include "ui/main/chat/ThreadRail.h"

void RailPrompts::set(const QList<ChatMessage>& prompts) {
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
