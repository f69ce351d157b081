#pragma once

#include <QDateTime>
#include <QString>

/// The texts and measures of the live status line and its gauge, from the engine's values and
/// the time of the redraw.
namespace StatusLabels {

/// "42s" under a minute, else "1m15" (whole minutes, two-digit seconds); 0s for a future start.
QString elapsedLabel(const QDateTime& since, const QDateTime& now);
/// "999 car.", then "1.0k car.", "12.3k car.".
QString volumeLabel(qint64 chars);
/// The cursor shows during even half-seconds since the first of January 2001.
bool cursorOn(const QDateTime& now);
/// The accent part of a gauge `width` long: at least 2, at most the whole width.
double gaugeFill(double fraction, double width);
/// The transcript's end is in view: the bottom anchor's top edge lies at least `threshold`
/// above the area's bottom edge. The threshold stays under the space below the anchor, so a
/// long conversation scrolled fully down is at the bottom.
inline constexpr double bottomThreshold = 40;
bool atBottom(double anchorTop, double areaBottom);

} // namespace StatusLabels
