#include "platform/DesktopNotifications.h"

#include "core/TextCuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotifications {

namespace {

// The server's id of the last notification posted under each identifier: a new one with the
// same identifier replaces it rather than piling up.
QHash<QString, quint32>& shownIds() {
    static QHash<QString, quint32> ids;
    return ids;
}

} // namespace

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
    // Outside text (a subject, a model's reason) can reorder nothing of ours: its format
    // controls are dropped, as the views drop them.
    appel << QStringLiteral("Korvu") << shownIds().value(identifiant, 0) << QString()
          << TextCuts::withoutFormatControls(titre)
          << TextCuts::withoutFormatControls(corps).toHtmlEscaped() << QStringList() << indices
          << qint32(-1);
    // The reply is read when it comes: a missing server must not hold anything up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(appel));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [identifiant](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<quint32> reply = *done;
                         if (reply.isValid()) shownIds().insert(identifiant, reply.value());
                         done->deleteLater();
                     });
}

} // namespace DesktopNotifications
