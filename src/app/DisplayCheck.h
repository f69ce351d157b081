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

/// False, after printing the message to the error output, when there is no display.
bool displayAvailable();

} // namespace DisplayCheck
