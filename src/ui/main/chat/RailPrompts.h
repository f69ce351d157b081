#pragma once

#include "store/ChatMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

/// The rail's requests as rows (their id, text and bubble), changed by the fewest rows: a
/// request sent adds one row and a retried one goes alone, so the rail makes a tick only for
/// a new request and keeps the others with their state. Made and owned by the chat controller.
class RailPrompts : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat controller")

public:
    enum Role {
        PromptIdRole = Qt::UserRole + 1,
        ContentRole,
        BubbleRole
    };

    using QAbstractListModel::QAbstractListModel;

    /// Becomes `prompts`: the rows after the first that differs go, and the new ones come.
    void set(const QList<ChatMessage>& prompts);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QUuid id;
        QString content;
        QString bubble;
    };
    QList<Row> m_rows;
};
