#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotifications {

void poster(const QString& identifiant, const QString& titre, const QString& corps) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage appel = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap indices;
    indices.insert(QStringLiteral("x-korvu-identifier"), identifiant);
    indices.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    appel << QStringLiteral("Korvu") << quint32(0) << QString() << titre << corps.toHtmlEscaped()
          << QStringList() << indices << qint32(-1);
    // No reply is awaited: a missing server must not hold anything up.
    bus.send(appel);
}

} // namespace DesktopNotifications
