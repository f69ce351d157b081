#include "FocusKeeper.h"

#include <QKeyEvent>
#include <QtQuick/private/qquickwindow_p.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// How far along the focus chain a control that shows is looked for.
constexpr int keeperChainLength = 400;
// How many controls either side of the focus are kept as its stand-ins.
constexpr int keptNeighbours = 4;
// Room left between a control scrolled into sight and its view's edge.
constexpr qreal sightMargin = 8;
// What a rounded place may lie past an edge and still count as inside.
constexpr qreal edgeSlack = 1;

bool liesWithin(const QQuickItem* item, const QQuickItem* around) {
    return item && around && (item == around || around->isAncestorOf(item));
}

bool takesText(const QQuickItem* item) {
    return item->property("cursorPosition").isValid() && !item->property("readOnly").toBool();
}

bool isScrolling(const QQuickItem* item) {
    return item->property("contentY").isValid() && item->inherits("QQuickFlickable");
}

QQuickItem* contentOf(const QQuickItem* list) {
    return list->property("contentItem").value<QQuickItem*>();
}

// Inside the content of a scrolling view: the view picks among its rows.
bool inScrollingContent(const QQuickItem* item) {
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (isScrolling(up)) return true;
    return false;
}

QRectF placeIn(const QQuickItem* item, const QQuickItem* in) {
    return item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
}

// Whether `place` lies within `size`, whole, or (`whole` false) in part.
bool inside(const QRectF& place, const QSizeF& size, bool whole) {
    if (whole)
        return place.left() >= -edgeSlack && place.top() >= -edgeSlack &&
               place.right() <= size.width() + edgeSlack &&
               place.bottom() <= size.height() + edgeSlack;
    return place.right() > 0 && place.bottom() > 0 && place.left() < size.width() &&
           place.top() < size.height();
}

bool seen(const QQuickItem* item, bool whole) {
    const QQuickWindow* window = item ? item->window() : nullptr;
    if (!window || !item->isVisible()) return false;
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if ((up->clip() || isScrolling(up)) &&
            !inside(placeIn(item, up), QSizeF(up->width(), up->height()), whole))
            return false;
    return inside(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())),
                  QSizeF(window->width(), window->height()), whole);
}

// Any of it shows.
bool showsAtAll(const QQuickItem* item) {
    return seen(item, false);
}

bool holdsFocus(const QQuickItem* list) {
    return list->property("holdsFocus").toBool();
}

bool reachableIn(const QQuickItem* item, const QQuickWindow* window) {
    return item && item->window() == window && item->isVisible() && item->isEnabled();
}

// The controls Tab stops on inside `part` that can take the focus.
QList<QQuickItem*> stopsIn(QQuickItem* part) {
    QList<QQuickItem*> stops;
    QQuickItem* next = part->nextItemInFocusChain(true);
    // The chain goes round a popup's controls: once round is all.
    for (int i = 0; next && next != part && i < keeperChainLength; ++i) {
        if (liesWithin(next, part) && next != part && reachableIn(next, part->window())) {
            if (stops.contains(next)) break;
            stops.append(next);
        }
        next = next->nextItemInFocusChain(true);
    }
    return stops;
}

// In a list: the control in sight nearest `place` in its content, the one after it first (the
// row that takes a removed one's place), then the one in the same column.
QQuickItem* nearestTo(QQuickItem* list, const QRectF& place, const QQuickItem* except) {
    QQuickItem* content = contentOf(list);
    if (!content) return nullptr;
    QQuickItem* nearest = nullptr;
    std::tuple<qreal, bool, qreal> best;
    for (QQuickItem* stop : stopsIn(list)) {
        if (stop == except || !FocusKeeper::inSight(stop)) continue;
        const QRectF at = placeIn(stop, content);
        const std::tuple<qreal, bool, qreal> how{std::abs(at.top() - place.top()),
                                                 at.top() < place.top() - edgeSlack,
                                                 std::abs(at.left() - place.left())};
        if (!nearest || how < best) {
            best = how;
            nearest = stop;
        }
    }
    return nearest;
}

