#include "platform/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

void FileOpener::openWithDefaultApp(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
