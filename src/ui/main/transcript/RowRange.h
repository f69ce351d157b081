#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/// At most `size` rows of another model from its row `first` on, as rows of their own: the
/// rows of one page of `RowPages`. Rows change at the source's end; a change elsewhere in the
/// range is given again as changed rows.
class RowRange : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY firstChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    [[nodiscard]] int first() const { return m_first; }
    void setFirst(int first);
    [[nodiscard]] int size() const { return m_size; }
    void setSize(int size);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void firstChanged();
    void sizeChanged();

private:
    // Rows added or removed at the end to hold what the source now has in the range; the rows
    // from `changedFrom` (a source row) on are given again.
    void follow(int changedFrom);
    void reset();
    [[nodiscard]] int wanted() const;

    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_first = 0;
    int m_size = 32;
    int m_count = 0;
};
