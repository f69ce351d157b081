/*
 * Backs the three links with Qt's desktop services and the platform's file opener; folder paths
 * become file URLs before opening.
 */
#include "settings/window/SettingsLinks.h"

#include "platform/FileOpener.h"

#include <QDesktopServices>

SettingsLinks SettingsLinks::desktop() {
    return {[](const QUrl& url) { QDesktopServices::openUrl(url); },
            [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
            [](const QString& folder) { FileOpener::revealInFileManager(folder); }};
}
