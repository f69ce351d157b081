/*
 * Feeds a list view with restore points and marks the selected one. The owner hands over a whole
 * list through setPoints and names the selection by id through setSelected. The two are kept
 * apart, so a new list leaves the chosen id in place, and a row is marked only if its id matches.
 */
#include "panel/CheckpointListModel.h"

CheckpointListModel::CheckpointListModel(QObject* parent)
    : QAbstractListModel(parent) {}

QString CheckpointListModel::formatDate(const QDateTime& date, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    // The short time format carries the locale's day-period marker, and no seconds.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Both separators are tried, as locales differ: "HH:mm:ss" becomes "HH:mm", and a format
    // without seconds stays as it is.
    time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return locale.toString(local.date(), QStringLiteral("d MMM")) + u' ' +
           locale.toString(local.time(), time);
}

int CheckpointListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_points.size());
}

QVariant CheckpointListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_points.size()) return {};
    const Checkpoint& point = m_points[index.row()];
    switch (role) {
    case IdRole:
        return point.id;
    case LabelRole:
        return point.label;
    case DateRole:
        return formatDate(point.date);
    case SelectedRole:
        return !m_selected.isEmpty() && point.id == m_selected;
    }
    return {};
}

QHash<int, QByteArray> CheckpointListModel::roleNames() const {
    return {
        {IdRole, "pointId"}, {LabelRole, "label"}, {DateRole, "date"}, {SelectedRole, "selected"}};
}

void CheckpointListModel::setPoints(const QList<Checkpoint>& points) {
    if (points == m_points) return;
    // A new listing is a new list: the sheet loads it whole, when shown and after a restore.
    beginResetModel();
    m_points = points;
    endResetModel();
}

void CheckpointListModel::setSelected(const QString& id) {
    if (id == m_selected) return;
    m_selected = id;
    // The old and new rows are not looked up: the whole range is told to read its mark again, and
    // an empty list has no range to announce.
    if (!m_points.isEmpty())
        emit dataChanged(index(0), index(int(m_points.size()) - 1), {SelectedRole});
}
