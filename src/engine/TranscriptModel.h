#pragma once

#include "store/ChatMessage.h"

#include <QAbstractListModel>
#include <QList>

/// The transcript as the views show it: one row per message of the engine's conversation,
/// oldest first. The engine is its only writer and changes it row by row (insert, update,
/// remove), so a streamed answer refreshes one row; only binding to another conversation
/// replaces every row.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RoleRole,
        ContentRole,
        ImagesRole,
        ToolsRole,
        ElapsedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<ChatMessage>& messages() const { return m_messages; }

    void insertMessage(int row, const ChatMessage& message);
    void updateMessage(int row, const ChatMessage& message);
    void removeMessages(int row, int count);
    void replaceAll(const QList<ChatMessage>& messages);

private:
    QList<ChatMessage> m_messages;
};
