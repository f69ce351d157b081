#include "KeyPresses.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <algorithm>

namespace {
// A repeat that comes as a release and a press carries one time for both (X stamps each half as
// it makes it, a tick apart at most); a finger needs far longer to let a key go and press it
// again.
constexpr quint64 sameHoldMs = 10;
// Presses held back by the bridge to the accessibility bus, kept for when their copies come
// back; one the bridge let through is forgotten, and a few more than can be on their way.
constexpr qsizetype handedBackKept = 32;

// A guard's first frame: the start of the next frame takes in the item's changes, and the frame
// swapped after it shows them; one swapped before may still be on its way from the render
// thread, so a second swap is waited for.
constexpr int waitingForStart = 3;
constexpr int swapsAfterStart = 2;

// Every tracker made, one per engine.
QList<KeyPresses*>& trackers() {
    static QList<KeyPresses*> list;
    return list;
}

std::function<qint64()>& clockSlot() {
    static std::function<qint64()> clock;
    return clock;
}

qint64 steadyNow() {
    static QElapsedTimer steady = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return steady.elapsed();
}

qint64 now() {
    if (clockSlot()) return clockSlot()();
    return steadyNow();
}

// A key's time comes from the windowing system's clock. The least difference seen between it
// and the moment a key is handled is taken as the two clocks' offset, a key handled at once;
// any more is the time the key waited to be handled. More than this is another clock (keys
// made by another source): the offset is taken again.
constexpr qint64 otherClockMs = 10000;
// A key handled within this of its making counts as handled at once: the two clocks' ticks and
// the handling itself take a little.
constexpr qint64 atOnceMs = 40;

// The keys that press a control.
bool pressesControls(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// Whether `item` is a control that `key` presses, by what it is built on or by what it reads
// as; a list, a text or a page a key scrolls is none. A field of one line takes Return as its
// end: what it then does is pressed too.
bool pressedByKeys(const QQuickItem* item, int key) {
    if (item->inherits("QQuickTextInput")) return key != Qt::Key_Space;
    if (item->inherits("QQuickTextEdit")) return false;
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")) return true;
    if (const auto* told = qobject_cast<QQuickAccessibleAttached*>(
            qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, false))) {
        switch (told->role()) {
        case QAccessible::Button:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::ListItem:
        case QAccessible::TreeItem:
        case QAccessible::Link:
        case QAccessible::MenuItem:
        case QAccessible::PageTab:
            return true;
        default:
            break;
        }
    }
    return false;
}
} // namespace

void KeyPresses::setClock(std::function<qint64()> clock) {
    clockSlot() = std::move(clock);
}

KeyPresses::KeyPresses(QObject* parent)
    : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    trackers().append(this);
}

KeyPresses::~KeyPresses() {
    trackers().removeOne(this);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyPresses::pressedSince(int mark) const {
    return m_latest > mark;
}

bool KeyPresses::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    // A key let go in another application leaves nothing held here.
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            m_down.clear();
        return false;
    default:
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A key comes to its window first, where it is told apart; then to its items.
    if (watched->isWindowType()) {
        atWindow(*key, event->spontaneous());
        return false;
    }
    if (event == m_unclaimed) {
        // The press went on to the items at once: no copy of it will come back.
        if (!m_handedBack.isEmpty()) m_handedBack.removeLast();
        m_unclaimed = nullptr;
    }
    return event->type() != QEvent::ShortcutOverride && heldOff(watched, *key);
}

