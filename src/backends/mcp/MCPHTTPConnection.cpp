/*
 * Exchanges JSON-RPC messages with a remote server, one POST for each. The request method numbers
 * a message and post sends it, reads the body as it arrives and has decodeReply pick out the
 * answer. Along the way post updates state that outlives the exchange: the session identifier sent
 * with later messages, the last failure sentence and the oversized mark. The handshake comes
 * first, since it obtains the session and fills the tool list; call runs it again by itself when a
 * request may be repeated.
 */
#include "backends/mcp/MCPHTTPConnection.h"

#include "backends/mcp/MCPMessages.h"
#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace {

QNetworkAccessManager& network() {
    // Deleted before the application object, while Qt's HTTP machinery is still whole.
    static QPointer<QNetworkAccessManager> manager;
    // The QPointer turns null once the manager's parent has deleted it, so a later call creates a
    // new manager instead of using a dangling one.
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return *manager;
}

// Failures in which no byte of the request reached the server, so it cannot have acted on it.
bool failedBeforeSending(QNetworkReply::NetworkError error) {
    // The result decides whether a tool call may be repeated, so an error belongs here only if the
    // server cannot have seen the request. Timeouts and closed connections fall to the default:
    // the tool may already have run.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

QString decodeLenient(const QByteArray& bytes) {
    // Invalid UTF-8 becomes replacement characters instead of an error, so one bad byte does not
    // cost the whole reply.
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(bytes);
}

// Whether the complete lines of an event stream from `scanned` on hold the reply to `id`;
// `scanned` moves past them, so each byte is looked at once.
bool streamHoldsReply(const QByteArray& body, qsizetype& scanned, qint64 id) {
    // Only lines already ended by a line feed are examined. A partial last line stays at `scanned`
    // and is read again from its start when more bytes arrive.
    for (qsizetype end = body.indexOf('\n', scanned); end >= 0; end = body.indexOf('\n', scanned)) {
        const QByteArray line = body.mid(scanned, end - scanned);
        scanned = end + 1;
        if (!line.startsWith("data:")) continue;
        // Five is the length of "data:"; trimming also removes the carriage return of a CRLF
        // ending. Each line is parsed alone here, so a reply spread over several "data:" lines is
        // not noticed until decodeReply joins them.
        const QJsonDocument document = QJsonDocument::fromJson(line.mid(5).trimmed());
        if (document.isObject() && MCPMessages::integerId(document.object().value(u"id")) == id)
            return true;
    }
    return false;
}

QString trimmedSpacesAndTabs(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

} // namespace

MCPHTTPConnection::MCPHTTPConnection(QString serverName, QUrl url, std::optional<QString> token,
                                     Options options)
    : m_serverName(std::move(serverName))
    , m_url(std::move(url))
    , m_token(std::move(token))
    , m_options(options) {}

std::shared_ptr<MCPHTTPConnection> MCPHTTPConnection::create(QString serverName, QString url,
                                                             std::optional<QString> token,
                                                             Options options) {
    // Strict parsing rejects malformed addresses instead of repairing them. The null result is how
    // the caller learns that no connection can be made.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return nullptr;
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr from the start because handshake and call use shared_from_this.
    return std::shared_ptr<MCPHTTPConnection>(
        new MCPHTTPConnection(std::move(serverName), address, std::move(token), options));
}

std::shared_ptr<MCPHTTPConnection> MCPHTTPConnection::create(QString serverName, QString url,
                                                             std::optional<QString> token) {
    return create(std::move(serverName), std::move(url), std::move(token), Options{});
}

std::optional<QJsonObject> MCPHTTPConnection::decodeReply(const QByteArray& body,
                                                          const QString& contentType, qint64 id) {
    // A declared content type is believed; only a body without one is looked at.
    const bool eventStream =
        contentType.contains(QLatin1String("text/event-stream")) ||
        (contentType.isEmpty() && decodeLenient(body.left(256)).contains(QLatin1String("data:")));
    if (!eventStream) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject()) return std::nullopt;
        return document.object();
    }
    std::optional<QJsonObject> reply;
    // Returns whether the text was a JSON object at all, not whether it matched. An object with
    // another id, such as a notification, is thus consumed without triggering the line-by-line
    // fallback. A later match replaces an earlier one.
    const auto take = [&reply, id](const QString& data) {
        const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
        if (!document.isObject()) return false;
        if (MCPMessages::integerId(document.object().value(u"id")) == id) reply = document.object();
        return true;
    };
    // An event's "data:" lines are one text joined by line feeds, and a blank line ends the
    // event. Servers that leave out the blank line get each line read on its own.
    QStringList data;
    // Example: the lines {"id":1} and {"id":2} with no blank line between them do not parse when
    // joined, so each is tried alone and the one with the wanted id is kept.
    const auto dispatch = [&data, &take] {
        if (!data.isEmpty() && !take(data.join(u'\n')))
            for (const QString& line : std::as_const(data))
                take(line);
        data.clear();
    };
    const QString text = decodeLenient(body);
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty())
            dispatch();
        else if (line.startsWith(u"data:"))
            data.append(trimmedSpacesAndTabs(line.mid(5)));
    }
    // The body may end without a blank line, or have been cut as soon as the reply was in; this
    // handles the last event still held.
    dispatch();
    return reply;
}

