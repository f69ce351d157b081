/*
 * Reads two animation settings over the session bus and merges them into one flag for less motion.
 * The constructor subscribes to changes, then asks for both current values without blocking.
 * Replies and later change signals both end in take(), which updates the flag for one desktop and
 * emits a signal when the combined answer differs.
 */
#include "platform/DesktopMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAnimations = QStringLiteral("enable-animations");
const QString kdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeAnimationFactor = QStringLiteral("AnimationDurationFactor");

// Older portals wrap the value of Read in a second variant.
QVariant unwrapped(QVariant value) {
    // Peels as many layers as there are, so a value wrapped once, twice or not at all comes out
    // the same.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopMotion& DesktopMotion::shared() {
    // Never deleted, so code that runs late in shutdown can still call it. The first call sends
    // the requests, and reduceMotion() is false until a reply says otherwise.
    static DesktopMotion* const motion = new DesktopMotion;
    return *motion;
}

DesktopMotion::DesktopMotion() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // From whichever process holds the portal's name, now or later.
    bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    // Asked after the subscription, so a change made between the two steps still arrives as a
    // signal.
    ask(gnomeInterface, gnomeAnimations);
    ask(kdeGlobals, kdeAnimationFactor);
}

void DesktopMotion::ask(const QString& nameSpace, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << nameSpace << key;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The lambda keeps its own copies of both names, because the reply comes after ask() has
    // returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *done;
                // No portal, or a desktop without that setting: motion stays as it is.
                if (reply.isError()) return;
                take(nameSpace, key, unwrapped(reply.value().variant()));
            });
}

void DesktopMotion::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    take(arguments[0].toString(), arguments[1].toString(), unwrapped(arguments[2]));
}

void DesktopMotion::take(const QString& nameSpace, const QString& key, const QVariant& value) {
    // A value that cannot be read as the expected type falls through to the return and leaves the
    // flags alone.
    if (nameSpace == gnomeInterface && key == gnomeAnimations && value.canConvert<bool>())
        m_gnomeReduces = !value.toBool();
    else if (nameSpace == kdeGlobals && key == kdeAnimationFactor && value.canConvert<double>())
        m_kdeReduces = value.toDouble() <= 0;
    else
        return;
    // Either setting is enough: with GNOME's animations off, a KDE factor of 1 leaves the result
    // true and emits nothing.
    const bool reduce = m_gnomeReduces || m_kdeReduces;
    if (reduce == m_reduce) return;
    // Stored before the signal, so a slot that calls reduceMotion() gets the new value.
    m_reduce = reduce;
    emit reduceMotionChanged();
}