// Scrolls each view around `item` so that it shows, the innermost first.
void scrollIntoSight(QQuickItem* item) {
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!isScrolling(up)) continue;
        const QRectF place = placeIn(item, up);
        qreal shift = 0;
        if (place.top() < sightMargin)
            shift = place.top() - sightMargin;
        else if (place.bottom() > up->height() - sightMargin)
            shift =
                std::min(place.bottom() - (up->height() - sightMargin), place.top() - sightMargin);
        if (shift == 0) continue;
        const qreal origin = up->property("originY").toReal();
        const qreal end = origin + up->property("contentHeight").toReal() - up->height();
        const qreal now = up->property("contentY").toReal() + shift;
        up->setProperty("contentY", std::max(origin, std::min(now, std::max(origin, end))));
    }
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

bool FocusKeeper::inSight(const QQuickItem* item) {
    return seen(item, true);
}

void FocusKeeper::setWindow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
    }
    m_window = window;
    m_content = m_window ? m_window->contentItem() : nullptr;
    if (m_window) {
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
        connect(m_window, &QQuickWindow::afterAnimating, this, &FocusKeeper::place);
        m_window->installEventFilter(this);
    }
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

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::KeyPress) return false;
    // A key that scrolls the view around the focus (a page down in the transcript) may take
    // the focus out of sight: looked at once the frame it makes is laid out, rows made. A field
    // keeps it: it scrolls to show its own cursor.
    QQuickItem* focus = m_window->activeFocusItem();
    if (!focus || focus != m_focus || takesText(focus) || !showsAtAll(focus)) return false;
    m_keyed = focus;
    m_keyedAt.clear();
    for (QQuickItem* up = focus->parentItem(); up; up = up->parentItem())
        if (isScrolling(up)) m_keyedAt.append({up, up->property("contentY").toReal()});
    m_window->update();
    if (!m_keyFrame)
        m_keyFrame = connect(m_window, &QQuickWindow::afterAnimating, this, &FocusKeeper::keyDone);
    return false;
}

void FocusKeeper::keyDone() {
    disconnect(m_keyFrame);
    QQuickItem* focus = std::exchange(m_keyed, nullptr);
    const auto scrolled = std::exchange(m_keyedAt, {});
    if (!m_window || !focus || m_window->activeFocusItem() != focus || !focus->isVisible() ||
        inSight(focus))
        return;
    // The innermost view the key scrolled: the focus stays there, on what shows of it whole.
    for (const auto& [view, was] : scrolled) {
        if (!view || std::abs(view->property("contentY").toReal() - was) < 0.5) continue;
        if (!holdsFocus(view) || !reachableIn(view, m_window)) return;
        QQuickItem* content = contentOf(view);
        if (QQuickItem* near = content ? nearestTo(view, placeIn(focus, content), focus) : nullptr)
            return give(near);
        return give(view);
    }
}

void FocusKeeper::give(QQuickItem* item) {
    const Qt::FocusReason reason = m_visual ? Qt::TabFocusReason : Qt::OtherFocusReason;
    m_mending = true;
    holdItself(item, reason);
    m_mending = false;
    remember(item);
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
    place();
    // An item that hides keeps the focus: it is moved once the hiding is done.
    m_hides = connect(focus, &QQuickItem::visibleChanged, this, [this] {
        if (lost()) QMetaObject::invokeMethod(this, &FocusKeeper::mend, Qt::QueuedConnection);
    });
}

void FocusKeeper::holdItself(QQuickItem* item, Qt::FocusReason reason) {
    // A list is a focus scope: the focus would go on to the row it last held.
    if (isScrolling(item) && item->flags().testFlag(QQuickItem::ItemIsFocusScope))
        if (QQuickItem* inner = item->scopedFocusItem()) inner->setFocus(false, reason);
    item->forceActiveFocus(reason);
}

