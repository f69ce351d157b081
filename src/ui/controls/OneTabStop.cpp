#include "OneTabStop.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {
// Room left between the row the keys reached and the view's edge.
constexpr qreal margin = 8;
// Bounds every walk along the focus chain, which may never come back to where it started.
constexpr int chainBound = 2000;

bool isField(const QQuickItem* item) {
    return item->property("cursorPosition").isValid() && !item->property("readOnly").toBool();
}
} // namespace

OneTabStop::OneTabStop(QObject* parent)
    : ViewKeyFilter(parent) {}

void OneTabStop::focusMoved(QQuickItem* focus) {
    if (!focus || !inRows(focus)) return;
    if (QQuickItem* row = rowOf(focus, rows())) m_last = row;
    bringIntoView(focus);
}

QQuickItem* OneTabStop::rowsItem() const {
    if (!m_view) return nullptr;
    auto* content = m_view->property("contentItem").value<QQuickItem*>();
    return content && m_view->isAncestorOf(content) ? content : m_view.data();
}

bool OneTabStop::inside(const QQuickItem* item) const {
    QQuickItem* content = rowsItem();
    return item && content && content->isAncestorOf(item);
}

bool OneTabStop::inHeader(const QQuickItem* item) const {
    // A list's header or footer (a button that adds a row) is a stop of its own, before or
    // after the rows.
    for (const char* part : {"headerItem", "footerItem"}) {
        const auto* around = m_view->property(part).value<QQuickItem*>();
        if (around && (around == item || around->isAncestorOf(item))) return true;
    }
    return false;
}

bool OneTabStop::inRows(const QQuickItem* item) const {
    return inside(item) && !inHeader(item);
}

bool OneTabStop::inView(const QQuickItem* item) const {
    return item && m_view && (item == m_view || m_view->isAncestorOf(item));
}

QList<QQuickItem*> OneTabStop::stopsUnder(QQuickItem* in, bool rowsOnly) const {
    QList<QQuickItem*> found;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* under) {
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible() || !child->isEnabled() || (rowsOnly && inHeader(child)))
                continue;
            if (child->activeFocusOnTab()) found.append(child);
            collect(child);
        }
    };
    if (in && in->isVisible()) collect(in);
    // Top to bottom as shown, a row's own controls left to right.
    std::stable_sort(found.begin(), found.end(), [this](QQuickItem* a, QQuickItem* b) {
        const qreal ya = middleY(a);
        const qreal yb = middleY(b);
        if (std::abs(ya - yb) >= 1) return ya < yb;
        return a->mapToItem(m_view, QPointF(0, 0)).x() < b->mapToItem(m_view, QPointF(0, 0)).x();
    });
    return found;
}

QList<QQuickItem*> OneTabStop::stops() const {
    return stopsUnder(rowsItem(), true);
}

QList<QQuickItem*> OneTabStop::sequence(const QQuickItem* focus) const {
    // The view makes its header and footer among its rows, so the focus chain may meet the
    // footer first: the order is the one shown.
    QList<QQuickItem*> all = stopsUnder(m_view->property("headerItem").value<QQuickItem*>(), false);
    if (QQuickItem* row = inRows(focus) ? rowOf(focus, rows()) : entry()) all.append(row);
    all.append(stopsUnder(m_view->property("footerItem").value<QQuickItem*>(), false));
    return all;
}

QList<QQuickItem*> OneTabStop::rows() const {
    // A row's own buttons lie inside the row, itself a stop at times: the row is the outermost
    // stop, and stops side by side on one line are one row.
    const QList<QQuickItem*> all = stops();
    QList<QQuickItem*> found;
    for (QQuickItem* stop : all) {
        if (std::any_of(all.begin(), all.end(),
                        [&](QQuickItem* other) { return other->isAncestorOf(stop); }))
            continue;
        if (!found.isEmpty() && sameLine(found.last(), stop)) continue;
        found.append(stop);
    }
    return found;
}

qreal OneTabStop::middleY(const QQuickItem* item) const {
    return item->mapToItem(m_view, QPointF(0, item->height() / 2)).y();
}

bool OneTabStop::sameLine(const QQuickItem* a, const QQuickItem* b) const {
    const qreal ta = a->mapToItem(m_view, QPointF(0, 0)).y();
    const qreal tb = b->mapToItem(m_view, QPointF(0, 0)).y();
    const qreal mb = tb + b->height() / 2;
    const qreal ma = ta + a->height() / 2;
    return (mb > ta && mb < ta + a->height()) || (ma > tb && ma < tb + b->height());
}

QQuickItem* OneTabStop::rowOf(const QQuickItem* focus, const QList<QQuickItem*>& all) const {
    // The row the focus is in, else the one on its line, else the last one above it.
    for (QQuickItem* row : all)
        if (row == focus || row->isAncestorOf(focus)) return row;
    for (QQuickItem* row : all)
        if (sameLine(row, focus)) return row;
    QQuickItem* above = nullptr;
    for (QQuickItem* row : all)
        if (row->mapToItem(m_view, QPointF(0, 0)).y() <= middleY(focus)) above = row;
    return above;
}

bool OneTabStop::inSight(QQuickItem* row) const {
    const QPointF middle = row->mapToItem(m_view, QPointF(row->width() / 2, row->height() / 2));
    return middle.y() >= 0 && middle.y() <= m_view->height();
}

