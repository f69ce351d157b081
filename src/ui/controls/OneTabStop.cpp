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
    if (!focus || !inside(focus)) return;
    for (QQuickItem* row : rows())
        if (row == focus || row->isAncestorOf(focus)) m_last = row;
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

QList<QQuickItem*> OneTabStop::rows() const {
    QList<QQuickItem*> found;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
        for (QQuickItem* child : in->childItems()) {
            if (!child->isVisible() || !child->isEnabled()) continue;
            if (child->activeFocusOnTab()) found.append(child);
            collect(child);
        }
    };
    if (QQuickItem* content = rowsItem()) collect(content);
    // Top to bottom as shown, a row's own controls left to right.
    std::stable_sort(found.begin(), found.end(), [this](QQuickItem* a, QQuickItem* b) {
        const QPointF pa = a->mapToItem(m_view, QPointF(0, a->height() / 2));
        const QPointF pb = b->mapToItem(m_view, QPointF(0, b->height() / 2));
        if (std::abs(pa.y() - pb.y()) >= 1) return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    return found;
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
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && mods == 0 && inside(focus) &&
        !isField(focus))
        return arrow(focus, key->key() == Qt::Key_Down);
    return false;
}

bool OneTabStop::tab(QQuickItem* focus, bool forward) {
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (!inside(focus)) {
        // Entering: at the row last reached, or the first in sight.
        QQuickItem* next = focus->nextItemInFocusChain(forward);
        if (!inside(next)) return false;
        QQuickItem* row = entry();
        if (!row) return false;
        row->forceActiveFocus(reason);
        return true;
    }
    // Leaving: for the first control past the list, either way.
    QQuickItem* next = focus->nextItemInFocusChain(forward);
    for (int i = 0; next && inside(next) && i < chainBound; ++i)
        next = next->nextItemInFocusChain(forward);
    if (!next || inside(next)) return true;
    next->forceActiveFocus(reason);
    return true;
}

bool OneTabStop::arrow(QQuickItem* focus, bool down) {
    QList<QQuickItem*> all = rows();
    const auto at = [&] {
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i] == focus || all[i]->isAncestorOf(focus)) return i;
        return qsizetype(-1);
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
    ViewKeyFilter::bringIntoView(
        row->mapRectToItem(m_view, QRectF(0, 0, row->width(), row->height())), margin);
}
