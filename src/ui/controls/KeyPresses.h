#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QKeyEvent;
class QQuickItem;

/// Tells a key that went down from a key held down: which press of the application is the
/// user's own since a moment. A held key repeats, and Qt flags only some of its repeats as such
/// (under X11 a repeat can come as a release and a press bearing one time); here a press counts
/// only when its key was up, and a press that follows the key's release at once is the same hold.
/// Follows every window of the application from its first use on; main thread.
///
/// It also keeps the keys off what approves for a while: an item given to `guard` (a sheet that
/// allows, a card that confirms) takes no approving press that began before its first frame was
/// on screen, nor one made within `guardMs` after it. A press's moment is when its key went
/// down, by the key's own time, however late it is handled. A person typing elsewhere as it comes,
/// or holding a key, approves nothing; a click is never held back.
///
/// And it keeps held keys off every control that a key presses (a button, a row, a menu item,
/// a switch): Return, Enter and Space reach one only on their own press, never as a held key's
/// repeats, and a control lets go of them only where their press went. A held key presses one
/// control once, and what its press opened or focused takes none of its repeats; a field it went
/// down in takes them, as typing.
class KeyPresses : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// How long after its first frame a guarded item takes no approving press.
    static constexpr qint64 guardMs = 750;

    explicit KeyPresses(QObject* parent = nullptr);
    ~KeyPresses() override;

    /// The moment now, to be given to `pressedSince` later.
    Q_INVOKABLE int mark() const { return m_presses; }
    /// Whether the press being handled (or the latest one) went down after the mark.
    Q_INVOKABLE bool pressedSince(int mark) const;
    /// Whether the press being handled is a press of its own, not a held key's repeat. The
    /// first press of all, in whose handling this tracker may have been made, counts as one.
    Q_INVOKABLE bool fresh() const { return m_latest != 0 || !m_followed; }

    /// Starts the guard of `item` over again: it holds from now until `guardMs` after the next
    /// frame of the item's window is on screen.
    Q_INVOKABLE void guard(QQuickItem* item);
    /// Whether the press being handled may approve in `item`: a fresh press and, within a
    /// guarded item, one that went down after its first frame and its guard.
    Q_INVOKABLE bool approves(QQuickItem* item) const;
    /// Whether `item` takes Return for itself, as a focused button does: a sheet's default
    /// action then leaves the key to it.
    Q_INVOKABLE bool takesReturn(QQuickItem* item) const;
    /// Whether `item`, a control that approves, is held by the guard of an item around it: it
    /// reads disabled to a screen reader until a press on it can approve.
    [[nodiscard]] static bool holds(const QQuickItem* item);
    /// Whether some guarded item, of any engine's tracker, still waits for its first frame.
    [[nodiscard]] static bool waitingForFrames();

    /// The clock the guard reads, in milliseconds; a test gives one it moves itself. Null puts
    /// the steady clock back.
    static void setClock(std::function<qint64()> clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Guard {
        // Frames still to come before the item counts as on screen; 0 once it is.
        int frames = 0;
        int mark = 0;
        qint64 at = 0;
    };

    // A key on its way to a window, from the windowing system or handed on again.
    void atWindow(const QKeyEvent& key, bool fromSystem);
    void pressed(const QKeyEvent& key);
    void released(const QKeyEvent& key);
    // A press the bridge to the accessibility bus held back, come back: judged as it came.
    void handedBack(const QKeyEvent& key);
    // Whether the press or release of `key`, on its way to `watched`, is kept from it: a
    // repeat of a key that presses controls, or the release of one whose press went elsewhere.
    bool heldOff(QObject* watched, const QKeyEvent& key);
    void watchFrames(QQuickItem* item);
    // Tells the bus that the approving controls in `guarded` change their state.
    static void announceHeld(QQuickItem* guarded);

    // Every press counted so far; the latest press's number, or 0 when it was no fresh press;
    // when it went down.
    int m_presses = 0;
    int m_latest = 0;
    bool m_followed = false;
    qint64 m_latestAt = 0;
    // The least gap seen between the steady clock and a key's own time (see `pressed`).
    qint64 m_clocksApart = 0;
    bool m_clocksKnown = false;
    // The keys held down (one held while another is pressed keeps repeating); the press handled
    // last; the key let go last and when.
    QSet<int> m_down;
    int m_lastKey = 0;
    quint64 m_lastAt = 0;
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
    QHash<QQuickItem*, Guard> m_guards;
    // Presses that reached a window and may come back later as copies, oldest first; the one
    // that reached it last, until it is seen at an item or another key comes.
    struct Judged {
        int key = 0;
        int press = 0;
        qint64 at = 0;
    };
    QList<Judged> m_handedBack;
    const QEvent* m_unclaimed = nullptr;
    // For each key that presses controls, the press that went down last, the first item and
    // the first control it reached: its repeats are for that item, its release for that control.
    struct PressedOn {
        int press = 0;
        QPointer<QQuickItem> first;
        QPointer<QQuickItem> control;
    };
    QHash<int, PressedOn> m_pressedOn;
};
