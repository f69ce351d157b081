#pragma once

#include "store/ChatMessage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <utility>
#include <vector>

/// The rail's requests as rows (their id, text and bubble), changed by the fewest rows: a
/// request sent adds one row and a retried one goes alone, so the rail makes a tick only for
/// a new request and keeps the others with their state. Beside them, where the transcript has
/// laid out each request's row, which tells the request being read. Made and owned by the chat
/// controller.
class RailPrompts : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat controller")
    // Changes with the rows and with each place given or forgotten.
    Q_PROPERTY(int placesRevision READ placesRevision NOTIFY placesChanged)
    Q_PROPERTY(int count READ count NOTIFY placesChanged)

public:
    enum Role {
        PromptIdRole = Qt::UserRole + 1,
        ContentRole,
        BubbleRole
    };

    using QAbstractListModel::QAbstractListModel;

    /// Becomes `prompts`: the rows after the first that differs go, and the new ones come.
    void set(const QList<ChatMessage>& prompts);

    /// The row of the request `promptId` stands `top` pixels below the view's top.
    Q_INVOKABLE void place(const QString& promptId, double top);
    /// The row of the request `promptId` is no longer laid out.
    Q_INVOKABLE void forget(const QString& promptId);
    /// The index of the request being read from the places given (see ThreadRail::currentPrompt);
    /// a request before the first one laid out lies above the view. -1 under three requests.
    /// Found by halves among the requests laid out, which stand top to bottom in their order.
    Q_INVOKABLE int current(double readingLine, bool atBottom, int focusIdx) const;
    [[nodiscard]] int placesRevision() const { return m_placesRevision; }
    [[nodiscard]] int count() const { return int(m_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void placesChanged();

private:
    void placesMoved();
    // The requests laid out as (row, top), by row, made again from `m_tops` after the rows
    // changed.
    void sortPlaces() const;

    struct Row {
        QUuid id;
        QString content;
        QString bubble;
    };
    QList<Row> m_rows;
    // The rows laid out, by request: the transcript's rows come and go as it scrolls and as
    // conversations change, and the script engine does not keep a table that churns soundly.
    QHash<QUuid, double> m_tops;
    QHash<QUuid, int> m_rowOf;
    mutable std::vector<std::pair<int, double>> m_placed;
    mutable bool m_placedStale = false;
    int m_placesRevision = 0;
};
