/*
 * Stateless formatting and measuring: the current time is always passed in, so equal arguments
 * give equal results.
 */
#include "ui/main/chat/StatusLabels.h"

#include <algorithm>
#include <cmath>

namespace StatusLabels {

QString elapsedLabel(const QDateTime& since, const QDateTime& now) {
    // Part seconds are dropped: 59999 ms still reads "59s".
    const qint64 seconds = std::max<qint64>(0, since.msecsTo(now) / 1000);
    if (seconds < 60) return QStringLiteral("%1s").arg(seconds);
    // Minutes are not split into hours: 3600 seconds read "60m00".
    return QStringLiteral("%1m%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString volumeLabel(qint64 chars) {
    if (chars < 1000) return QStringLiteral("%1 car.").arg(chars);
    return QString::asprintf("%.1fk car.", double(chars) / 1000.0);
}

bool cursorOn(const QDateTime& now) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 halves = reference.msecsTo(now) / 500;
    return halves % 2 == 0;
}

double gaugeFill(double fraction, double width) {
    if (std::isnan(fraction)) return 2;
    // The minimum wins over the width, so a gauge narrower than 2 still gets 2.
    return std::max(2.0, width * std::clamp(fraction, 0.0, 1.0));
}

bool atBottom(double anchorTop, double areaBottom) {
    // With the area's bottom at 600, an anchor at 560 counts and one at 561 does not.
    return anchorTop <= areaBottom - bottomThreshold;
}

} // namespace StatusLabels
