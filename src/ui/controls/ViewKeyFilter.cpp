/*
 * Keeps an event filter and a focus connection on whichever window holds the view, and scrolls the
 * view through its properties. setView() and the view's windowChanged signal both lead to
 * follow(), which leaves the old window before joining the new one.
 */
#include "ViewKeyFilter.h"

#include <QQuickWindow>
#include <algorithm>
#include <cmath>

ViewKeyFilter::ViewKeyFilter(QObject* parent)
    : QObject(parent) {}

void ViewKeyFilter::setView(QQuickItem* view) {
    if (view == m_view) return;
    if (m_view) disconnect(m_windowChange);
    m_view = view;
    if (m_view)
        m_windowChange = connect(m_view, &QQuickItem::windowChanged, this,
                                 [this](QQuickWindow* window) { follow(window); });
    // The signal only tells of later changes, so the window the view is already in is taken here.
    follow(m_view ? m_view->window() : nullptr);
    emit viewChanged();
}

void ViewKeyFilter::follow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_focusChange);
    }
    m_window = window;
    if (!m_window) return;
    m_window->installEventFilter(this);
    m_focusChange = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        focusMoved(m_window ? m_window->activeFocusItem() : nullptr);
    });
}

// A view must be set. With a height of 400 and a margin of 8, a place from 100 to 700 shifts by
// min(308, 92) = 92, which leaves its top at 8.
void ViewKeyFilter::bringIntoView(const QRectF& place, qreal margin) {
    const qreal height = m_view->height();
    qreal shift = 0;
    if (place.top() < margin)
        shift = place.top() - margin;
    else if (place.bottom() > height - margin)
        shift = std::min(place.bottom() - (height - margin), place.top() - margin);
    scrollBy(shift);
}

bool ViewKeyFilter::scrollBy(qreal by) {
    if (!m_view || !m_view->property("contentY").isValid() || by == 0) return false;
    const qreal height = m_view->height();
    const qreal originY = m_view->property("originY").toReal();
    const qreal top = originY - m_view->property("topMargin").toReal();
    const qreal bottom = originY + m_view->property("contentHeight").toReal() +
                         m_view->property("bottomMargin").toReal() - height;
    const qreal was = m_view->property("contentY").toReal();
    // The inner max keeps content shorter than the view at its top. With a range of 0 to 600,
    // moving 50 from 580 stops at 600.
    const qreal now = std::max(top, std::min(was + by, std::max(top, bottom)));
    // A move under half a unit counts as none.
    if (std::abs(now - was) < 0.5) return false;
    m_view->setProperty("contentY", now);
    return true;
}
