#pragma once

#include <QRect>
#include <QSize>

/// Where the window opens at start: its preferred size, cut to what the screen's free area
/// holds with room for the window manager's title bar, centred on that area. Where the display
/// server does not tell the free area (Wayland gives the whole output: its panels and the title
/// bar Qt draws are not taken off), the window opens maximised unless its preferred size fits
/// with room for both, and the compositor fits it.
namespace WindowPlacement {

/// The height kept free above the window's content for a title bar the window manager adds.
inline constexpr int titleBarAllowance = 40;
/// The height kept free for the desktop's panels where the free area is not told.
inline constexpr int panelAllowance = 48;

struct Placement {
    QRect geometry;         // the content's geometry, also when maximised (the restored size)
    bool maximised = false; // opens maximised
};

/// The content's first geometry on a screen whose free area is `available` (logical pixels).
[[nodiscard]] QRect initialGeometry(const QRect& available, const QSize& preferred);

/// The first placement on a screen whose area is `available`: the free area when
/// `freeAreaKnown`, else the whole output.
[[nodiscard]] Placement initialPlacement(const QRect& available, const QSize& preferred,
                                         bool freeAreaKnown);

} // namespace WindowPlacement
