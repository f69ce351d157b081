#pragma once

#include <QString>

/// Hands a local file to the desktop, which opens it with the application registered for
/// its type, or shows it in the file manager. The path is absolute; a name that is not UTF-8
/// (PathText::decodeName) reaches the desktop as its own bytes.
namespace FileOpener {

void openWithDefaultApp(const QString& path);

// A file-manager window with the item selected (the desktop's FileManager1 service); without
// that service, the folder that holds it is opened.
void revealInFileManager(const QString& path);

} // namespace FileOpener