void KeyPresses::atWindow(const QKeyEvent& key, bool fromSystem) {
    if (key.key() == 0) return;
    // The bridge to the accessibility bus holds each key back until the bus has seen it, then
    // hands a copy on, without its time: the copy is the press it holds, judged as it came.
    const bool copy = !fromSystem && key.timestamp() == 0;
    switch (key.type()) {
    case QEvent::ShortcutOverride:
        if (copy) return;
        // The bridge, started after this tracker, filters the keys before it: this tracker
        // must see each key as it comes, its release too, to tell a press from a hold.
        if (fromSystem) QCoreApplication::instance()->installEventFilter(this);
        pressed(key);
        return;
    case QEvent::KeyPress:
        if (copy) {
            handedBack(key);
            return;
        }
        pressed(key);
        if (m_handedBack.size() == handedBackKept) m_handedBack.removeFirst();
        m_handedBack.append({key.key(), m_latest, m_latestAt});
        m_unclaimed = &key;
        return;
    case QEvent::KeyRelease:
        m_unclaimed = nullptr;
        if (!copy) released(key);
        return;
    default:
        return;
    }
}

void KeyPresses::handedBack(const QKeyEvent& key) {
    m_followed = true;
    for (auto held = m_handedBack.begin(); held != m_handedBack.end(); ++held)
        if (held->key == key.key()) {
            m_latest = held->press;
            m_latestAt = held->at;
            m_handedBack.erase(held);
            return;
        }
}

void KeyPresses::pressed(const QKeyEvent& key) {
    m_followed = true;
    // The press judged last, delivered again after the shortcuts had their say.
    if (key.key() == m_lastKey && key.timestamp() == m_lastAt) return;
    m_lastKey = key.key();
    m_lastAt = key.timestamp();
    const bool held = m_down.contains(key.key());
    const bool sameHold = key.key() == m_releasedKey && key.timestamp() >= m_releasedAt &&
                          key.timestamp() - m_releasedAt <= sameHoldMs;
    m_down.insert(key.key());
    m_releasedKey = 0;
    // A repeat, flagged or not, is no press of its own.
    m_latest = held || sameHold || key.isAutoRepeat() ? 0 : ++m_presses;
    // When the key went down, not when it is handled: a key queued behind other work keeps
    // its own moment.
    const qint64 apart = steadyNow() - static_cast<qint64>(key.timestamp());
    if (!m_clocksKnown || apart < m_clocksApart || apart - m_clocksApart > otherClockMs) {
        m_clocksApart = apart;
        m_clocksKnown = true;
    }
    m_latestAt = now() - std::max<qint64>(0, apart - m_clocksApart - atOnceMs);
}

void KeyPresses::released(const QKeyEvent& key) {
    // A flagged release is the first half of a repeat: the press that follows says so too.
    m_down.remove(key.key());
    m_releasedKey = key.key();
    m_releasedAt = key.timestamp();
    m_lastKey = 0;
}

bool KeyPresses::heldOff(QObject* watched, const QKeyEvent& key) {
    if (!pressesControls(key.key())) return false;
    // Delivered to the window first, then to its focused item and up its parents.
    auto* item = qobject_cast<QQuickItem*>(watched);
    if (!item) return false;
    const bool control = pressedByKeys(item, key.key());
    if (key.type() == QEvent::KeyPress) {
        PressedOn& on = m_pressedOn[key.key()];
        // A held key goes on typing where its press went (a field), and nowhere else.
        if (!fresh()) return control || on.first != item;
        if (on.press != m_latest) on = {m_latest, item, nullptr};
        if (control && !on.control) on.control = item;
        return false;
    }
    // A flagged release is half of a repeat; the last one, of a key held since before the
    // focus came here, lets go of a press this control never took.
    if (!control) return false;
    return key.isAutoRepeat() || m_pressedOn.value(key.key()).control != item;
}

void KeyPresses::guard(QQuickItem* item) {
    if (!item) return;
    if (!m_guards.contains(item))
        connect(item, &QObject::destroyed, this, [this, item] { m_guards.remove(item); });
    m_guards.insert(item, Guard{waitingForStart, 0, 0});
    watchFrames(item);
    announceHeld(item);
}

