#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/// The rows of another model taken `size` at a time: one row per page, with the position of
/// its first row and how many it holds. A view of thousands of rows builds the rows of the
/// pages in sight only, and keeps no more than a height for each of the others. Rows change
/// at the source's end.
class RowPages : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)

public:
    enum Role {
        FirstRole = Qt::UserRole + 1,
        RowsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    [[nodiscard]] int size() const { return m_size; }
    void setSize(int size);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void sizeChanged();

private:
    // Pages follow the source's rows: pages added or removed at the end, and the rows of the
    // pages whose count changed.
    void follow();
    [[nodiscard]] int rowsIn(int page, int sourceRows) const;

    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_size = 32;
    int m_rows = 0; // the source's rows the pages hold
};
