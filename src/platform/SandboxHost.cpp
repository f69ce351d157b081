/*
 * Keeps one bubblewrap process alive with a helper program inside it, so that many commands can
 * share a single sandbox. The two sides exchange length-prefixed frames over a Unix stream socket.
 * run() passes a command's pipe ends along with its request through send() and flush(), then
 * sleeps until readAvailable() has stored an ending under the command's id. Every failure of the
 * socket or the process leads to die(), which clears m_alive and emits changed(), so that waiting
 * coroutines wake and see it.
 */
#include "platform/SandboxHost.h"

#include "core/SignalOnce.h"
#include "platform/GroupProcess.h"
#include "platform/OnDemandLibrary.h"
#include "platform/Sandbox.h"
#include "platform/SandboxHostProtocol.h"

#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <qcoro/qcorosignal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Protocol = SandboxHostProtocol;

namespace {

// A loaded machine may take a while to start bubblewrap; a host that never answers is given
// up for the command-by-command sandbox.
constexpr std::chrono::seconds readyLimit{20};

// Writes the value's bytes in the machine's own order, which suits two processes on one machine.
// The width of T is part of the format, hence the explicit quint32 and qint32 casts at the calls.
template <typename T>
void put(QByteArray& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(QByteArray& out, const QByteArray& text) {
    put(out, quint32(text.size()));
    out.append(text);
}

// A count, then each text with its own byte length: {"ls", "-l"} takes 4 + (4 + 2) + (4 + 2) = 16
// bytes.
void putTexts(QByteArray& out, const QStringList& texts) {
    put(out, quint32(texts.size()));
    for (const QString& text : texts)
        putText(out, text.toLocal8Bit());
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    fds.clear();
}

// Reads what a non-blocking pipe holds now; false at its end.
bool drainPipe(int fd, QByteArray& buffer, bool& cut, qsizetype cap) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            // As ProcessRunner: a chunk goes in whole while the buffer is below the cap.
            if (buffer.size() < cap)
                buffer.append(chunk, n);
            else
                cut = true;
            // Reading goes on past the cap and drops the data, because a full pipe would block the
            // command. With a cap of 100000, two chunks of 65536 are kept and a third only sets
            // `cut`.
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0;
    }
}

} // namespace

QString SandboxHost::programPath() {
    return OnDemandLibrary::besideLibraryOf(
        reinterpret_cast<const void*>(&SandboxHost::programPath),
        QStringLiteral("korvu-sandbox-host"));
}

// Returns without waiting for the host. An early failure leaves m_alive false, which makes ready()
// answer false at once.
SandboxHost::SandboxHost(const QStringList& bwrapArguments, QObject* parent)
    : QObject(parent)
    , m_process(std::make_unique<GroupProcess>()) {
    int ends[2];
    const QString program = programPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable() ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_alive = false;
        return;
    }
    // The program may lie where the sandbox hides (a build under /tmp): bubblewrap runs it
    // from a descriptor instead of its path.
    const int image = ::open(program.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (image < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        m_alive = false;
        return;
    }
    m_socket = ends[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    // Both ends are close-on-exec here, and the modifier clears that flag in the forked child
    // alone. This process closes its copy after start(); while it held one, the host's exit would
    // not show as an end of stream on m_socket.
    const int inherited = ends[1];
    // Asked before the fork, since the modifier may make only async-signal-safe calls.
    const bool scoped = Sandbox::abstractSocketsScoped();
    m_process->setChildProcessModifier([scoped, inherited, image] {
        ::setsid();
        // Only the host's end and its program cross into the sandbox.
        ::fcntl(inherited, F_SETFD, 0);
        ::fcntl(image, F_SETFD, 0);
        // A child that cannot be confined exits here instead of starting bubblewrap.
        if (!Sandbox::confineChild(scoped)) ::_exit(127);
    });
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::finished, this, &SandboxHost::die);
    // QProcess does not emit finished() for a program that failed to start, so that case needs its
    // own path to die().
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) die();
    });
    m_readable = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &SandboxHost::readAvailable);
    m_writable = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
    // A socket with room is always writable, so this notifier would fire without pause; flush()
    // enables it only while a message is stuck.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &SandboxHost::flush);
    // Descriptor numbers survive the exec: with image 12 and inherited 11, bubblewrap runs
    // "/proc/self/fd/12" with "11" as its argument, which tells the host where its socket is.
    m_process->start(Sandbox::bwrapPath,
                     bwrapArguments + QStringList{QString("/proc/self/fd/%1").arg(image),
                                                  QString::number(inherited)});
    ::close(inherited);
    ::close(image);
    // start() can fail before it returns and have called die() already; the limit must not be
    // started then.
    if (!m_alive) return;
    m_readyLimit.setSingleShot(true);
    connect(&m_readyLimit, &QTimer::timeout, this, [this] {
        if (!m_ready) die();
    });
    m_readyLimit.start(readyLimit);
}

