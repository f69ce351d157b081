/*
 * Plays the desktop's notification server for a test: it claims the service name on a bus
 * connection of its own and keeps what each Notify call carries.
 */
#include "StubNotifications.h"

StubNotifications::StubNotifications()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("korvu-stub-notifications"))) {
    // The object goes up before the name is claimed, so a caller that sees the name finds an
    // object behind it.
    m_enService = m_bus.isConnected() &&
                  m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                       QDBusConnection::ExportAllSlots) &&
                  m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

StubNotifications::~StubNotifications() {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("korvu-stub-notifications"));
}

uint StubNotifications::Notify(const QString&, uint remplace, const QString&, const QString& titre,
                               const QString& corps, const QStringList&, const QVariantMap& indices,
                               int) {
    m_recues.append(
        {titre, corps, indices.value(QStringLiteral("x-korvu-identifier")).toString(), remplace});
    emit recue();
    // The count serves as the id: the first notification gets 1, so 0 stays free to mean "replaces
    // nothing".
    return uint(m_recues.size());
}
