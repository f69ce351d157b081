/*
 * Keeps two lists of rows: the whole one, rebuilt from the conversations at each call, and the
 * shown one, which is its first rows up to the limit. A new list and a new limit both end in
 * show(), the one place that changes the shown rows and tells the views. It compares old and new
 * rows by key and picks between no signal, a single bulk change and row by row steps.
 */
#include "ui/main/sidebar/ConversationListModel.h"

#include <QLocale>
#include <QSet>
#include <algorithm>

ConversationListModel::ConversationListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// The local day counts: a time late in the evening in UTC may already belong to the next day here.
// setConversations() writes its dates with the same format, so change both together.
QString ConversationListModel::dateText(const QDateTime& modified) {
    return QLocale().toString(modified.toLocalTime().date(), QStringLiteral("d MMM"));
}

void ConversationListModel::setConversations(const QList<Conversation>& conversations,
                                             const QSet<QString>& pinnedEntries,
                                             const QHash<QString, QString>& subtitles) {
    const QLocale locale;
    // Most conversations share their day with others: each day is written once.
    QHash<QDate, QString> days;
    QList<Row> rows;
    rows.reserve(conversations.size());
    for (const Conversation& conversation : conversations) {
        const QDate day = conversation.modified.toLocalTime().date();
        auto written = days.find(day);
        if (written == days.end())
            written = days.insert(day, locale.toString(day, QStringLiteral("d MMM")));
        // Filled by position, so the order must follow the fields of Row.
        rows.append({conversation.id, conversation.project, conversation.displayName(), *written,
                     subtitles.value(conversation.project),
                     pinnedEntries.contains(conversation.project + u'|' + conversation.id)});
    }
    // Compared before the move below replaces the old list.
    const bool totalChanged = rows.size() != m_all.size();
    m_all = std::move(rows);
    // A limit beyond the end gives the whole list, and a limit of 0 gives none.
    show(m_limit < 0 ? m_all : m_all.mid(0, m_limit));
    if (totalChanged) emit totalCountChanged();
}

// Only stored and announced: the rows shown depend on the limit alone.
void ConversationListModel::setShowAll(bool showAll) {
    if (showAll == m_showAll) return;
    m_showAll = showAll;
    emit showAllChanged();
}

// The whole list stays in m_all, so raising the limit again brings rows back without a new call to
// setConversations().
void ConversationListModel::setLimit(int limit) {
    if (limit == m_limit) return;
    m_limit = limit;
    show(m_limit < 0 ? m_all : m_all.mid(0, m_limit));
    emit limitChanged();
}

void ConversationListModel::show(const QList<Row>& wanted) {
    const int before = count();
    // A list filled or emptied at once is one change, not one per row.
    if (m_shown.isEmpty() || wanted.isEmpty()) {
        if (m_shown.isEmpty() && wanted.isEmpty()) return;
        if (m_shown.isEmpty()) {
            beginInsertRows({}, 0, int(wanted.size()) - 1);
            m_shown = wanted;
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, int(m_shown.size()) - 1);
            m_shown.clear();
            endRemoveRows();
        }
        emit countChanged();
        return;
    }
    if (wanted == m_shown) return;
    // Rows are told apart by project and id: a copied project holds the same ids.
    const auto key = [](const Row& row) { return row.projectId + u'|' + row.conversationId; };
    QSet<QString> kept;
    kept.reserve(wanted.size());
    for (const Row& row : wanted)
        kept.insert(key(row));
    QSet<QString> shown;
    qsizetype removed = 0;
    for (const Row& row : std::as_const(m_shown)) {
        shown.insert(key(row));
        if (!kept.contains(key(row))) ++removed;
    }
    const qsizetype inserted = std::count_if(
        wanted.cbegin(), wanted.cend(), [&](const Row& row) { return !shown.contains(key(row)); });
    // Many rows at once (a search narrowed or widened over a long history) are one change: row
    // by row, each moved all the rows after it, for seconds.
    if (removed + inserted > bulkChange) {
        beginResetModel();
        m_shown = wanted;
        endResetModel();
        if (count() != before) emit countChanged();
        return;
    }
    // From the end, so that a removal does not shift the rows still to be checked.
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        if (kept.contains(key(m_shown[i]))) continue;
        beginRemoveRows({}, int(i), int(i));
        m_shown.removeAt(i);
        endRemoveRows();
    }
    // Before each step, rows 0 to i - 1 already match `wanted`, so the search starts at i. From A
    // B C to C A D: B is gone by now, C moves from 1 to 0, A is in place, and D is inserted at 2.
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const Row& row = wanted[i];
        qsizetype at = -1;
        // A key that was not shown before skips the scan and is inserted.
        for (qsizetype j = i; shown.contains(key(row)) && j < m_shown.size(); ++j) {
            if (m_shown[j].projectId == row.projectId &&
                m_shown[j].conversationId == row.conversationId) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, int(i), int(i));
            m_shown.insert(i, row);
            endInsertRows();
            continue;
        }
        // Here `at` is greater than i, so the row moves up and i is a valid destination for
        // beginMoveRows().
        if (at != i) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            m_shown.move(at, i);
            endMoveRows();
        }
        // The key is the same, so what differs is the title, date, subtitle or pin.
        if (!(m_shown[i] == row)) {
            m_shown[i] = row;
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    // Equal numbers of removed and inserted rows leave the count as it was, with no signal.
    if (count() != before) emit countChanged();
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown.size()) return {};
    const Row& row = m_shown[index.row()];
    switch (role) {
    case ConversationIdRole:
        return row.conversationId;
    case ProjectIdRole:
        return row.projectId;
    case TitleRole:
        return row.title;
    case DateTextRole:
        return row.dateText;
    case SubtitleRole:
        return row.subtitle;
    case PinnedRole:
        return row.pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const {
    return {{ConversationIdRole, "conversationId"},
            {ProjectIdRole, "projectId"},
            {TitleRole, "title"},
            {DateTextRole, "dateText"},
            {SubtitleRole, "subtitle"},
            {PinnedRole, "pinned"}};
}
