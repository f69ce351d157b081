#include "platform/SingleWindow.h"

#include "core/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray raiseLine = "raise\n";
const QByteArray doneLine = "ok\n";
const QString lockName = QStringLiteral(".korvu-window.lock");
const QString socketName = QStringLiteral(".korvu-window.sock");

// The data folder opened as a path, so that the socket inside it has a short name however
// long the folder's own path: a socket's path has room for about 100 bytes.
int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

QString socketPathIn(int folder) {
    if (folder < 0) return {};
    return QStringLiteral("/proc/self/fd/%1/").arg(folder) + socketName;
}

} // namespace

SingleWindow::SingleWindow(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(QDir(dataFolder).absolutePath()) {}

SingleWindow::~SingleWindow() {
    // The server removes its socket through the folder's handle: it goes first.
    m_server.reset();
    if (m_folder >= 0) ::close(m_folder);
}

SingleWindow::Start SingleWindow::start() {
    const QString lockPath = QDir(m_dataFolder).filePath(lockName);
    if (!PrivateFiles::makeFolder(m_dataFolder)) {
        m_cause =
            QStringLiteral("le dossier de donnees %1 ne peut pas etre cree").arg(m_dataFolder);
        return Start::unavailable;
    }
    m_lock = FileLock::tryHold(lockPath);
    if (m_lock.isHeld()) {
        listen();
        return Start::first;
    }
    if (!m_lock.isBusy()) {
        // The lock file itself could not be opened or locked: no other window is involved.
        QFile probe(lockPath);
        const QString why = probe.open(QIODevice::ReadWrite) ? QStringLiteral("verrou refuse")
                                                             : probe.errorString();
        m_cause = QStringLiteral("le fichier %1 ne peut pas etre ecrit (%2)").arg(lockPath, why);
        return Start::unavailable;
    }
    const int folder = openFolder(m_dataFolder);
    const QString path = socketPathIn(folder);
    if (path.isEmpty()) return Start::failed;
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    // The holder listens right after it took the lock: a start a moment behind it retries,
    // briefly. Once connected, a window still busy with its own start is given longer.
    const QDeadlineTimer listening(std::chrono::seconds(2));
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) break;
        socket.abort();
        if (listening.hasExpired()) return Start::failed;
        QThread::msleep(50);
    }
    const QDeadlineTimer deadline(std::chrono::seconds(20));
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
    m_folder = openFolder(m_dataFolder);
    const QString path = socketPathIn(m_folder);
    if (path.isEmpty()) return;
    // Left by a process that ended without closing it; we hold the lock, so it is no one's.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    // The data folder is the person's alone: the socket needs no modes of its own.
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
