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
