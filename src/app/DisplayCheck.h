#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <optional>

/// Whether a window can be opened at all, checked before the application object exists: Qt
/// aborts with a misleading "reinstalling the application may fix this problem" when it finds
/// no display, so the start explains itself instead.
namespace DisplayCheck {

/// The message naming the fix when the environment names neither a display server
/// (DISPLAY, WAYLAND_DISPLAY) nor a Qt platform (QT_QPA_PLATFORM); nothing otherwise.
std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment);

/// The message naming the fix when a display or Qt platform is named but cannot start (no
/// server behind DISPLAY, an unknown QT_QPA_PLATFORM).
QString platformFailureMessage(const QProcessEnvironment& environment);

/// False, after printing the message to the error output, when there is no display.
bool displayAvailable();

/// Held while the application object is made: a platform that cannot start then ends the
/// program with platformFailureMessage() and status 1 instead of Qt's abort.
struct PlatformStartGuard {
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

} // namespace DisplayCheck