SandboxHost::~SandboxHost() {
    // Closing the socket first lets the host end its commands itself.
    die();
}

qint64 SandboxHost::processId() const {
    return m_process->processId();
}

QCoro::Task<bool> SandboxHost::ready() {
    // changed() also announces command endings, so the state is checked again after each wake.
    while (m_alive && !m_ready)
        co_await SignalOnce(this, &SandboxHost::changed, {.owner = this});
    co_return m_alive&& m_ready;
}

void SandboxHost::die() {
    // Waiting for bubblewrap below may report its end, which calls this again.
    const bool wasAlive = std::exchange(m_alive, false);
    if (m_socket >= 0) {
        // The notifiers go before the descriptor they watch is closed, as its number may be reused
        // at once.
        delete m_readable;
        delete m_writable;
        m_readable = m_writable = nullptr;
        ::close(m_socket);
        m_socket = -1;
    }
    // Messages still queued own their descriptors, which nothing else would close.
    for (Outgoing& message : m_outgoing)
        closeAll(message.fds);
    m_outgoing.clear();
    m_readyLimit.stop();
    if (m_process->state() != QProcess::NotRunning) {
        // bubblewrap's end takes everything inside with it.
        m_process->killGroup();
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    if (!wasAlive) return;
    const QByteArray said = m_process->readAll().trimmed();
    // Output is logged only for a host that never became ready, when it may tell why the start
    // failed.
    if (!m_ready && !said.isEmpty()) qWarning("korvu-sandbox-host: %s", said.left(300).constData());
    emit changed();
}

// Takes ownership of `fds` in every case, including a dead host. The size in front does not count
// itself: a 9-byte signal body makes a 13-byte frame.
void SandboxHost::send(QByteArray body, std::vector<int> fds) {
    if (!m_alive) {
        closeAll(fds);
        return;
    }
    QByteArray frame;
    put(frame, quint32(body.size()));
    frame.append(body);
    m_outgoing.push_back({std::move(frame), std::move(fds)});
    // With more than one message queued, an earlier one is waiting for room and the write notifier
    // will resume it, which keeps the order.
    if (m_outgoing.size() == 1) flush();
}

void SandboxHost::flush() {
    while (m_alive && !m_outgoing.empty()) {
        Outgoing& message = m_outgoing.front();
        iovec vector{message.bytes.data() + message.sent,
                     std::size_t(message.bytes.size() - message.sent)};
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        std::vector<char> control;
        // The descriptors go with the first part sent. closeAll() empties the list afterwards, so
        // the rest of a partly sent message carries none.
        if (!message.fds.empty()) {
            const std::size_t size = message.fds.size() * sizeof(int);
            control.assign(CMSG_SPACE(size), 0);
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(size);
            std::memcpy(CMSG_DATA(c), message.fds.data(), size);
        }
        const ssize_t n = ::sendmsg(m_socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        if (n < 0) {
            // die() empties the queue, so `message` refers to nothing from here on.
            die();
            return;
        }
        // The host holds its own copies once any byte of the message has gone.
        closeAll(message.fds);
        // If 5 of 13 bytes went, the next pass sends the remaining 8 from offset 5.
        message.sent += n;
        if (message.sent == message.bytes.size()) m_outgoing.pop_front();
    }
    if (m_writable) m_writable->setEnabled(false);
}

void SandboxHost::readAvailable() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            m_incoming.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Reached when the host closed its end (n is 0) or on an error other than the two handled
        // above.
        die();
        return;
    }
    bool news = false;
    while (m_incoming.size() >= qsizetype(sizeof(quint32))) {
        quint32 size;
        std::memcpy(&size, m_incoming.constData(), sizeof size);
        // A stream keeps no message borders: a 10-byte result needs 14 bytes with its size, so
        // with 12 received it stays buffered until the next call.
        if (m_incoming.size() < qsizetype(sizeof size + size)) break;
        const QByteArray message = m_incoming.mid(sizeof size, size);
        m_incoming.remove(0, sizeof size + size);
        if (message.startsWith(Protocol::ready)) {
            m_ready = true;
            m_readyLimit.stop();
            news = true;
        } else if (message.startsWith(Protocol::result) &&
                   message.size() == 1 + sizeof(quint32) + 1 + sizeof(qint32)) {
            // The layout is the tag at 0, the id at 1 to 4, the kind of ending at 5 and its value
            // at 6 to 9. The numbers are copied out because they are not aligned.
            quint32 id;
            Ending ending;
            std::memcpy(&id, message.constData() + 1, sizeof id);
            ending.how = quint8(message[1 + sizeof id]);
            std::memcpy(&ending.value, message.constData() + 2 + sizeof id, sizeof ending.value);
            m_endings.insert(id, ending);
            news = true;
        }
    }
    if (news) emit changed();
}

