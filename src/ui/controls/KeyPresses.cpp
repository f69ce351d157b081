#include "KeyPresses.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {
// A repeat that comes as a release and a press carries one time for both; a finger needs far
// longer to let a key go and press it again.
constexpr quint64 sameHoldMs = 30;
} // namespace

KeyPresses::KeyPresses(QObject* parent)
    : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyPresses::~KeyPresses() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyPresses::pressedSince(int mark) const {
    return m_latest > mark;
}

bool KeyPresses::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // A press reaches the shortcuts first, as an override asked of the focus, then the items:
    // each of these deliveries is the same press.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        pressed(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::KeyRelease:
        released(*static_cast<QKeyEvent*>(event));
        break;
    // A key let go in another application leaves nothing held here.
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            m_down.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyPresses::pressed(const QKeyEvent& key) {
    if (key.key() == 0) return;
    // The press handled last, delivered again to the items after the shortcuts.
    if (key.key() == m_lastKey && key.timestamp() == m_lastAt && !key.isAutoRepeat()) return;
    m_lastKey = key.key();
    m_lastAt = key.timestamp();
    const bool held = m_down.contains(key.key());
    const bool sameHold = key.key() == m_releasedKey && key.timestamp() >= m_releasedAt &&
                          key.timestamp() - m_releasedAt <= sameHoldMs;
    m_down.insert(key.key());
    m_releasedKey = 0;
    // A repeat, flagged or not, is no press of its own.
    m_latest = held || sameHold || key.isAutoRepeat() ? 0 : ++m_presses;
}

void KeyPresses::released(const QKeyEvent& key) {
    // A flagged release is the first half of a repeat: the press that follows says so too.
    m_down.remove(key.key());
    m_releasedKey = key.key();
    m_releasedAt = key.timestamp();
    m_lastKey = 0;
}
