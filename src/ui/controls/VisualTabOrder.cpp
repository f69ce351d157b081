#include "VisualTabOrder.h"

#include "FocusKeeper.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {
// Room left between the control Tab brought into view and the view's edge.
constexpr qreal tabMargin = 8;
// How far along the focus chain the view's controls are looked for.
constexpr int chainLength = 400;

// Tab's order is the order of the item tree: an item before its children, the children in
// their stacking order. The window's popups are out of it: each keeps Tab to itself.
bool inTheOrder(const QQuickItem* item) {
    return item->isVisible() && item->isEnabled() && !item->inherits("QQuickOverlay");
}

QQuickItem* firstStopIn(QQuickItem* item) {
    if (!inTheOrder(item)) return nullptr;
    if (item->activeFocusOnTab()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = firstStopIn(child)) return found;
    return nullptr;
}

QQuickItem* lastStopIn(QQuickItem* item) {
    if (!inTheOrder(item)) return nullptr;
    const QList<QQuickItem*> children = item->childItems();
    for (auto child = children.crbegin(); child != children.crend(); ++child)
        if (QQuickItem* found = lastStopIn(*child)) return found;
    return item->activeFocusOnTab() ? item : nullptr;
}
} // namespace

VisualTabOrder::VisualTabOrder(QObject* parent)
    : ViewKeyFilter(parent) {
    connect(this, &ViewKeyFilter::viewChanged, this, &VisualTabOrder::followRows);
}

void VisualTabOrder::followRows() {
    disconnect(m_rowsMade);
    if (QQuickItem* rows = content())
        m_rowsMade = connect(rows, &QQuickItem::childrenChanged, this, &VisualTabOrder::rowsMade);
    rowsMade();
}

void VisualTabOrder::rowsMade() {
    QQuickItem* rows = content();
    if (!rows) return;
    // A row made is placed when the view lays it out, which may come a pass later (rows made
    // ahead of sight are made a piece at a time).
    for (QQuickItem* row : rows->childItems())
        connect(row, &QQuickItem::yChanged, this, &VisualTabOrder::orderRowsLater,
                Qt::UniqueConnection);
    orderRowsLater();
}

void VisualTabOrder::orderRowsLater() {
    if (m_orderPending) return;
    m_orderPending = true;
    // A view places the rows it makes after making them, in the same pass.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_orderPending = false;
            orderRows();
        },
        Qt::QueuedConnection);
}

void VisualTabOrder::focusMoved(QQuickItem* focus) {
    if (!m_tabbing) return;
    QQuickItem* rows = content();
    const bool entering = !m_from || m_from == m_view || !rows || !rows->isAncestorOf(m_from);
    if (entering && focus && rows && rows->isAncestorOf(focus) && !FocusKeeper::inSight(focus)) {
        if (QQuickItem* entry = entryInSight()) {
            entry->forceActiveFocus(Qt::TabFocusReason);
            return;
        }
        if (m_view->property("holdsFocus").toBool() && m_from != m_view) {
            FocusKeeper::holdItself(m_view, Qt::TabFocusReason);
            return;
        }
        // From the view itself, with nothing of it in sight: on past it, or back before it.
        if (m_from == m_view)
            if (QQuickItem* out = m_forward ? pastTheView() : beforeTheView()) {
                m_from = nullptr;
                out->forceActiveFocus(m_forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
    }
    bringIntoView(focus);
}

QQuickItem* VisualTabOrder::entryInSight() const {
    QQuickItem* rows = content();
    QQuickItem* found = nullptr;
    bool inRows = false;
    QQuickItem* next = m_view->nextItemInFocusChain(true);
    // Rows are stacked as shown (see orderRows): the chain meets them top to bottom.
    for (int i = 0; next && next != m_view && i < chainLength; ++i) {
        if (!rows->isAncestorOf(next)) {
            if (inRows) break;
        } else {
            inRows = true;
            if (next->isVisible() && next->isEnabled() && FocusKeeper::inSight(next)) {
                if (m_forward) return next;
                found = next;
            }
        }
        next = next->nextItemInFocusChain(true);
    }
    return found;
}

QQuickItem* VisualTabOrder::pastTheView() const {
    QQuickItem* root = m_window ? m_window->contentItem() : nullptr;
    if (!root || !root->isAncestorOf(m_view)) return nullptr;
    for (QQuickItem* at = m_view; at != root; at = at->parentItem()) {
        const QList<QQuickItem*> siblings = at->parentItem()->childItems();
        for (qsizetype i = siblings.indexOf(at) + 1; i < siblings.size(); ++i)
            if (QQuickItem* found = firstStopIn(siblings.at(i))) return found;
    }
    // Round the window, from its first control.
    QQuickItem* first = firstStopIn(root);
    return first && first != m_view && !m_view->isAncestorOf(first) ? first : nullptr;
}

QQuickItem* VisualTabOrder::beforeTheView() const {
    QQuickItem* root = m_window ? m_window->contentItem() : nullptr;
    if (!root || !root->isAncestorOf(m_view)) return nullptr;
    for (QQuickItem* at = m_view; at != root; at = at->parentItem()) {
        QQuickItem* parent = at->parentItem();
        const QList<QQuickItem*> siblings = parent->childItems();
        for (qsizetype i = siblings.indexOf(at) - 1; i >= 0; --i)
            if (QQuickItem* found = lastStopIn(siblings.at(i))) return found;
        // An item comes before its children.
        if (parent != root && parent->activeFocusOnTab()) return parent;
    }
    // Round the window, from its last control.
    QQuickItem* last = lastStopIn(root);
    return last && last != m_view && !m_view->isAncestorOf(last) ? last : nullptr;
}

QQuickItem* VisualTabOrder::content() const {
    return m_view ? m_view->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool VisualTabOrder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && m_view && m_view->isVisible()) {
            orderRows();
            // The focus moves while the press is delivered, after this filter.
            m_tabbing = true;
            m_from = m_window->activeFocusItem();
            m_forward = key == Qt::Key_Tab &&
                        !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier);
            // From the view holding the focus itself: to its first control in sight, else
            // past the view, and back before it, as Tab comes to the view from either side.
            // Taken here: left to the window, the press went to the sidebar's first control.
            if (m_from == m_view && m_view->property("holdsFocus").toBool()) {
                QQuickItem* next = nullptr;
                if (m_forward) {
                    next = entryInSight();
                    if (!next) next = pastTheView();
                } else {
                    next = beforeTheView();
                }
                if (next) {
                    m_tabbing = false;
                    next->forceActiveFocus(m_forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    return true;
                }
            }
            QMetaObject::invokeMethod(
                this, [this] { m_tabbing = false; }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void VisualTabOrder::orderRows() {
    QQuickItem* rows = content();
    if (!rows) return;
    const QList<QQuickItem*> stacked = rows->childItems();
    QList<QQuickItem*> shown = stacked;
    std::stable_sort(shown.begin(), shown.end(), [](const QQuickItem* a, const QQuickItem* b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    });
    if (shown == stacked) return;
    for (qsizetype i = 1; i < shown.size(); ++i)
        shown[i]->stackAfter(shown[i - 1]);
}

void VisualTabOrder::bringIntoView(QQuickItem* focus) {
    QQuickItem* rows = content();
    if (!focus || !rows || !rows->isAncestorOf(focus)) return;
    ViewKeyFilter::bringIntoView(
        focus->mapRectToItem(m_view, QRectF(0, 0, focus->width(), focus->height())), tabMargin);
}