QCoro::Task<ProcessOutcome> SandboxHost::run(ProcessRequest request) {
    ProcessOutcome outcome;
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        (!request.mergeChannels && ::pipe2(errors, O_CLOEXEC) != 0)) {
        // errno is read before the closes below, which could change it.
        outcome.startError = QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {input, output[0], output[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
        co_return outcome;
    }
    // Merged output still sends three descriptors: the duplicate writes to the same pipe, and
    // being separate it can be closed on its own.
    const int errorWriter =
        request.mergeChannels ? ::fcntl(output[1], F_DUPFD_CLOEXEC, 0) : errors[1];
    for (int fd : {output[0], errors[0]})
        if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);

    const quint32 id = ++m_lastId;
    QByteArray body(1, Protocol::run);
    put(body, id);
    putText(body, request.workingDirectory.toLocal8Bit());
    putTexts(body, QStringList{request.program} + request.arguments);
    putTexts(body, request.environment.toStringList());
    // send() takes over the three ends. Were the writing ends kept open here, the pipes would
    // never report their end.
    send(std::move(body), {input, output[1], errorWriter});

    const qsizetype cap = request.cap;
    // The connections below end with this call, not with the host.
    QObject scope;
    QSocketNotifier outReady(output[0], QSocketNotifier::Read);
    std::unique_ptr<QSocketNotifier> errReady;
    auto drain = [&] {
        // A pipe at its end stays readable, so its notifier is switched off to keep it from firing
        // endlessly.
        if (outReady.isEnabled() && !drainPipe(output[0], outcome.out, outcome.outCut, cap))
            outReady.setEnabled(false);
        if (errReady && errReady->isEnabled() &&
            !drainPipe(errors[0], outcome.err, outcome.errCut, cap))
            errReady->setEnabled(false);
    };
    QObject::connect(&outReady, &QSocketNotifier::activated, &scope, drain);
    if (errors[0] >= 0) {
        errReady = std::make_unique<QSocketNotifier>(errors[0], QSocketNotifier::Read);
        QObject::connect(errReady.get(), &QSocketNotifier::activated, &scope, drain);
    }

    // The host may be destroyed while this call is suspended, so `self` is tested before any
    // member is touched.
    QPointer<SandboxHost> self(this);
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QTimer grace;
    grace.setSingleShot(true);
    bool ended = false;
    auto signalGroup = [&](int signal) {
        if (!self || m_endings.contains(id)) return;
        QByteArray message(1, Protocol::signal);
        put(message, id);
        put(message, qint32(signal));
        send(std::move(message), {});
    };
    auto end = [&] {
        // Timeout and cancellation can both arrive; only the first sends SIGTERM and starts the
        // grace period, after which SIGKILL follows.
        if (ended) return;
        ended = true;
        signalGroup(SIGTERM);
        grace.start(ProcessRunner::killGrace);
    };
    QObject::connect(&limit, &QTimer::timeout, &scope, [&] {
        outcome.timedOut = true;
        end();
    });
    if (request.cancellation) {
        QObject::connect(request.cancellation, &CancellationToken::cancelled, &scope, end);
        // A token cancelled earlier will not emit again. The run request is already queued, so the
        // signal reaches the host after it.
        if (request.cancellation->isCancelled()) end();
    }
    QObject::connect(&grace, &QTimer::timeout, &scope, [&] { signalGroup(SIGKILL); });
    limit.start(request.timeout);

    // changed() is shared by all runs: the ending of command 8 also wakes command 7, which finds
    // nothing under its id and waits again.
    while (self && m_alive && !m_endings.contains(id))
        co_await SignalOnce(this, &SandboxHost::changed, {.owner = this});
    limit.stop();
    grace.stop();
    // Reading stops with the command: what it wrote before its end is in the pipes by now.
    drain();
    // The end of the pipes is not awaited, so a background process that still holds a writing end
    // does not delay the result.
    for (int fd : {output[0], errors[0]})
        if (fd >= 0) ::close(fd);

    // The host went away without an ending for this command. It counts as started with code -1,
    // and startError stays empty.
    if (!self || !m_endings.contains(id)) {
        outcome.started = true;
        outcome.code = -1;
        outcome.err.append("\nLe bac a sable de la commande s'est arrete avant sa fin.\n");
        co_return outcome;
    }
    // take() also removes the entry, so m_endings does not grow with each command.
    const Ending ending = m_endings.take(id);
    switch (Protocol::Ending(ending.how)) {
    case Protocol::Ending::notStarted:
        // For a command that could not start, the value is an errno.
        outcome.startError = QString::fromLocal8Bit(std::strerror(ending.value));
        break;
    case Protocol::Ending::exited:
    case Protocol::Ending::signalled:
        // As ProcessRunner: the exit status, or the number of the signal that ended it.
        outcome.started = true;
        outcome.code = ending.value;
        break;
    }
    co_return outcome;
}
