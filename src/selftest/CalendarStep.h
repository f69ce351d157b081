#pragma once

#include <QDateTime>

/// Whether `to` lies `days` calendar days after `from` in the local calendar and time zone, at
/// the same time of day. A day or a week is not a fixed number of seconds: across a
/// daylight-saving change it is an hour shorter or longer. Where the time of day does not exist
/// on the later date (the hour skipped in spring), the first moment after it that exists counts.
bool isCalendarStep(const QDateTime& from, const QDateTime& to, int days);
