#pragma once

#include <QRect>
#include <QSize>

/// Where the window opens at start: its preferred size, cut to what the screen's free area
/// holds with room for the window manager's title bar, centred on that area.
namespace WindowPlacement {

/// The height kept free above the window's content for a title bar the window manager adds.
inline constexpr int titleBarAllowance = 40;

/// The content's first geometry on a screen whose free area is `available` (logical pixels).
[[nodiscard]] QRect initialGeometry(const QRect& available, const QSize& preferred);

} // namespace WindowPlacement
