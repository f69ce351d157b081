#include "backends/mcp/MCPServerConnection.h"

#include "backends/mcp/MCPMessages.h"
#include "core/SignalOnce.h"
#include "platform/GroupProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

/// One request waiting for its reply; `settled` fires once, with or without one.
class MCPServerConnection::Waiter : public QObject {
    Q_OBJECT

public:
    std::optional<QJsonObject> reply;

    void settle(std::optional<QJsonObject> answer) {
        reply = std::move(answer);
        emit settled();
    }

signals:
    void settled();
};

namespace {

// Servers asked to stop and perhaps still running, so that the application's end can wait
// for them.
QList<QPointer<GroupProcess>>& stopping() {
    static QList<QPointer<GroupProcess>> processes;
    return processes;
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

MCPServerConnection::MCPServerConnection(QString serverName, Options options)
    : m_serverName(std::move(serverName))
    , m_options(options) {}

MCPServerConnection::~MCPServerConnection() {
    // A connection nobody keeps must not leave its program running.
    stop();
}

QCoro::Task<std::shared_ptr<MCPServerConnection>>
MCPServerConnection::launch(QString serverName, QString command, QStringList args) {
    co_return co_await launch(std::move(serverName), std::move(command), std::move(args),
                              Options{});
}

QCoro::Task<std::shared_ptr<MCPServerConnection>> MCPServerConnection::launch(QString serverName,
                                                                              QString command,
                                                                              QStringList args,
                                                                              Options options) {
    if (command.isEmpty() || hasControlCharacter(command))
        co_return std::shared_ptr<MCPServerConnection>();
    // The path as written: a bare name is looked for in the current folder, never on PATH.
    const QString program =
        QFileInfo(command).isAbsolute() ? command : QDir::current().absoluteFilePath(command);

    std::shared_ptr<MCPServerConnection> connection(
        new MCPServerConnection(std::move(serverName), options));
    auto* process = new GroupProcess();
    connection->m_process = process;
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardErrorFile(QProcess::nullDevice());
    // The server, and what it starts, must not outlive the application, even when the
    // application is killed.
    process->guard();

    const std::weak_ptr<MCPServerConnection> weak = connection;
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [weak, process] {
        const QByteArray bytes = process->readAllStandardOutput();
        if (const auto self = weak.lock()) self->consume(bytes);
    });
    QObject::connect(process, &QProcess::finished, process, [weak] {
        if (const auto self = weak.lock()) self->releaseAll();
    });

    process->start();
    // The launch reports its outcome asynchronously: Starting turns into Running or NotRunning.
    while (process && process->state() == QProcess::Starting) {
        // The process is read next: once it is deleted, nothing is resumed.
        if (co_await SignalOnce(process, &QProcess::stateChanged,
                                {.limit = std::chrono::seconds(30), .owner = process}) ==
            SignalOnce::End::timedOut)
            break;
    }
    if (!connection->m_process || connection->m_process->state() != QProcess::Running)
        co_return std::shared_ptr<MCPServerConnection>();
    co_return connection;
}

bool MCPServerConnection::isAlive() const {
    return m_process && m_process->state() == QProcess::Running;
}

qint64 MCPServerConnection::processId() const {
    return isAlive() ? m_process->processId() : 0;
}

QCoro::Task<bool> MCPServerConnection::handshake() {
    const auto self = shared_from_this();
    const auto initialized =
        co_await request(QStringLiteral("initialize"), MCPMessages::initializeParams());
    // Any reply counts, even one that carries an error.
    if (!initialized) co_return false;
    write(MCPMessages::initializedNotification());
    const auto listed = co_await request(QStringLiteral("tools/list"), {});
    if (!listed) co_return false;
    const auto tools = MCPMessages::readToolList(*listed);
    if (!tools) co_return false;
    m_tools = *tools;
    co_return true;
}

QCoro::Task<MCPCallResult> MCPServerConnection::call(QString name, QJsonObject arguments) {
    const auto self = shared_from_this();
    const auto reply =
        co_await request(QStringLiteral("tools/call"), MCPMessages::callParams(name, arguments));
    if (!reply) {
        MCPCallResult silent{false, MCPMessages::noReplyText(m_serverName)};
        co_return silent;
    }
    co_return MCPMessages::readCallReply(*reply);
}

QCoro::Task<std::optional<QJsonObject>> MCPServerConnection::request(QString method,
                                                                     QJsonObject params) {
    const qint64 id = ++m_nextId;
    // A server that has exited answers nothing: no need to wait out the time-out.
    if (!isAlive()) co_return std::nullopt;
    const auto waiter = std::make_unique<Waiter>();
    m_pending.insert(id, waiter.get());
    write(MCPMessages::request(id, method, params));
    const SignalOnce::End end =
        co_await SignalOnce(waiter.get(), &Waiter::settled, {.limit = m_options.replyTimeout});
    if (m_pending.value(id) == waiter.get()) m_pending.remove(id);
    if (end != SignalOnce::End::fired) co_return std::nullopt;
    co_return waiter->reply;
}

void MCPServerConnection::write(const QJsonObject& message) {
    if (!isAlive()) return;
    // The object and its line end in one write, so lines of overlapping requests never mix.
    m_process->write(MCPMessages::compact(message) + '\n');
}

void MCPServerConnection::consume(const QByteArray& bytes) {
    m_buffer += bytes;
    QList<std::pair<QPointer<Waiter>, QJsonObject>> answered;
    qsizetype start = 0;
    // Only the new bytes are searched: a long line arrives in many reads.
    for (qsizetype end = m_buffer.indexOf('\n', m_searched); end >= 0;
         end = m_buffer.indexOf('\n', start)) {
        const QJsonDocument line = QJsonDocument::fromJson(m_buffer.mid(start, end - start));
        start = end + 1;
        // Empty lines, text some servers print, arrays: dropped.
        if (!line.isObject()) continue;
        const QJsonObject object = line.object();
        const auto id = MCPMessages::integerId(object.value(u"id"));
        // Notifications, requests of the server, replies nobody waits for any more.
        if (!id || !m_pending.contains(*id)) continue;
        answered.append({m_pending.take(*id), object});
    }
    m_buffer.remove(0, start);
    m_searched = m_buffer.size();
    const bool overlong = m_buffer.size() > m_options.maxLineBytes;
    if (overlong) {
        m_buffer.clear();
        m_searched = 0;
        stop();
    }
    // Woken only once the buffer is consistent: a woken request may send the next one at once.
    for (auto& [waiter, reply] : answered) {
        if (waiter) waiter->settle(reply);
    }
    if (overlong) releaseAll();
}

void MCPServerConnection::releaseAll() {
    const auto pending = std::exchange(m_pending, {});
    for (const QPointer<Waiter>& waiter : pending) {
        if (waiter) waiter->settle(std::nullopt);
    }
}

void MCPServerConnection::shutdown() {
    stop();
    releaseAll();
}

void MCPServerConnection::stop() {
    GroupProcess* process = m_process;
    m_process = nullptr;
    if (!process) return;
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    process->closeWriteChannel();
    stopping().removeAll(nullptr);
    stopping().append(process);
    GroupProcess::retire(process, m_options.stopGrace);
}

void MCPServerConnection::finishStopping(std::chrono::milliseconds grace) {
    const QDeadlineTimer deadline(grace);
    const auto processes = std::exchange(stopping(), {});
    for (const QPointer<GroupProcess>& process : processes) {
        if (process && process->state() != QProcess::NotRunning)
            process->waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    // The launcher may have ended on the request while what it started ignored it: the whole
    // group goes, whatever became of its leader.
    for (const QPointer<GroupProcess>& process : processes) {
        if (!process) continue;
        process->killGroup();
        if (process->state() != QProcess::NotRunning) process->waitForFinished(1000);
    }
}

#include "MCPServerConnection.moc"
