#pragma once

#include <QByteArray>
#include <QDateTime>
#include <ctime>

// Pins the process's time zone to one with daylight saving while it lives: its changes in 2026
// fall on 29 March and 25 October.
class ParisTime {
public:
    ParisTime() : m_previous(qgetenv("TZ")) {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }
    ~ParisTime() {
        qputenv("TZ", m_previous);
        tzset();
    }
    ParisTime(const ParisTime&) = delete;
    ParisTime& operator=(const ParisTime&) = delete;

    // A local time of 2026 in that zone.
    static QDateTime at(int month, int day, int hour, int minute = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
    }

private:
    QByteArray m_previous;
};
