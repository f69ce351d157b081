/*
 * Serves a list of messages to Qt views, one role per displayed field. Each writer changes
 * m_messages together with the matching model notification, so attached views stay in step with
 * the rows.
 */
#include "engine/TranscriptModel.h"

#include <QVariantList>
#include <QVariantMap>

// A flat list: a valid parent is itself a message and has no children.
int TranscriptModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_messages.size());
}

namespace {

QVariantList toolsValue(const ChatMessage& message) {
    QVariantList cards;
    if (!message.tools) return cards;
    for (const ToolInvocation& card : *message.tools)
        cards.append(card.toJson().toVariantMap());
    return cards;
}

} // namespace

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_messages.size()) return {};
    const ChatMessage& message = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        return message.id.toString(QUuid::WithoutBraces);
    case RoleRole:
        return message.role;
    case Qt::DisplayRole:
    case ContentRole:
        return message.content;
    case ImagesRole:
        return message.images.value_or(QStringList());
    case ToolsRole:
        return toolsValue(message);
    case ElapsedRole:
        // An absent duration gives an invalid QVariant, which a view can tell from a real zero.
        return message.elapsed ? QVariant(*message.elapsed) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const {
    return {{IdRole, "messageId"},  {RoleRole, "role"},   {ContentRole, "content"},
            {ImagesRole, "images"}, {ToolsRole, "tools"}, {ElapsedRole, "elapsed"}};
}

void TranscriptModel::insertMessage(int row, const ChatMessage& message) {
    beginInsertRows({}, row, row);
    m_messages.insert(row, message);
    endInsertRows();
}

void TranscriptModel::updateMessage(int row, const ChatMessage& message) {
    // The row must already exist; this never appends.
    m_messages[row] = message;
    const QModelIndex changed = index(row);
    // No role list is given, which tells views that any role may have changed.
    emit dataChanged(changed, changed);
}

void TranscriptModel::removeMessages(int row, int count) {
    if (count <= 0) return;
    // Qt expects an inclusive last row: removing 2 rows from row 3 announces 3 to 4. A count of
    // zero would put the last row before the first, hence the early return.
    beginRemoveRows({}, row, row + count - 1);
    m_messages.remove(row, count);
    endRemoveRows();
}

void TranscriptModel::replaceAll(const QList<ChatMessage>& messages) {
    beginResetModel();
    m_messages = messages;
    endResetModel();
}
