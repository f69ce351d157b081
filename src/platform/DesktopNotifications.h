#pragma once

#include <QString>

/// System notifications through the freedesktop notification service on the session bus.
/// Fire and forget: nothing is reported, and nothing happens when no server answers.
namespace DesktopNotifications {

/// Shows a notification with the default sound. `corps` is plain text: it is escaped, since
/// servers may read bodies as markup. `identifiant` names the notification for the server
/// (hint "x-korvu-identifier"); a later one with the same identifier replaces it (replaces_id).
void poster(const QString& identifiant, const QString& titre, const QString& corps);

} // namespace DesktopNotifications
