/*
 * Opens MCP servers on first use, keeps the working connections by name and routes tool calls to
 * them. Callers go through connection, which reuses a live one, joins an opening under way or
 * starts one with open; connectionWithin adds a time limit for the catalogue. Failure times and
 * reasons are recorded beside the connections, to space out retries and explain absences. Since
 * coroutines can outlast a shutdown or the registry itself, they check a generation number and a
 * QPointer after waiting.
 */
#include "backends/mcp/MCPRegistry.h"

#include "core/SignalOnce.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QPointer>

/// One opening of a server under way; later first uses wait for it instead of starting their
/// own.
class MCPRegistry::Attempt : public QObject {
    Q_OBJECT

public:
    // The clock starts with the opening, so someone who joins late waits only for what remains of
    // the limit.
    Attempt() { begun.start(); }

    std::shared_ptr<MCPConnection> result;
    bool done = false;
    QElapsedTimer begun;

    // The result and the flag are set before the signal, since woken waiters read them at once.
    // Whoever arrives later sees `done` and must not wait for a signal already emitted.
    void finish(std::shared_ptr<MCPConnection> connection) {
        result = std::move(connection);
        done = true;
        emit settled();
    }

signals:
    void settled();
};

MCPRegistry::MCPRegistry(QObject* parent)
    : QObject(parent) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MCPRegistry::stopAllAndWait);
}

MCPRegistry::~MCPRegistry() {
    shutdownAll();
}

MCPRegistry& MCPRegistry::shared() {
    // Allocated with the application as parent, which deletes it, instead of being destroyed with
    // the static objects after the application is gone.
    static auto* instance = new MCPRegistry(QCoreApplication::instance());
    return *instance;
}

std::optional<QString> MCPRegistry::failureReason(const QString& name) const {
    const auto found = m_echecsHandshake.constFind(name);
    if (found == m_echecsHandshake.cend()) return std::nullopt;
    return *found;
}

void MCPRegistry::recordFailure(const QString& name, std::optional<QString> reason) {
    // An empty reason erases the old one, so a stale explanation is not shown for a new failure.
    if (reason)
        m_echecsHandshake.insert(name, *reason);
    else
        m_echecsHandshake.remove(name);
}

QCoro::Task<std::shared_ptr<MCPConnection>> MCPRegistry::connection(QString name) {
    if (const auto kept = m_connections.value(name)) {
        if (kept->isAlive()) co_return kept;
        // A local program that has exited answers nothing more: start it afresh.
        m_connections.remove(name);
        kept->shutdown();
    }
    // The local shared pointer keeps the attempt alive through the wait, even if shutdownAll
    // clears the table meanwhile.
    if (const auto running = m_attempts.value(name)) {
        if (!running->done) co_await SignalOnce(running.get(), &Attempt::settled);
        co_return running->result;
    }

    const auto attempt = std::make_shared<Attempt>();
    // Registered before the first suspension; otherwise a second caller could start the same
    // server again.
    m_attempts.insert(name, attempt);
    const quint64 generation = m_generation;
    const QPointer<MCPRegistry> self(this);
    std::shared_ptr<MCPConnection> opened = co_await open(name);
    // An opening left to run on by a bounded wait may end after its registry.
    if (!self) {
        attempt->finish(opened);
        co_return opened;
    }
    // After a shutdown the name may already belong to a newer attempt, which must stay registered.
    if (m_attempts.value(name) == attempt) m_attempts.remove(name);
    // Opened under a declaration or token that shutdownAll() has since retired: this caller
    // may use it, nobody keeps it.
    if (opened && generation == m_generation) m_connections.insert(name, opened);
    // Waiters are woken last, when the tables already show the outcome.
    attempt->finish(opened);
    co_return opened;
}

QCoro::Task<std::shared_ptr<MCPConnection>> MCPRegistry::open(QString name) {
    const QList<Declared> declared = declaredServers();
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const Declared& server) { return server.name == name; });
    if (found == declared.end()) co_return std::shared_ptr<MCPConnection>();
    const Declared server = *found;
    QElapsedTimer begun;
    begun.start();
    // Noted before the outcome is known and removed only on success, so every early return below
    // counts as a failure. The retry pause therefore runs from the start of the opening, not from
    // its end.
    m_failedAt.insert(name, begun);

    const QPointer<MCPRegistry> self(this);
    std::shared_ptr<MCPConnection> connection;
    if (server.command) {
        connection = co_await MCPServerConnection::launch(server.name, *server.command, server.args,
                                                          m_serverOptions);
        if (!self) co_return std::shared_ptr<MCPConnection>();
    } else if (server.url) {
        // Tested before the token is read, so a refused server leads to no access to the stored
        // secret.
        if (const auto refusal = refusedToken(server)) {
            recordFailure(name, refusal);
            co_return std::shared_ptr<MCPConnection>();
        }
        std::optional<QString> token;
        if (server.authService) token = KeychainStore::get(*server.authService);
        connection = MCPHTTPConnection::create(server.name, *server.url, token, m_httpOptions);
    }
    if (!connection) co_return std::shared_ptr<MCPConnection>();

    const bool shaken = co_await connection->handshake();
    // The registry went away during the handshake, so nobody would keep or stop this connection
    // later; it is ended here without touching any member.
    if (!self) {
        connection->shutdown();
        co_return std::shared_ptr<MCPConnection>();
    }
    if (shaken) {
        m_echecsHandshake.remove(name);
        m_failedAt.remove(name);
        co_return connection;
    }
    recordFailure(name, connection->diagnostic());
    connection->shutdown();
    co_return std::shared_ptr<MCPConnection>();
}

