#pragma once

#include <QString>
#include <QUrl>
#include <functional>

/// How the settings window reaches the desktop: a web page in the browser, a folder shown in
/// the file manager. Tests hand in their own to see what would open.
struct SettingsLinks {
    std::function<void(const QUrl&)> openPage;
    std::function<void(const QString&)> openFolder;
    std::function<void(const QString&)> revealFolder;

    /// The desktop's browser and file manager.
    static SettingsLinks desktop();
};