void KeyPresses::watchFrames(QQuickItem* item) {
    QQuickWindow* window = item->window();
    if (!window) {
        // Given a window later, as a sheet's content is once its sheet is shown.
        auto* once = new QObject(this);
        connect(item, &QQuickItem::windowChanged, once, [this, item, once](QQuickWindow* given) {
            if (!given) return;
            delete once;
            if (m_guards.contains(item)) watchFrames(item);
        });
        connect(item, &QObject::destroyed, once, [once] { delete once; });
        return;
    }
    if (!window->property("korvuKeyPressesWatch").toBool()) {
        window->setProperty("korvuKeyPressesWatch", true);
        connect(window, &QQuickWindow::afterAnimating, this, [this, window] {
            for (auto guard = m_guards.begin(); guard != m_guards.end(); ++guard)
                if (guard->frames == waitingForStart && guard.key()->window() == window) {
                    guard->frames = swapsAfterStart;
                    window->update();
                }
        });
        // Sent from the render thread where there is one: queued to this thread.
        connect(window, &QQuickWindow::frameSwapped, this, [this, window] {
            for (auto guard = m_guards.begin(); guard != m_guards.end(); ++guard) {
                if (guard->frames <= 0 || guard->frames > swapsAfterStart ||
                    guard.key()->window() != window)
                    continue;
                if (--guard->frames == 0) {
                    guard->mark = m_presses;
                    guard->at = now();
                    // Its approving controls read enabled again once the guard ends.
                    QTimer::singleShot(guardMs, this, [item = QPointer<QQuickItem>(guard.key())] {
                        if (item) announceHeld(item);
                    });
                } else {
                    window->update();
                }
            }
        });
    }
    window->update();
}

bool KeyPresses::holds(const QQuickItem* item) {
    if (!item || !item->property("approves").toBool()) return false;
    for (const KeyPresses* tracker : trackers())
        for (const QQuickItem* within = item; within; within = within->parentItem()) {
            const auto guard = tracker->m_guards.constFind(const_cast<QQuickItem*>(within));
            if (guard == tracker->m_guards.constEnd()) continue;
            if (guard->frames > 0 || now() - guard->at < guardMs) return true;
            break;
        }
    return false;
}

void KeyPresses::announceHeld(QQuickItem* guarded) {
    // An item out of a window has no node on the bus yet: it reads its state when it shows.
    if (!QAccessible::isActive() || !guarded->window()) return;
    const std::function<void(QQuickItem*)> each = [&](QQuickItem* item) {
        if (item->property("approves").toBool() && item->isVisible()) {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        }
        for (QQuickItem* child : item->childItems())
            each(child);
    };
    each(guarded);
}

bool KeyPresses::approves(QQuickItem* item) const {
    if (!fresh()) return false;
    for (QQuickItem* within = item; within; within = within->parentItem()) {
        const auto guard = m_guards.constFind(within);
        if (guard == m_guards.constEnd()) continue;
        return guard->frames == 0 && m_latest > guard->mark && m_latestAt - guard->at >= guardMs;
    }
    return true;
}

bool KeyPresses::takesReturn(QQuickItem* item) const {
    if (!item) return false;
    // A choice among several (a kind, a colour) says it leaves Return to the sheet.
    const QVariant own = item->property("returnPresses");
    if (own.isValid()) return own.toBool();
    // A button, a list's row, a drop-down: Return presses or opens it.
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")) return true;
    // Text of several lines that can be written: Return adds a line.
    if (item->inherits("QQuickTextEdit")) return !item->property("readOnly").toBool();
    // A control made of plain items reads as what it is.
    if (const auto* told = qobject_cast<QQuickAccessibleAttached*>(
            qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, false))) {
        switch (told->role()) {
        case QAccessible::Button:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ComboBox:
        case QAccessible::ListItem:
        case QAccessible::Link:
        case QAccessible::MenuItem:
        case QAccessible::PageTab:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool KeyPresses::waitingForFrames() {
    for (const KeyPresses* tracker : trackers())
        for (const Guard& guard : tracker->m_guards)
            if (guard.frames > 0) return true;
    return false;
}
