#include "platform/FileOpener.h"

#include "core/PathText.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

// The file's address spelt from its name's own bytes: a byte that is not UTF-8 stays that byte
// ("%E9"), where the name spelt as text would lead to another file.
QUrl addressOf(const QString& path) {
    return QUrl::fromEncoded("file://" + PathText::encodeName(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

} // namespace

void FileOpener::openWithDefaultApp(const QString& path) {
    QDesktopServices::openUrl(addressOf(path));
}

void FileOpener::revealInFileManager(const QString& path) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                           service, QStringLiteral("ShowItems"));
        call << QStringList{addressOf(path).toString(QUrl::FullyEncoded)} << QString();
        bus.asyncCall(call);
        return;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    openWithDefaultApp(slash > 0 ? path.left(slash) : QStringLiteral("/"));
}
