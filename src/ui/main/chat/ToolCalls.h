#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

/// The calls of one transcript item as rows of card values (ChatItemsModel::toolValue), changed
/// by the fewest rows: a new call adds its row, a call that ends changes its own, so a view of
/// the calls makes the card of a new call only and keeps the others. Also the number of calls
/// and the last one, for a folded run's header and its call in progress. Made and owned by the
/// transcript's items.
class ToolCalls : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript's items")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariantMap last READ last NOTIFY lastChanged)

public:
    enum Role {
        ToolRole = Qt::UserRole + 1,
    };

    using QAbstractListModel::QAbstractListModel;

    /// Becomes `values`: rows of the same call whose value changed are changed, the rows after
    /// the first of another call go and the new ones come.
    void set(const QList<QVariantMap>& values);

    [[nodiscard]] int count() const { return int(m_values.size()); }
    [[nodiscard]] QVariantMap last() const {
        return m_values.isEmpty() ? QVariantMap() : m_values.last();
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void lastChanged();

private:
    QList<QVariantMap> m_values;
};
