/*
 * Turns a full list of card values into the smallest set of row signals. set() keeps the leading
 * rows whose ids match, replaces the values that differ, then cuts and appends the rest. The count
 * and last signals come after the row changes, so their readers find the new rows.
 */
#include "ui/main/chat/ToolCalls.h"

namespace {
QVariant idOf(const QVariantMap& value) {
    return value.value(QStringLiteral("id"));
}
} // namespace

void ToolCalls::set(const QList<QVariantMap>& values) {
    // Both are read before any change, to tell at the end whether `count` and `last` moved.
    const QVariantMap lastBefore = last();
    const qsizetype countBefore = m_values.size();
    // The values of calls that did not change are the ones given before, shared: comparing
    // them costs nothing.
    qsizetype same = 0;
    // From A, B to A, a changed B and C: row 1 is noted here and C is inserted as row 2.
    QList<int> changed;
    while (same < m_values.size() && same < values.size() &&
           idOf(m_values.at(same)) == idOf(values.at(same))) {
        if (!(m_values.at(same) == values.at(same))) {
            m_values[same] = values.at(same);
            changed.append(int(same));
        }
        ++same;
    }
    if (same < m_values.size()) {
        beginRemoveRows({}, int(same), int(m_values.size() - 1));
        m_values.resize(same);
        endRemoveRows();
    }
    if (same < values.size()) {
        beginInsertRows({}, int(same), int(values.size() - 1));
        m_values.append(values.mid(same));
        endInsertRows();
    }
    // The noted rows all lie before `same`, so the removal and insertion did not shift them.
    for (const int row : std::as_const(changed))
        emit dataChanged(index(row), index(row), {ToolRole});
    if (m_values.size() != countBefore) emit countChanged();
    // Compared by value, so a last call that changes in place is announced even when the count
    // stays.
    if (!(last() == lastBefore)) emit lastChanged();
}

int ToolCalls::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant ToolCalls::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != ToolRole)
        return {};
    return m_values.at(index.row());
}

QHash<int, QByteArray> ToolCalls::roleNames() const {
    return {{ToolRole, "tool"}};
}