QQuickItem* OneTabStop::entry() const {
    const QList<QQuickItem*> all = rows();
    if (m_last && all.contains(m_last.data()) && inSight(m_last)) return m_last;
    for (QQuickItem* row : all)
        if (inSight(row)) return row;
    return all.isEmpty() ? nullptr : all.first();
}

bool OneTabStop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::KeyPress || !m_view ||
        !m_view->isVisible() || !m_view->isEnabled())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QQuickItem* focus = m_window->activeFocusItem();
    if (!focus) return false;
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_Tab && (mods & ~Qt::ShiftModifier) == 0)
        return tab(focus, !(mods & Qt::ShiftModifier));
    if (key->key() == Qt::Key_Backtab && (mods & ~Qt::ShiftModifier) == 0) return tab(focus, false);
    if (mods != 0 || !inRows(focus) || isField(focus)) return false;
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)
        return arrow(focus, key->key() == Qt::Key_Down);
    if (m_arrowsAcross && (key->key() == Qt::Key_Right || key->key() == Qt::Key_Left))
        return across(focus, key->key() == Qt::Key_Right);
    return false;
}

void OneTabStop::setArrowsAcross(bool arrows) {
    if (arrows == m_arrowsAcross) return;
    m_arrowsAcross = arrows;
    emit arrowsAcrossChanged();
}

QList<QQuickItem*> OneTabStop::rowStops(const QQuickItem* focus) const {
    const QList<QQuickItem*> all = rows();
    const QQuickItem* row = rowOf(focus, all);
    QList<QQuickItem*> own;
    if (!row) return own;
    for (QQuickItem* stop : stops())
        if (stop == row || row->isAncestorOf(stop) ||
            (sameLine(row, stop) && rowOf(stop, all) == row))
            own.append(stop);
    return own;
}

bool OneTabStop::across(QQuickItem* focus, bool forward) {
    const QList<QQuickItem*> own = rowStops(focus);
    qsizetype i = own.size() - 1;
    while (i >= 0 && own[i] != focus && !own[i]->isAncestorOf(focus))
        --i;
    const qsizetype next = i + (forward ? 1 : -1);
    if (i < 0 || next < 0 || next >= own.size()) return true;
    own[next]->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool OneTabStop::tab(QQuickItem* focus, bool forward) {
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (!inView(focus)) {
        // Entering: at the header's first stop, else the row last reached or the first in
        // sight, else the footer's first stop (backwards, the other way round).
        if (!inView(focus->nextItemInFocusChain(forward))) return false;
        const QList<QQuickItem*> all = sequence(focus);
        if (all.isEmpty()) return false;
        (forward ? all.first() : all.last())->forceActiveFocus(reason);
        return true;
    }
    // Inside a row whose own controls Tab goes through, before leaving.
    if (!m_arrowsAcross && inRows(focus)) {
        const QList<QQuickItem*> own = rowStops(focus);
        qsizetype i = own.size() - 1;
        while (i >= 0 && own[i] != focus && !own[i]->isAncestorOf(focus))
            --i;
        const qsizetype next = i + (forward ? 1 : -1);
        if (i >= 0 && next >= 0 && next < own.size()) {
            own[next]->forceActiveFocus(reason);
            return true;
        }
    }
    const QList<QQuickItem*> all = sequence(focus);
    // A row's own button beside it stands for its row.
    const QQuickItem* at = inRows(focus) ? rowOf(focus, rows()) : focus;
    qsizetype i = all.size() - 1;
    while (i >= 0 && at && all[i] != at && !all[i]->isAncestorOf(at))
        --i;
    if (i < 0) return false;
    if (const qsizetype next = i + (forward ? 1 : -1); next >= 0 && next < all.size()) {
        all[next]->forceActiveFocus(reason);
        return true;
    }
    // Leaving: for the first control past the list, either way.
    QQuickItem* next = focus->nextItemInFocusChain(forward);
    for (int step = 0; next && inView(next) && step < chainBound; ++step)
        next = next->nextItemInFocusChain(forward);
    if (!next || inView(next)) return true;
    next->forceActiveFocus(reason);
    return true;
}

bool OneTabStop::arrow(QQuickItem* focus, bool down) {
    QList<QQuickItem*> all = rows();
    const auto at = [&] {
        const QQuickItem* row = rowOf(focus, all);
        return row ? all.indexOf(row) : qsizetype(-1);
    };
    qsizetype i = at();
    if (i < 0) return false;
    qsizetype next = i + (down ? 1 : -1);
    // The next row may not be made yet: the view moves on by the row's height to make it.
    if ((next < 0 || next >= all.size()) && scrollBy((down ? 1 : -1) * all[i]->height())) {
        all = rows();
        i = at();
        next = i < 0 ? -1 : i + (down ? 1 : -1);
    }
    if (next < 0 || next >= all.size()) return true;
    all[next]->forceActiveFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OneTabStop::bringIntoView(QQuickItem* focus) {
    if (!m_view->property("contentY").isValid()) return;
    // The whole row the focus is in, not only its button.
    QQuickItem* row = focus;
    for (QQuickItem* up = focus; up && up != rowsItem(); up = up->parentItem())
        if (up->activeFocusOnTab()) row = up;
    // A row the list is still making comes with a height of nought.
    if (row->height() <= 0) return;
    ViewKeyFilter::bringIntoView(
        row->mapRectToItem(m_view, QRectF(0, 0, row->width(), row->height())), margin);
}