QCoro::Task<std::shared_ptr<MCPConnection>>
MCPRegistry::connectionWithin(QString name, std::chrono::milliseconds limit) {
    // Started here or joined; it runs to its end by itself once nobody waits for it.
    QCoro::Task<std::shared_ptr<MCPConnection>> opening = connection(name);
    // A kept connection is returned without suspending, so the task is already finished and no
    // limit applies.
    if (opening.isReady()) co_return co_await std::move(opening);
    const auto attempt = m_attempts.value(name);
    if (!attempt) co_return co_await std::move(opening);
    // With a limit of 10 s and an attempt begun 4 s ago, 6 s are left. At zero or below, the wait
    // is skipped.
    const std::chrono::milliseconds left =
        limit - std::chrono::milliseconds(attempt->begun.elapsed());
    const QPointer<MCPRegistry> self(this);
    if (left.count() > 0 && !attempt->done)
        co_await SignalOnce(attempt.get(), &Attempt::settled, {.limit = left});
    if (attempt->done || !self) co_return attempt->result;
    // Provisional: the opening goes on and replaces this reason with its own outcome, or erases it
    // on success, and a later turn can then find the connection ready.
    recordFailure(name, QStringLiteral("pas pret apres ") + QString::number(limit.count() / 1000) +
                            QStringLiteral(" s ; ses outils manquent a ce tour"));
    co_return std::shared_ptr<MCPConnection>();
}

QCoro::Task<MCPCallResult> MCPRegistry::call(QString qualified, QJsonObject arguments) {
    // Leading slashes are ignored and the next one separates the parts: "/meteo/previsions" gives
    // start 1 and slash 6, hence "meteo" and "previsions". Further slashes belong to the tool's
    // name.
    qsizetype start = 0;
    while (start < qualified.size() && qualified[start] == u'/')
        ++start;
    const qsizetype slash = qualified.indexOf(u'/', start);
    const QString server = slash < 0 ? QString() : qualified.mid(start, slash - start);
    const QString tool = slash < 0 ? QString() : qualified.mid(slash + 1);
    if (server.isEmpty() || tool.isEmpty()) {
        MCPCallResult malformed{
            false, QStringLiteral("Nom attendu : serveur/outil (ex : meteo/previsions).")};
        co_return malformed;
    }

    if (const auto connected = co_await connection(server))
        co_return co_await connected->call(tool, arguments);

    // The failure text lists the declared names, so the caller can correct a wrong one, then adds
    // the recorded reason and any configuration problem.
    QStringList names;
    for (const Declared& declared : declaredServers())
        names.append(declared.name);
    QString text = QStringLiteral("Serveur MCP inconnu ou injoignable : ") + server +
                   QStringLiteral(". Declares : ") +
                   (names.isEmpty() ? QStringLiteral("aucun") : names.join(QStringLiteral(", "))) +
                   QStringLiteral(".");
    if (const auto reason = failureReason(server)) text += QStringLiteral(" Raison : ") + *reason;
    if (const std::optional<QString> problem = configProblem()) text += u' ' + *problem + u'.';
    MCPCallResult unreachable{false, text};
    co_return unreachable;
}

QCoro::Task<QString> MCPRegistry::catalogue() {
    const QList<Declared> declared = declaredServers();
    QStringList lines;
    // One server after the other, never in parallel.
    for (const Declared& server : declared) {
        std::shared_ptr<MCPConnection> connected = m_connections.value(server.name);
        if (connected && !connected->isAlive()) connected.reset();
        const auto failed = m_failedAt.constFind(server.name);
        // A server whose last opening began less than the retry pause ago is not tried again, so a
        // broken one does not delay each catalogue. It is still listed as unreachable, with its
        // reason.
        const bool resting = failed != m_failedAt.cend() &&
                             std::chrono::milliseconds(failed->elapsed()) < m_retryPause;
        if (!connected && !resting)
            connected = co_await connectionWithin(server.name, m_catalogueWait);
        if (connected) {
            for (const MCPTool& tool : connected->tools()) {
                lines.append(QStringLiteral("- ") + server.name + u'/' + tool.name +
                             QStringLiteral(" : ") + tool.description);
            }
            continue;
        }
        QString line =
            QStringLiteral("- ") + server.name + QStringLiteral(" : (serveur injoignable");
        if (const auto reason = failureReason(server.name)) line += QStringLiteral(" — ") + *reason;
        lines.append(line + u')');
    }
    // A file that could not be read whole is said, not taken as "no server".
    if (const std::optional<QString> problem = configProblem())
        lines.append(QStringLiteral("- ") + *problem);
    co_return lines.join(u'\n');
}

void MCPRegistry::shutdownAll() {
    // Openings under way hold the old number and will see on completion that their connection must
    // not be kept.
    ++m_generation;
    // The table is emptied before any connection is stopped, so code run by a shutdown cannot find
    // one that is ending.
    const auto connections = std::exchange(m_connections, {});
    for (const auto& connection : connections)
        connection->shutdown();
    // This cancels nothing: running attempts still finish and wake their waiters. Forgetting them
    // and the failure times lets the next use open servers afresh, without the retry pause.
    m_attempts.clear();
    m_failedAt.clear();
}

void MCPRegistry::stopAllAndWait() {
    shutdownAll();
    MCPServerConnection::finishStopping(m_serverOptions.stopGrace);
}

#include "MCPRegistry.moc"
