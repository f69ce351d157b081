#include "app/window/WindowPlacement.h"

#include <algorithm>

QRect WindowPlacement::initialGeometry(const QRect& available, const QSize& preferred) {
    const int width = std::min(preferred.width(), available.width());
    const int height =
        std::min(preferred.height(), std::max(available.height() - titleBarAllowance, 1));
    // The frame, title bar included, is what is centred.
    const int frameHeight = height + titleBarAllowance;
    const int x = available.x() + (available.width() - width) / 2;
    const int y =
        available.y() + std::max(0, (available.height() - frameHeight) / 2) + titleBarAllowance;
    return {x, y, width, height};
}

WindowPlacement::Placement WindowPlacement::initialPlacement(const QRect& available,
                                                             const QSize& preferred,
                                                             bool freeAreaKnown) {
    if (freeAreaKnown) return {initialGeometry(available, preferred), false};
    // The free area is at most the output less the panels; what does not fit it with room to
    // spare is left to the compositor, which knows the panels.
    const QRect free = available.adjusted(0, panelAllowance, 0, 0);
    const bool fits = preferred.width() <= free.width() &&
                      preferred.height() + titleBarAllowance <= free.height();
    return {initialGeometry(free, preferred), !fits};
}
