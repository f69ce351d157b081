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
    case QEvent::ApplicationDeactivate:
        m_downKey = 0;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyPresses::pressed(const QKeyEvent& key) {
    if (key.key() == 0) return;
    const bool held = key.key() == m_downKey;
    // The press counted last, delivered again to the items after the shortcuts.
    if (held && key.timestamp() == m_downAt && !key.isAutoRepeat()) return;
    const bool sameHold = key.key() == m_releasedKey && key.timestamp() >= m_releasedAt &&
                          key.timestamp() - m_releasedAt <= sameHoldMs;
    m_downKey = key.key();
    m_downAt = key.timestamp();
    m_releasedKey = 0;
    // A repeat, flagged or not, is no press of its own.
    m_latest = held || sameHold || key.isAutoRepeat() ? 0 : ++m_presses;
}

void KeyPresses::released(const QKeyEvent& key) {
    // A flagged release is the first half of a repeat: the press that follows says so too.
    if (key.key() == m_downKey) m_downKey = 0;
    m_releasedKey = key.key();
    m_releasedAt = key.timestamp();
}
