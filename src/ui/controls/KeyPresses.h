#pragma once

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

/// Tells a key that went down from a key held down: which press of the application is the
/// user's own since a moment. A held key repeats, and Qt flags only some of its repeats as such
/// (under X11 a repeat can come as a release and a press bearing one time); here a press counts
/// only when its key was up, and a press that follows the key's release at once is the same hold.
/// Follows every window of the application from its first use on; main thread.
class KeyPresses : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KeyPresses(QObject* parent = nullptr);
    ~KeyPresses() override;

    /// The moment now, to be given to `pressedSince` later.
    Q_INVOKABLE int mark() const { return m_presses; }
    /// Whether the press being handled (or the latest one) went down after the mark.
    Q_INVOKABLE bool pressedSince(int mark) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressed(const QKeyEvent& key);
    void released(const QKeyEvent& key);

    // Every press counted so far; the latest press's number, or 0 when it was no fresh press.
    int m_presses = 0;
    int m_latest = 0;
    // The keys held down (one held while another is pressed keeps repeating); the press handled
    // last; the key let go last and when.
    QSet<int> m_down;
    int m_lastKey = 0;
    quint64 m_lastAt = 0;
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
};
