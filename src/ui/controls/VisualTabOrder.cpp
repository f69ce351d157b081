#include "VisualTabOrder.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <algorithm>

namespace {
// Room left between the control Tab brought into view and the view's edge.
constexpr qreal tabMargin = 8;
} // namespace

VisualTabOrder::VisualTabOrder(QObject* parent)
    : QObject(parent) {}

void VisualTabOrder::setView(QQuickItem* view) {
    if (view == m_view) return;
    if (m_view) disconnect(m_windowChange);
    m_view = view;
    if (m_view)
        m_windowChange = connect(m_view, &QQuickItem::windowChanged, this,
                                 [this](QQuickWindow* window) { follow(window); });
    follow(m_view ? m_view->window() : nullptr);
    emit viewChanged();
}

void VisualTabOrder::follow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_focusChange);
    }
    m_window = window;
    if (!m_window) return;
    m_window->installEventFilter(this);
    m_focusChange = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        if (m_tabbing && m_window) bringIntoView(m_window->activeFocusItem());
    });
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
    const QRectF place =
        focus->mapRectToItem(m_view, QRectF(0, 0, focus->width(), focus->height()));
    const qreal height = m_view->height();
    qreal shift = 0;
    if (place.top() < tabMargin)
        shift = place.top() - tabMargin;
    else if (place.bottom() > height - tabMargin)
        // A control taller than the view shows its top.
        shift = std::min(place.bottom() - (height - tabMargin), place.top() - tabMargin);
    if (shift == 0) return;
    const qreal originY = m_view->property("originY").toReal();
    const qreal top = originY - m_view->property("topMargin").toReal();
    const qreal bottom = originY + m_view->property("contentHeight").toReal() +
                         m_view->property("bottomMargin").toReal() - height;
    const qreal contentY = m_view->property("contentY").toReal() + shift;
    m_view->setProperty("contentY", std::max(top, std::min(contentY, std::max(top, bottom))));
}