void FocusKeeper::place() {
    // Where it lies in the content of each list around it, which scrolling does not move; read
    // again at each frame, once rows are placed.
    if (!m_focus || m_focus->window() != m_window || !m_focus->isVisible()) return;
    m_places.clear();
    for (QQuickItem* up = m_focus->parentItem(); up; up = up->parentItem())
        if (isScrolling(up))
            if (QQuickItem* content = contentOf(up))
                m_places.append({up, placeIn(m_focus, content)});
}

void FocusKeeper::mend() {
    if (!lost()) return;
    // Rows made again (a list given anew) are placed first: a removed row's neighbour is the
    // row now at its place.
    QQuickWindowPrivate::get(m_window)->polishItems();
    const auto reachable = [this](const QQuickItem* item) { return reachableIn(item, m_window); };
    const auto placeFor = [&](const QQuickItem* list) -> std::optional<QRectF> {
        for (const auto& [around, place] : m_places)
            if (around == list) return place;
        return std::nullopt;
    };
    // A row its list let go as it scrolled away is no removal: the list stays where it was
    // scrolled to, and the focus goes to what shows of it there.
    for (const auto& [list, place] : m_places) {
        if (!list || !reachable(list)) continue;
        if (QQuickItem* content = contentOf(list)) {
            // Out of the list's sight, where its content still reaches: scrolled away.
            const QRectF now = content->mapRectToItem(list, place);
            const bool stillThere = place.bottom() <= list->property("contentHeight").toReal() + 1;
            if (!stillThere || (now.bottom() > 0 && now.top() < list->height())) continue;
            // Another list is left where it was scrolled to, the focus with it: a row given in
            // sight would be scrolled to its margin.
            if (!holdsFocus(list)) return;
            if (QQuickItem* near = nearestTo(list, place, nullptr)) return give(near);
            return give(list);
        }
    }
    // The shown parts around it, nearest first, the window's root aside. A popup that closed
    // has given the focus back to its opener by now, or left it to this.
    QList<QQuickItem*> parts;
    for (const QPointer<QQuickItem>& up : m_around)
        if (reachable(up) && up != m_content && up != m_content->parentItem()) parts.append(up);
    // The first control that can be scrolled into sight, for when none is in sight.
    QQuickItem* away = nullptr;
    const auto firstIn = [&](QQuickItem* part, bool fieldFirst) -> QQuickItem* {
        QQuickItem* found = nullptr;
        for (QQuickItem* stop : stopsIn(part)) {
            if (!away) away = stop;
            if (!inSight(stop)) continue;
            if (!fieldFirst || takesText(stop)) return stop;
            if (!found) found = stop;
        }
        return found;
    };
    for (QQuickItem* part : parts) {
        // The list around it picks among its rows.
        if (inScrollingContent(part)) continue;
        // In a list: the next row, else the one before, else the row in sight nearest its
        // place (its neighbours are made again when the whole list is), else the list itself
        // where it holds the focus.
        if (isScrolling(part)) {
            for (const QList<QPointer<QQuickItem>>* side : {&m_after, &m_before})
                for (const QPointer<QQuickItem>& near : *side)
                    if (reachable(near) && liesWithin(near, part) && inSight(near))
                        return give(near);
            if (const std::optional<QRectF> place = placeFor(part))
                if (QQuickItem* near = nearestTo(part, *place, nullptr)) return give(near);
            if (holdsFocus(part) && showsAtAll(part)) return give(part);
            if (!away) {
                const QList<QQuickItem*> stops = stopsIn(part);
                if (!stops.isEmpty()) away = stops.first();
            }
            continue;
        }
        if (QQuickItem* chosen = firstIn(part, true)) return give(chosen);
    }
    if (!m_lastResort.isEmpty())
        if (auto* last = m_content->findChild<QQuickItem*>(m_lastResort); reachable(last))
            return give(last);
    // Nothing shows in sight: the nearest control, brought into sight.
    if (away) {
        scrollIntoSight(away);
        give(away);
    }
}
