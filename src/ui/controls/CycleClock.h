#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

/// Where a slow endless cycle stands, from 0 at its start to just under 1 at its end, stepped by
/// the event loop's timer a few times a second instead of by the display's refresh. For ambient
/// motion that moves a fraction of a pixel between two steps (a halo that grows and fades, a dot
/// that breathes): a window that is otherwise still then draws one frame a step, where an
/// animation would have it draw one a refresh for as long as the motion lasts.
class CycleClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // A cycle's length and the time between two steps, in milliseconds.
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // 0 while stopped; the cycle starts again from 0 at each start.
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)

public:
    explicit CycleClock(QObject* parent = nullptr);

    [[nodiscard]] bool running() const { return m_running; }
    void setRunning(bool running);
    [[nodiscard]] int duration() const { return m_duration; }
    void setDuration(int duration);
    [[nodiscard]] int interval() const { return m_timer.interval(); }
    void setInterval(int interval);
    [[nodiscard]] qreal progress() const { return m_progress; }

signals:
    void runningChanged();
    void durationChanged();
    void intervalChanged();
    void progressChanged();

private:
    void step();
    void setProgress(qreal progress);

    bool m_running = false;
    int m_duration = 1000;
    qreal m_progress = 0;
    QTimer m_timer;
    // Steps read the time since the start, so a late step does not slow the cycle down.
    QElapsedTimer m_since;
};
