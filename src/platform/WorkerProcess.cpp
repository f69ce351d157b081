/*
 * Starts a helper program on one end of a socket pair and turns the bytes from the other end back
 * into whole messages. The constructor does all the setup and sets m_alive last, so after a failed
 * start send() does nothing and died() is never emitted. Process exit and socket closure both lead
 * to die(), whichever comes first.
 */
#include "platform/WorkerProcess.h"

#include <QFileInfo>
#include <QtEndian>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the program may take to end once its socket is closed.
constexpr int endingGraceMs = 3000;

} // namespace

WorkerProcess::WorkerProcess(const QString& program, const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , m_process(std::make_unique<QProcess>()) {
    int ends[2];
    if (program.isEmpty() || !QFileInfo(program).isExecutable() ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    // Both ends are created close-on-exec; the modifier clears that flag only in the forked child,
    // so just this end survives its exec.
    const int inherited = ends[1];
    const pid_t parentId = ::getpid();
    m_process->setChildProcessModifier([inherited, parentId] {
        // Ends with this process even when it is killed; a parent already gone ends it now.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentId) ::_exit(127);
        ::fcntl(inherited, F_SETFD, 0);
    });
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::finished, this, &WorkerProcess::die);
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) die();
    });
    // The parent's copy of the child's end is closed after the fork; kept open, it would hide the
    // program's closing of its socket.
    m_process->start(program, arguments + QStringList{QString::number(inherited)});
    ::close(inherited);
    if (!m_process->waitForStarted()) {
        ::close(ends[0]);
        return;
    }
    m_socket = new QLocalSocket(this);
    if (!m_socket->setSocketDescriptor(ends[0])) {
        ::close(ends[0]);
        m_process->kill();
        m_process->waitForFinished();
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, &WorkerProcess::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, &WorkerProcess::die);
    m_alive = true;
}

WorkerProcess::~WorkerProcess() {
    m_alive = false;
    if (m_socket) {
        // Disconnected before the abort, so that closing here cannot reach die() and emit from a
        // destructor.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(endingGraceMs)) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

qint64 WorkerProcess::processId() const {
    return m_process->processId();
}

void WorkerProcess::send(const QByteArray& message) {
    if (m_alive) m_socket->write(frame(message));
}

QByteArray WorkerProcess::frame(const QByteArray& message) {
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(message.size()), framed.data());
    return framed + message;
}

QList<QByteArray> WorkerProcess::takeMessages(QByteArray& buffer) {
    QList<QByteArray> messages;
    qsizetype at = 0;
    // With lengths 3 and 5 in a 12-byte buffer, the first message moves `at` to 7; the second has
    // only 1 of its 5 bytes, so its 5 bytes stay for the next read.
    while (buffer.size() - at >= 4) {
        const auto length = qFromBigEndian<quint32>(buffer.constData() + at);
        if (buffer.size() - at - 4 < static_cast<qsizetype>(length)) break;
        messages.append(buffer.mid(at + 4, length));
        at += 4 + length;
    }
    buffer.remove(0, at);
    return messages;
}

void WorkerProcess::readAvailable() {
    m_buffer += m_socket->readAll();
    for (const QByteArray& message : takeMessages(m_buffer)) {
        // A receiver may have caused die(); the remaining messages, already taken from the buffer,
        // are then dropped.
        if (!m_alive) return;
        emit received(message);
    }
}

void WorkerProcess::die() {
    if (!m_alive) return;
    // Cleared before the kill and the signal, so the later finished or disconnected returns early.
    m_alive = false;
    if (m_process->state() != QProcess::NotRunning) m_process->kill();
    emit died();
}
