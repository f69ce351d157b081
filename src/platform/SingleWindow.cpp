#include "platform/SingleWindow.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray raiseLine = "raise\n";
const QByteArray doneLine = "ok\n";

// A folder only this user can enter: the runtime folder, else one of ours in the temporary
// folder, refused when someone else made it or can enter it.
QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvu-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat facts {};
    if (::lstat(QFile::encodeName(folder).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode) ||
        facts.st_uid != ::getuid() || (facts.st_mode & 077) != 0)
        return {};
    return folder;
}

} // namespace

SingleWindow::SingleWindow(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(QDir(dataFolder).absolutePath()) {}

SingleWindow::~SingleWindow() = default;

QString SingleWindow::socketPath(const QString& dataFolder) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    // Short whatever the data folder's length: a socket's path has room for about 100 bytes.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QDir(dataFolder).absolutePath()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return folder + QStringLiteral("/korvu-window-") + QString::fromLatin1(key);
}

SingleWindow::Start SingleWindow::start() {
    QDir().mkpath(m_dataFolder);
    m_lock = FileLock::tryHold(QDir(m_dataFolder).filePath(QStringLiteral(".korvu-window.lock")));
    if (m_lock.isHeld()) {
        listen();
        return Start::first;
    }
    const QString path = socketPath(m_dataFolder);
    if (path.isEmpty()) return Start::failed;
    // The holder listens right after it took the lock: a start a moment behind it retries.
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) break;
        socket.abort();
        if (deadline.hasExpired()) return Start::failed;
        QThread::msleep(100);
    }
    socket.write(raiseLine);
    if (!socket.waitForBytesWritten(5000)) return Start::failed;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))) ||
            deadline.hasExpired())
            return Start::failed;
    }
    return socket.readLine() == doneLine ? Start::forwarded : Start::failed;
}

void SingleWindow::listen() {
    const QString path = socketPath(m_dataFolder);
    if (path.isEmpty()) return;
    // Left by a process that ended without closing it; we hold the lock, so it is no one's.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("korvu: the window cannot be reached by a later start: %s",
                 qUtf8Printable(m_server->errorString()));
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    // A peer that sends no line within reason is dropped.
                    if (socket->bytesAvailable() > 64) socket->abort();
                    return;
                }
                if (socket->readLine() != raiseLine) {
                    socket->abort();
                    return;
                }
                emit raiseRequested();
                socket->write(doneLine);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
}
