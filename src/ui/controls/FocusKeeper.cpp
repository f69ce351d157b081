#include "FocusKeeper.h"

#include <QtQuickTemplates2/private/qquickoverlay_p.h>

namespace {

// How far along the focus chain a control that shows is looked for.
constexpr int keeperChainLength = 400;
// How many controls either side of the focus are kept as its stand-ins.
constexpr int keptNeighbours = 4;

bool liesWithin(const QQuickItem* item, const QQuickItem* around) {
    return item && around && (item == around || around->isAncestorOf(item));
}

bool takesText(const QQuickItem* item) {
    return item->property("cursorPosition").isValid() && !item->property("readOnly").toBool();
}

bool isScrolling(const QQuickItem* item) {
    return item->property("contentY").isValid() && item->inherits("QQuickFlickable");
}

} // namespace

FocusKeeper::FocusKeeper(QObject* parent)
    : QObject(parent) {}

void FocusKeeper::setWindow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_window) disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window)
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
    emit windowChanged();
}

bool FocusKeeper::lost() const {
    if (!m_window) return false;
    const QQuickItem* focus = m_window->activeFocusItem();
    // Gone or hidden: the window's focus fell back to a scope around it, or stayed on it.
    const bool gone = !m_focus || m_focus->window() != m_window || !m_focus->isVisible();
    if (!gone) return false;
    return !focus || focus == m_window->contentItem() ||
           focus == m_window->contentItem()->parentItem() || focus == m_focus ||
           std::any_of(m_around.begin(), m_around.end(),
                       [&](const QPointer<QQuickItem>& up) { return up == focus; });
}

void FocusKeeper::focusMoved() {
    if (!m_window || m_mending) return;
    if (lost()) {
        QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
        return;
    }
    QQuickItem* focus = m_window->activeFocusItem();
    if (!focus || focus == m_window->contentItem() || !focus->isVisible() ||
        (!focus->activeFocusOnTab() && !takesText(focus)))
        return;
    remember(focus);
}

void FocusKeeper::remember(QQuickItem* focus) {
    disconnect(m_hides);
    m_focus = focus;
    m_visual = focus->property("visualFocus").toBool();
    m_around.clear();
    for (QQuickItem* up = focus->parentItem(); up; up = up->parentItem())
        m_around.append(up);
    for (auto [list, forward] : {std::pair{&m_after, true}, std::pair{&m_before, false}}) {
        list->clear();
        QQuickItem* next = focus->nextItemInFocusChain(forward);
        for (int i = 0;
             next && next != focus && i < keeperChainLength && list->size() < keptNeighbours; ++i) {
            if (!liesWithin(next, focus) && next->isVisible() && next->isEnabled())
                list->append(next);
            next = next->nextItemInFocusChain(forward);
        }
    }
    // An item that hides keeps the focus: it is moved once the hiding is done.
    m_hides = connect(focus, &QQuickItem::visibleChanged, this, [this] {
        if (lost()) QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
    });
}

void FocusKeeper::mend() {
    if (!m_window || !lost()) return;
    const auto reachable = [this](const QQuickItem* item) {
        return item && item->window() == m_window && item->isVisible() && item->isEnabled();
    };
    // Left in a popup that closed: its opener is given the focus back by the popup's owner.
    QQuickItem* overlay = QQuickOverlay::overlay(m_window);
    for (const QPointer<QQuickItem>& up : m_around)
        if (up && up->inherits("QQuickPopupItem") && !reachable(up)) return;
    const Qt::FocusReason reason = m_visual ? Qt::TabFocusReason : Qt::OtherFocusReason;
    const auto give = [&](QQuickItem* item) {
        m_mending = true;
        item->forceActiveFocus(reason);
        m_mending = false;
        remember(item);
    };
    // The shown parts around it, nearest first; not the window's root nor its overlay.
    QList<QQuickItem*> parts;
    for (const QPointer<QQuickItem>& up : m_around)
        if (reachable(up) && up != overlay && up != m_window->contentItem() &&
            up != m_window->contentItem()->parentItem())
            parts.append(up);
    const auto firstIn = [&](QQuickItem* part, bool fieldFirst) -> QQuickItem* {
        QQuickItem* found = nullptr;
        QQuickItem* next = part->nextItemInFocusChain(true);
        for (int i = 0; next && next != part && i < keeperChainLength; ++i) {
            if (liesWithin(next, part) && next != part && reachable(next)) {
                if (!fieldFirst || takesText(next)) return next;
                if (!found) found = next;
            }
            next = next->nextItemInFocusChain(true);
        }
        return found;
    };
    for (QQuickItem* part : parts) {
        // In a list: the next row, else the one before, else the list's first.
        if (isScrolling(part)) {
            for (const QList<QPointer<QQuickItem>>* side : {&m_after, &m_before})
                for (const QPointer<QQuickItem>& near : *side)
                    if (reachable(near) && liesWithin(near, part)) return give(near);
            if (QQuickItem* first = firstIn(part, false)) return give(first);
            continue;
        }
        if (QQuickItem* chosen = firstIn(part, true)) return give(chosen);
    }
    if (!m_lastResort.isEmpty())
        if (auto* last = m_window->contentItem()->findChild<QQuickItem*>(m_lastResort);
            reachable(last))
            return give(last);
}
