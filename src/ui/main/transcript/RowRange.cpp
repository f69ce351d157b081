/*
 * Shows a window of a source model as a model of its own: row 0 here is source row m_first, and
 * `data` reads through to the source. m_count is what views have been told, `wanted` what the
 * source has in the window now. `follow` closes the gap with inserts and removals, and `reset`
 * starts again when the rows can't be matched.
 */
#include "ui/main/transcript/RowRange.h"

#include <algorithm>

void RowRange::setSource(QAbstractItemModel* source) {
    if (source == m_source) return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The roles are the source's: a new source is a new model.
    beginResetModel();
    m_source = source;
    m_count = wanted();
    endResetModel();
    if (source) {
        const auto structure = [this](const QModelIndex&, int from, int) { follow(from); };
        m_connections = {
            connect(source, &QAbstractItemModel::rowsInserted, this, structure),
            connect(source, &QAbstractItemModel::rowsRemoved, this, structure),
            connect(source, &QAbstractItemModel::modelReset, this, [this] { reset(); }),
            connect(source, &QAbstractItemModel::layoutChanged, this, [this] { reset(); }),
            connect(
                source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    // The source's rows are moved into the window and cut to it: with m_first 32
                    // and 32 rows held, a change of 30 to 40 becomes 0 to 8, and one of 0 to 10
                    // ends at -22 and is dropped.
                    const int top = std::max(from.row(), m_first) - m_first;
                    const int bottom = std::min(to.row() - m_first, m_count - 1);
                    if (top <= bottom) emit dataChanged(index(top), index(bottom), roles);
                }),
        };
    }
    emit sourceChanged();
}

void RowRange::setFirst(int first) {
    if (first == m_first) return;
    m_first = std::max(0, first);
    reset();
    emit firstChanged();
}

void RowRange::setSize(int size) {
    size = std::max(1, size);
    if (size == m_size) return;
    m_size = size;
    // No kept row shows another source row, and starting from the window's end makes `follow`
    // report none as changed.
    follow(m_first + m_size);
    emit sizeChanged();
}

int RowRange::wanted() const {
    // With 70 source rows and a size of 32, a first row of 64 gives 6 and one of 96 gives 0.
    return m_source ? std::clamp(m_source->rowCount() - m_first, 0, m_size) : 0;
}

void RowRange::reset() {
    beginResetModel();
    m_count = wanted();
    endResetModel();
}

void RowRange::follow(int changedFrom) {
    const int count = wanted();
    const int kept = std::min(count, m_count);
    if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    } else if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    }
    // The rows kept past where the source changed show other rows now.
    const int top = std::max(0, changedFrom - m_first);
    // For a window at 64 holding 6 rows, two rows inserted at source row 66 add rows 6 and 7 here
    // and give 2 to 5 again; rows appended at 70 give none again.
    if (top < kept) emit dataChanged(index(top), index(kept - 1));
}

int RowRange::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

QVariant RowRange::data(const QModelIndex& index, int role) const {
    if (!m_source || !index.isValid() || index.row() >= m_count) return {};
    return m_source->data(m_source->index(m_first + index.row(), 0), role);
}

QHash<int, QByteArray> RowRange::roleNames() const {
    return m_source ? m_source->roleNames() : QHash<int, QByteArray>();
}
