/*
 * Keeps a flat list of requests beside a table of the tops reported for them by id, and tells from
 * both which request is being read. The tops outlive a change of rows, since they come and go only
 * through place() and forget(). The pairs of row and top that current() searches are derived from
 * them, patched in place while valid and rebuilt there once stale. Each change of rows or places
 * raises the revision through placesMoved().
 */
#include "ui/main/chat/RailPrompts.h"

#include "ui/main/chat/ThreadRail.h"

#include <algorithm>

void RailPrompts::set(const QList<ChatMessage>& prompts) {
    // Taken before the rows are cut, so that a removal with nothing added still counts as a change
    // at the end.
    const qsizetype before = m_rows.size();
    qsizetype same = 0;
    // With rows A, B, C and prompts A, D, C, `same` stops at 1: B and C go, then D and C come.
    while (same < m_rows.size() && same < prompts.size() && m_rows[same].id == prompts[same].id &&
           m_rows[same].content == prompts[same].content)
        ++same;
    if (same < m_rows.size()) {
        beginRemoveRows({}, int(same), int(m_rows.size() - 1));
        // The ids are read from the rows, so they leave the index before the rows are cut.
        for (qsizetype i = same; i < m_rows.size(); ++i)
            m_rowOf.remove(m_rows[i].id);
        m_rows.resize(same);
        endRemoveRows();
    }
    if (same < prompts.size()) {
        beginInsertRows({}, int(same), int(prompts.size() - 1));
        for (qsizetype i = same; i < prompts.size(); ++i) {
            m_rows.append(
                Row{prompts[i].id, prompts[i].content, ThreadRail::bubbleText(prompts[i].content)});
            m_rowOf.insert(prompts[i].id, int(i));
        }
        endInsertRows();
    }
    if (same < before || same < prompts.size()) {
        // The cached pairs hold row numbers, which may now belong to other requests.
        m_placedStale = true;
        placesMoved();
    }
}

void RailPrompts::place(const QString& promptId, double top) {
    const QUuid id(promptId);
    const auto found = m_tops.constFind(id);
    // The same top given again does not raise the revision.
    if (found != m_tops.cend() && *found == top) return;
    m_tops.insert(id, top);
    const auto row = m_rowOf.constFind(id);
    // A top whose id has no row yet waits in `m_tops` until sortPlaces() finds a row for it. Stale
    // pairs are not patched, as they will be rebuilt whole.
    if (!m_placedStale && row != m_rowOf.cend()) {
        const auto at = std::lower_bound(
            m_placed.begin(), m_placed.end(), *row,
            [](const std::pair<int, double>& placed, int wanted) { return placed.first < wanted; });
        if (at != m_placed.end() && at->first == *row)
            at->second = top;
        else
            m_placed.insert(at, {*row, top});
    }
    placesMoved();
}

void RailPrompts::forget(const QString& promptId) {
    const QUuid id(promptId);
    if (!m_tops.remove(id)) return;
    const auto row = m_rowOf.constFind(id);
    if (!m_placedStale && row != m_rowOf.cend()) {
        const auto at = std::lower_bound(
            m_placed.begin(), m_placed.end(), *row,
            [](const std::pair<int, double>& placed, int wanted) { return placed.first < wanted; });
        if (at != m_placed.end() && at->first == *row) m_placed.erase(at);
    }
    placesMoved();
}

void RailPrompts::sortPlaces() const {
    m_placed.clear();
    for (auto top = m_tops.cbegin(); top != m_tops.cend(); ++top)
        if (const auto row = m_rowOf.constFind(top.key()); row != m_rowOf.cend())
            m_placed.emplace_back(*row, top.value());
    std::sort(m_placed.begin(), m_placed.end());
    m_placedStale = false;
}

int RailPrompts::current(double readingLine, bool atBottom, int focusIdx) const {
    if (m_rows.size() < 3) return -1;
    if (m_placedStale) sortPlaces();
    if (!m_placed.empty()) {
        // The rows laid out stand top to bottom: the last at or above the line, by halves.
        const auto below =
            std::partition_point(m_placed.cbegin(), m_placed.cend(),
                                 [readingLine](const std::pair<int, double>& placed) {
                                     return placed.second <= readingLine;
                                 });
        // With tops -50, 120 and 400 for rows 2, 3 and 4 and the line at 200, `below` is at row 4,
        // so the answer is 3.
        if (below != m_placed.cbegin()) return std::prev(below)->first;
        // Rows are made only around the view, one run of them: a request before the first one
        // made lies above the view, so above the reading line.
        if (m_placed.front().first > 0) return m_placed.front().first - 1;
    }
    // Reached when no request is laid out, or when row 0 is and lies below the line.
    const int count = int(m_rows.size());
    if (atBottom) return count - 1;
    if (focusIdx >= 0 && focusIdx < count) return focusIdx;
    return count - 1;
}

void RailPrompts::placesMoved() {
    ++m_placesRevision;
    emit placesChanged();
}

int RailPrompts::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RailPrompts::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case PromptIdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case ContentRole:
        return row.content;
    case BubbleRole:
        return row.bubble;
    default:
        return {};
    }
}

QHash<int, QByteArray> RailPrompts::roleNames() const {
    return {{PromptIdRole, "promptId"}, {ContentRole, "content"}, {BubbleRole, "bubble"}};
}
