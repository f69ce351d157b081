#pragma once

#include <QString>

/// Hands a local file to the desktop, which opens it with the application registered for
/// its type.
namespace FileOpener {

void openWithDefaultApp(const QString& path);

} // namespace FileOpener