QCoro::Task<MCPHTTPConnection::Posted> MCPHTTPConnection::post(QJsonObject message,
                                                               std::chrono::milliseconds timeout) {
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json, text/event-stream");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // The token and session identifier are added only when present. The session identifier is the
    // one from the latest response that carried it, so messages of one connection depend on those
    // before them.
    if (m_token) HttpSupport::signWithBearer(request, *m_token);
    if (m_sessionID) request.setRawHeader("Mcp-Session-Id", m_sessionID->toUtf8());
    // The transfer timeout only catches a silent connection, since arriving bytes restart it. The
    // total limit below is what ends a stream kept busy by keep-alives.
    request.setTransferTimeout(int(timeout.count()));

    const HttpSupport::ReplyPtr reply(network().post(request, MCPMessages::compact(message)));
    HttpSupport::limitTotalTime(reply.get(), int(timeout.count()));
    // Notifications have no id and get 0 here. Requests are numbered from 1, so 0 cannot be
    // mistaken for a real one.
    const qint64 id = MCPMessages::integerId(message.value(u"id")).value_or(0);
    QByteArray body;
    qsizetype scanned = 0;
    bool answered = false;
    bool oversized = false;
    while (!reply->isFinished()) {
        co_await HttpSupport::moreDataOrEnd(reply.get());
        // An aborted reply (the whole limit passed) is closed: nothing more to read.
        if (!reply->isOpen()) break;
        body += reply->readAll();
        // The cap is checked before looking for the reply, so an answer inside a body that is too
        // long is not used.
        if (body.size() > m_options.maxMessageBytes) {
            oversized = true;
            break;
        }
        // Read again on each pass because the headers are known only once the response has begun.
        // The test mirrors the one in decodeReply, so both agree on what counts as a stream.
        const QString type =
            QString::fromUtf8(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        const bool eventStream = type.contains(QLatin1String("text/event-stream")) ||
                                 (type.isEmpty() && body.left(256).contains("data:"));
        if (id != 0 && eventStream && streamHoldsReply(body, scanned, id)) {
            answered = true;
            break;
        }
    }
    // The reply can finish with bytes still buffered, even before the loop's first pass. They are
    // collected here, unless the exchange was ended on purpose.
    if (!answered && !oversized && reply->isOpen()) body += reply->readAll();

    Posted posted;
    if (oversized) {
        // This mark is never cleared: isAlive then stays false, and the registry replaces the
        // connection at its next use. With the default cap, 32 << 20 bytes, the shift by 20 prints
        // 32.
        m_oversized = true;
        m_diagnostic = QStringLiteral("Reponse du serveur MCP trop longue (plus de ") +
                       QString::number(m_options.maxMessageBytes >> 20) +
                       QStringLiteral(" Mo) : serveur ecarte.");
        co_return posted;
    }
    posted.status = HttpSupport::status(reply.get());
    // Leaving the loop with the answer in hand is a success, so only an unanswered exchange counts
    // as cut by the time limit.
    const bool cutShort = !answered && reply->error() == QNetworkReply::OperationCanceledError;
    if (cutShort) {
        m_diagnostic = QStringLiteral("Le serveur MCP n'a pas termine sa reponse en ") +
                       QString::number(timeout.count() / 1000) + QStringLiteral(" s.");
        // Without a status nothing usable came back. With one, the bytes received are still
        // decoded below: a reply spread over several lines of a stream left open is found only at
        // this point.
        if (!posted.status) co_return posted;
    } else if (!posted.status) {
        posted.neverSent = failedBeforeSending(reply->error());
        m_diagnostic = QStringLiteral("Reseau injoignable : ") + reply->errorString();
        co_return posted;
    }
    if (reply->hasRawHeader("Mcp-Session-Id"))
        m_sessionID = QString::fromUtf8(reply->rawHeader("Mcp-Session-Id"));
    const int code = *posted.status;
    const QString decimal = QString::number(code);
    // Error statuses do not return early, because the body may still hold a JSON-RPC error. The
    // sentence set here serves when no reply can be decoded.
    if (code == 401 || code == 403) {
        m_diagnostic = QStringLiteral("Acces refuse par GitHub (HTTP ") + decimal +
                       QStringLiteral("). Ce serveur MCP officiel demande un abonnement GitHub "
                                      "Copilot — ou un jeton d'acces personnel (PAT) avec "
                                      "l'acces approprie.");
    } else if (code == 404 || code == 410) {
        m_diagnostic = QStringLiteral("Session MCP fermee par le serveur (HTTP ") + decimal +
                       QStringLiteral(").");
        // The next message must not carry an identifier the server has dropped. The call method
        // reads the same two statuses as permission to start over.
        m_sessionID.reset();
    } else if (code >= 400) {
        m_diagnostic = QStringLiteral("HTTP ") + decimal + QStringLiteral(" du serveur MCP.");
    }
    const QString contentType =
        QString::fromUtf8(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    posted.reply = decodeReply(body, contentType, id);
    co_return posted;
}

QCoro::Task<MCPHTTPConnection::Posted>
MCPHTTPConnection::request(QString method, QJsonObject params, std::chrono::milliseconds timeout) {
    // The counter is not reset by a new handshake, so each request of this connection has its own
    // id.
    const qint64 id = ++m_nextId;
    co_return co_await post(MCPMessages::request(id, method, params), timeout);
}

QCoro::Task<bool> MCPHTTPConnection::handshake() {
    // Keeps the object alive across the waits below, even if the registry drops its reference
    // meanwhile.
    const auto self = shared_from_this();
    m_diagnostic.reset();
    m_sessionID.reset();
    const Posted initialized = co_await request(
        QStringLiteral("initialize"), MCPMessages::initializeParams(), m_options.handshakeTimeout);
    if (!initialized.reply) co_return false;
    // Sent once the initialize exchange has stored the session identifier, which this message must
    // carry. Its outcome is not checked, as a notification has no reply.
    co_await post(MCPMessages::initializedNotification(), m_options.handshakeTimeout);

    const QJsonValue result = initialized.reply->value(u"result");
    if (!result.isObject()) {
        const QJsonValue message = initialized.reply->value(u"error").toObject().value(u"message");
        // A sentence already set during the HTTP exchange is kept; the server's own message only
        // fills the gap.
        if (!m_diagnostic && message.isString()) m_diagnostic = message.toString();
        co_return false;
    }
    const QJsonValue name = result.toObject().value(u"serverInfo").toObject().value(u"name");
    if (name.isString()) m_serverName = name.toString();

    const Posted listed =
        co_await request(QStringLiteral("tools/list"), {}, m_options.handshakeTimeout);
    if (!listed.reply) co_return false;
    const auto tools = MCPMessages::readToolList(*listed.reply);
    if (!tools) co_return false;
    // Replaced only once everything has succeeded, so a failed repeat of the handshake leaves the
    // earlier list in place.
    m_tools = *tools;
    co_return true;
}

QString MCPHTTPConnection::failureText() const {
    return m_diagnostic.value_or(MCPMessages::noReplyText(m_serverName));
}

QCoro::Task<MCPCallResult> MCPHTTPConnection::call(QString name, QJsonObject arguments) {
    const auto self = shared_from_this();
    const QJsonObject params = MCPMessages::callParams(name, arguments);
    const Posted first =
        co_await request(QStringLiteral("tools/call"), params, m_options.callTimeout);
    // A decoded reply settles the call whatever the HTTP status, so a JSON-RPC error is reported
    // and not retried.
    if (first.reply) co_return MCPMessages::readCallReply(*first.reply);

    // The server may have run the tool and lost only its answer: repeating the call could act
    // twice. Only a closed session or a request that never left makes it safe.
    const bool sessionGone = first.status == 404 || first.status == 410;
    if (!sessionGone && !first.neverSent) {
        MCPCallResult lost{false, failureText()};
        co_return lost;
    }
    // Example: a 404 without a JSON body, or a refused connection, leads here, whereas a timeout
    // returned above. The handshake drops the old session and obtains a new one before the call is
    // repeated.
    if (!co_await handshake()) {
        MCPCallResult failed{false, failureText()};
        co_return failed;
    }
    // The second and last attempt, sent under a new id. If it brings no reply, the failure is
    // returned whatever its cause.
    const Posted second =
        co_await request(QStringLiteral("tools/call"), params, m_options.callTimeout);
    if (second.reply) co_return MCPMessages::readCallReply(*second.reply);
    MCPCallResult failed{false, failureText()};
    co_return failed;
}
