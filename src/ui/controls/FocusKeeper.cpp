#include "FocusKeeper.h"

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

FocusKeeper* FocusKeeper::of(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* own = window->findChild<FocusKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    auto* made = new FocusKeeper(window);
    made->setWindow(window);
    return made;
}

void FocusKeeper::setWindow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_window) disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_content = m_window ? m_window->contentItem() : nullptr;
    if (m_window)
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
    emit windowChanged();
}

bool FocusKeeper::lost() const {
    // Not while the window is taken down.
    if (!m_window || !m_content) return false;
    const QQuickItem* focus = m_window->activeFocusItem();
    // Gone or hidden: the window's focus fell back to a scope around it, or stayed on it.
    const bool gone = !m_focus || m_focus->window() != m_window || !m_focus->isVisible();
    if (!gone) return false;
    return !focus || focus == m_content || focus == m_content->parentItem() || focus == m_focus ||
           std::any_of(m_around.begin(), m_around.end(),
                       [&](const QPointer<QQuickItem>& up) { return up == focus; });
}

void FocusKeeper::focusMoved() {
    if (!m_window || !m_content || m_mending) return;
    QQuickItem* focus = m_window->activeFocusItem();
    // Fallen back to a scope around the control: it is on its way out (taken from its parent,
    // then destroyed) or hidden. Looked at again once that is done.
    const bool fellBack = !focus || focus == m_content ||
                          std::any_of(m_around.begin(), m_around.end(),
                                      [&](const QPointer<QQuickItem>& up) { return up == focus; });
    if (m_focus && fellBack) {
        QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
        return;
    }
    if (lost()) {
        QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
        return;
    }
    if (!focus || focus == m_content) return;
    remember(focus);
    // Given to an item that does not show.
    if (lost()) QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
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
    // Where it lies in the content of each list around it, which scrolling does not move.
    m_places.clear();
    for (QQuickItem* up = focus->parentItem(); up; up = up->parentItem())
        if (isScrolling(up))
            if (auto* content = up->property("contentItem").value<QQuickItem*>())
                m_places.append({up, focus->mapRectToItem(
                                         content, QRectF(0, 0, focus->width(), focus->height()))});
    // An item that hides keeps the focus: it is moved once the hiding is done.
    m_hides = connect(focus, &QQuickItem::visibleChanged, this, [this] {
        if (lost()) QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
    });
}

void FocusKeeper::mend() {
    if (!lost()) return;
    const auto reachable = [this](const QQuickItem* item) {
        return item && item->window() == m_window && item->isVisible() && item->isEnabled();
    };
    // A row its list let go as it scrolled away is no removal: the list stays where it was
    // scrolled to.
    for (const auto& [list, place] : m_places) {
        if (!list || !list->isVisible()) continue;
        if (auto* content = list->property("contentItem").value<QQuickItem*>()) {
            // Out of the list's sight, where its content still reaches: scrolled away.
            const QRectF now = content->mapRectToItem(list, place);
            const bool stillThere = place.bottom() <= list->property("contentHeight").toReal() + 1;
            if (stillThere && (now.bottom() <= 0 || now.top() >= list->height())) return;
        }
    }
    const Qt::FocusReason reason = m_visual ? Qt::TabFocusReason : Qt::OtherFocusReason;
    const auto give = [&](QQuickItem* item) {
        m_mending = true;
        item->forceActiveFocus(reason);
        m_mending = false;
        remember(item);
    };
    // The shown parts around it, nearest first, the window's root aside. A popup that closed
    // has given the focus back to its opener by now, or left it to this.
    QList<QQuickItem*> parts;
    for (const QPointer<QQuickItem>& up : m_around)
        if (reachable(up) && up != m_content && up != m_content->parentItem()) parts.append(up);
    // In a list, only a row in sight: a row scrolled away is let go by its list, which is no
    // removal, and the list is not to be scrolled back to it.
    const auto inSight = [](const QQuickItem* item, const QQuickItem* list) {
        const QRectF place = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return place.top() >= 0 && place.bottom() <= list->height();
    };
    const auto firstIn = [&](QQuickItem* part, bool fieldFirst) -> QQuickItem* {
        QQuickItem* found = nullptr;
        QQuickItem* next = part->nextItemInFocusChain(true);
        for (int i = 0; next && next != part && i < keeperChainLength; ++i) {
            if (liesWithin(next, part) && next != part && reachable(next) &&
                (!isScrolling(part) || inSight(next, part))) {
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
                    if (reachable(near) && liesWithin(near, part) && inSight(near, part))
                        return give(near);
            if (QQuickItem* first = firstIn(part, false)) return give(first);
            continue;
        }
        if (QQuickItem* chosen = firstIn(part, true)) return give(chosen);
    }
    if (!m_lastResort.isEmpty())
        if (auto* last = m_content->findChild<QQuickItem*>(m_lastResort); reachable(last))
            return give(last);
}
