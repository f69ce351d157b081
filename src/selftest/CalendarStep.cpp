#include "selftest/CalendarStep.h"

bool isCalendarStep(const QDateTime& from, const QDateTime& to, int days) {
    if (!from.isValid() || !to.isValid()) return false;
    const QDateTime start = from.toLocalTime();
    const QDateTime end = to.toLocalTime();
    const QDate date = start.date().addDays(days);
    if (end.date() != date) return false;
    // Either of the two instants of the hour repeated in autumn counts.
    if (end.time() == start.time()) return true;
    // Only a time of day that the date skips (spring) may move: to the first moment after it.
    const QDateTime exact(date, start.time(), Qt::LocalTime);
    if (exact.isValid() && exact.time() == start.time()) return false;
    const QTime before = to.addSecs(-1).toLocalTime().time();
    return end.time() > start.time() && before < start.time();
}
