/*
 * Groups a source model's rows into pages of a fixed size and reports only each page's position
 * and count, worked out from m_rows and m_size. Each structural signal of the source leads to
 * `follow`, which compares the old row count with the new one and tells views the difference.
 */
#include "ui/main/transcript/RowPages.h"

#include <algorithm>

void RowPages::setSource(QAbstractItemModel* source) {
    if (source == m_source) return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (source) {
        const auto follow = [this] { this->follow(); };
        m_connections = {
            connect(source, &QAbstractItemModel::rowsInserted, this, follow),
            connect(source, &QAbstractItemModel::rowsRemoved, this, follow),
            connect(source, &QAbstractItemModel::modelReset, this, follow),
            connect(source, &QAbstractItemModel::layoutChanged, this, follow),
        };
    }
    // No reset is needed: a page holds no source data, so a new source with as many rows changes
    // nothing here.
    follow();
    emit sourceChanged();
}

void RowPages::setSize(int size) {
    // The size is a divisor in the page count, so it stays at least 1.
    size = std::max(1, size);
    if (size == m_size) return;
    beginResetModel();
    m_size = size;
    m_rows = m_source ? m_source->rowCount() : 0;
    endResetModel();
    emit sizeChanged();
}

int RowPages::rowsIn(int page, int sourceRows) const {
    // 70 rows in pages of 32 give 32, 32 and 6; a page past the end gives 0.
    return std::clamp(sourceRows - page * m_size, 0, m_size);
}

void RowPages::follow() {
    const int rows = m_source ? m_source->rowCount() : 0;
    const int before = rowCount();
    const int after = (rows + m_size - 1) / m_size;
    const int oldRows = m_rows;
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        // `rowCount` is worked out from m_rows, so it may change only between the begin and end
        // calls.
        m_rows = rows;
        endInsertRows();
    }
    m_rows = rows;
    for (int page = 0; page < std::min(before, after); ++page) {
        // From 70 to 100 rows, page 3 is inserted and page 2 goes from 6 rows to 32; pages 0 and 1
        // stay full and are skipped.
        if (rowsIn(page, oldRows) == rowsIn(page, rows)) continue;
        emit dataChanged(index(page), index(page), {RowsRole});
    }
}

int RowPages::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (m_rows + m_size - 1) / m_size;
}

QVariant RowPages::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case FirstRole:
        return index.row() * m_size;
    case RowsRole:
        return rowsIn(index.row(), m_rows);
    default:
        return {};
    }
}

QHash<int, QByteArray> RowPages::roleNames() const {
    return {{FirstRole, "first"}, {RowsRole, "rows"}};
}
