#include "VisualTabOrder.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {
// Room left between the control Tab brought into view and the view's edge.
constexpr qreal tabMargin = 8;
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
    if (m_tabbing) bringIntoView(focus);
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
