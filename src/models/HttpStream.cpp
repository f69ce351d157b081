/*
 * Sends one POST over a socket and decodes the HTTP/1.x reply as it arrives. post() writes the
 * request into a buffer, starts two timers and takes a kept connection or opens one; then
 * readSocket() collects raw bytes in m_raw, and decode() moves them through the stages of m_stage
 * into m_body. A consumer alternates moreDataOrEnd() and takeBody() until the stream is finished.
 * An exchange ends once, in succeed() or fail(), whichever first sets m_finished; later signals
 * from the socket and timers then change nothing.
 */
#include "models/HttpStream.h"

#include "core/SignalOnce.h"
#include "core/Text.h"
#include "models/HttpConnectionPool.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

namespace {

constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxChunkSizeLine = 1024;
// What the socket holds for us at most: each read stays small enough for buffers that are
// reused from read to read, where a reader that falls behind would otherwise get megabytes at
// once, each time in fresh memory.
constexpr qint64 socketBufferBytes = 256 * 1024;

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::UnknownNetworkError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The value of a "Content-Length" or chunk size; nothing when it is not a clean number.
std::optional<qint64> parseNumber(QByteArrayView text, int base) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

// The usual chunk size line, hex digits and "\r", read without the general number parse;
// nothing for any other form.
std::optional<qint64> plainChunkSize(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    // Fifteen hex digits are 60 bits, so the sum cannot overflow; a longer line goes to
    // parseNumber(), which refuses what does not fit. "1A" gives 1 * 16 + 10 = 26.
    if (line.isEmpty() || line.size() > 15) return std::nullopt;
    qint64 size = 0;
    for (const char c : line) {
        const int digit = Text::hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        size = size * 16 + digit;
    }
    return size;
}

} // namespace

void HttpStream::Deleter::operator()(HttpStream* stream) const {
    if (!stream) return;
    // Disconnected first, so the signal abort() emits reaches nobody who is letting the stream go.
    stream->disconnect();
    stream->abort();
    stream->deleteLater();
}

HttpStream::~HttpStream() = default;

HttpStream::Ptr HttpStream::post(const QUrl& url,
                                 const QList<std::pair<QByteArray, QByteArray>>& headers,
                                 const QByteArray& body, int idleTimeoutMs, int totalTimeoutMs) {
    Ptr stream(new HttpStream);
    const bool tls = url.scheme() == QLatin1String("https");
    const int port = url.port(tls ? 443 : 80);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1) host += ':' + QByteArray::number(port);
    QByteArray& request = stream->m_request;
    // One piece of the right size, the body copied once: it is tens of kilobytes per step.
    qsizetype headRoom = target.size() + host.size() + 96;
    // Each header adds 4 bytes for ": " and the line end. The 96 covers the fixed text, which is
    // at most 63 bytes with a 19-digit body length.
    for (const auto& [name, value] : headers)
        headRoom += name.size() + value.size() + 4;
    request.reserve(headRoom + body.size());
    request += "POST ";
    request += target;
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    request += "\r\n";
    for (const auto& [name, value] : headers) {
        request += name;
        request += ": ";
        request += value;
        request += "\r\n";
    }
    request += "Content-Length: ";
    request += QByteArray::number(body.size());
    request += "\r\n\r\n";
    request += body;

    HttpStream* self = stream.get();
    self->m_host = url.host();
    self->m_port = quint16(port);
    self->m_tls = tls;
    // The port is always spelled out, so an address with and without its default port shares one
    // pool entry.
    self->m_server = url.scheme() + QStringLiteral("://") + self->m_host + QLatin1Char(':') +
                     QString::number(port);
    self->m_idle = new QTimer(self);
    self->m_idle->setSingleShot(true);
    self->m_idle->setInterval(idleTimeoutMs);
    connect(self->m_idle, &QTimer::timeout, self, [self] {
        self->fail(QNetworkReply::TimeoutError,
                   QStringLiteral("Le serveur n'a pas repondu a temps."));
    });
    self->m_total = new QTimer(self);
    self->m_total->setSingleShot(true);
    connect(self->m_total, &QTimer::timeout, self, [self] {
        self->fail(QNetworkReply::TimeoutError,
                   QStringLiteral("Le serveur n'a pas repondu a temps."));
    });
    // Started before the connection, so connecting and the TLS handshake count too. Arriving bytes
    // restart the first timer; nothing restarts the second, not even a resend on a new connection.
    self->m_idle->start();
    self->m_total->start(totalTimeoutMs);
    self->connectToServer(HttpConnectionPool::take(self->m_server, self));
    return stream;
}

void HttpStream::connectToServer(QTcpSocket* kept) {
    m_reused = kept != nullptr;
    if (m_reused) {
        m_socket = kept;
        // The copy serves one more attempt if the kept connection proves dead, as send() clears
        // m_request. This socket is already connected, and encrypted where needed, so no signal
        // will call send() for it.
        m_resend = m_request;
    } else if (m_tls) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &HttpStream::send);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpStream::send);
    }
    m_socket->setReadBufferSize(socketBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpStream::readSocket);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpStream::socketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpStream::socketFailed);
    if (m_reused)
        send();
    else if (m_tls)
        static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(m_host, m_port);
    else
        m_socket->connectToHost(m_host, m_port);
}

QByteArray HttpStream::takeBody() {
    QByteArray taken;
    // The swap leaves m_body empty, so each byte is handed out once and moreDataOrEnd() waits
    // again.
    taken.swap(m_body);
    return taken;
}

void HttpStream::abort() {
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

QCoro::Task<> HttpStream::moreDataOrEnd() {
    // Checked before waiting, because a change signalled earlier will not be signalled again. A
    // wake may also come with no body, for instance when only the head has arrived, so the caller
    // must look again.
    if (!m_body.isEmpty() || m_finished) co_return;
    // A second change before the resume ran (a piece arrived, then an abort) resumes nothing.
    co_await SignalOnce(this, &HttpStream::changed, {.owner = this});
}

void HttpStream::send() {
    m_socket->write(m_request);
    m_request.clear();
    // Handed to the system now, not at the event loop's next turn: the server starts on it
    // sooner, and the loop has no write to wake for.
    m_socket->flush();
}

void HttpStream::readSocket() {
    if (m_finished) return;
    m_idle->start();
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0) return;
    // What was decoded goes; what is left of a frame moves to the front.
    if (m_rawOffset > 0) {
        m_raw.remove(0, m_rawOffset);
        m_rawOffset = 0;
    }
    const qsizetype size = m_raw.size();
    // Grown by what is announced, then cut to what was read; a failed read of -1 counts as 0. With
    // 10 bytes left over, 100 announced and 60 read, 70 remain.
    m_raw.resize(size + available);
    const qint64 read = m_socket->read(m_raw.data() + size, available);
    m_raw.truncate(size + std::max<qint64>(read, 0));
    if (!decode()) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("Reponse HTTP illisible."));
        return;
    }
    if (m_stage == Stage::done) {
        succeed();
        return;
    }
    if (m_status) emit changed();
}

bool HttpStream::parseHead() {
    const QByteArrayView pending = QByteArrayView(m_raw).sliced(m_rawOffset);
    const qsizetype end = pending.indexOf("\r\n\r\n");
    // An unfinished head is no error until it passes the limit; decode() sees from the unmoved
    // offset that it must wait.
    if (end < 0) return pending.size() <= maxHeadBytes;
    const QList<QByteArray> lines = pending.first(end).toByteArray().split('\n');
    m_rawOffset += end + 4;

    const QByteArray statusLine = lines.first().trimmed();
    const std::optional<qint64> code =
        statusLine.startsWith("HTTP/1.") ? parseNumber(statusLine.mid(9, 3), 10) : std::nullopt;
    // A code from 100 to 199 leaves m_stage at the head with the offset moved on, so decode()
    // parses the next head.
    if (!code || *code < 100 || *code > 999) return false;
    // An interim answer ("100 Continue") is followed by the real one.
    if (*code < 200) return true;

    bool chunked = false;
    std::optional<qint64> length;
    // HTTP/1.1 keeps connections unless a Connection header says close; an older version is never
    // kept here.
    m_keepAlive = statusLine.startsWith("HTTP/1.1");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") chunked = value.toLower().contains("chunked");
        if (name == "connection" && value.toLower().contains("close")) m_keepAlive = false;
        if (name == "content-length") {
            length = parseNumber(value, 10);
            if (!length) return false;
        }
    }
    m_status = int(*code);
    // These two have no body whatever their headers say. Otherwise chunked goes before a length,
    // as HTTP requires, and with neither the body runs until the server closes.
    if (*code == 204 || *code == 304) {
        m_stage = Stage::done;
        m_cleanEnd = true;
    } else if (chunked) {
        m_stage = Stage::chunkSize;
    } else if (length) {
        m_remaining = *length;
        m_stage = *length == 0 ? Stage::done : Stage::lengthBody;
        m_cleanEnd = *length == 0;
    } else {
        m_stage = Stage::bodyToClose;
    }
    return true;
}

// Runs the stages until more bytes are needed (true) or the reply is malformed (false). In the
// chunked body "5\r\nhello\r\n0\r\n\r\n" the size line moves the offset to 3, the data to 8, its
// line end to 10, the zero chunk to 13 and the closing blank line to 15, which is a clean end.
bool HttpStream::decode() {
    while (true) {
        const char* data = m_raw.constData() + m_rawOffset;
        const qsizetype left = m_raw.size() - m_rawOffset;
        switch (m_stage) {
        case Stage::head: {
            const qsizetype before = m_rawOffset;
            if (!parseHead()) return false;
            if (m_rawOffset == before) return true; // the head is not complete yet
            break;
        }
        case Stage::chunkSize: {
            const void* found = std::memchr(data, '\n', left);
            if (!found) return left <= maxChunkSizeLine;
            const qsizetype length = static_cast<const char*>(found) - data;
            std::optional<qint64> size = plainChunkSize(QByteArrayView(data, length));
            if (!size) {
                // The less usual form: an extension after ";" is cut off, so "1a;x=y" is read as
                // 1a, 26 bytes.
                QByteArrayView line(data, length);
                if (const qsizetype extension = line.indexOf(';'); extension >= 0)
                    line = line.first(extension);
                size = parseNumber(line, 16);
            }
            if (!size) return false;
            m_rawOffset += length + 1;
            m_remaining = *size;
            m_stage = *size == 0 ? Stage::done : Stage::chunkData;
            // The reply ends at the last chunk; the connection is kept only when the blank
            // line closing it has come and no trailer stands before it.
            if (*size == 0 && QByteArrayView(m_raw).sliced(m_rawOffset) == "\r\n") {
                m_rawOffset += 2;
                m_cleanEnd = true;
            }
            break;
        }
        case Stage::chunkData:
        case Stage::lengthBody: {
            if (left == 0) return true;
            // Bytes beyond the frame stay in m_raw for the next stage: with 160 left and 100
            // remaining, 60 wait.
            const qsizetype take = qsizetype(std::min<qint64>(left, m_remaining));
            m_body.append(data, take);
            m_rawOffset += take;
            m_remaining -= take;
            if (m_remaining > 0) return true;
            // Set before m_stage changes, as it reads the old stage. A chunk is not the end of the
            // reply, so only a body of known length counts as clean here.
            m_cleanEnd = m_stage == Stage::lengthBody;
            m_stage = m_stage == Stage::chunkData ? Stage::chunkEnd : Stage::done;
            break;
        }
        case Stage::chunkEnd:
            if (left < 2) return true;
            if (data[0] != '\r' || data[1] != '\n') return false;
            m_rawOffset += 2;
            m_stage = Stage::chunkSize;
            break;
        case Stage::bodyToClose:
            m_body.append(data, left);
            m_rawOffset += left;
            return true;
        case Stage::done:
            // Bytes after the reply: the connection is not in a state to be used again.
            if (m_rawOffset < m_raw.size()) m_cleanEnd = false;
            m_rawOffset = m_raw.size();
            return true;
        }
    }
}

void HttpStream::socketClosed() {
    if (m_finished) return;
    if (m_socket->bytesAvailable() > 0) readSocket();
    if (m_finished) return;
    // Resent only when nothing of a reply has come; the new connection is not a reused one, so
    // this happens once at most.
    if (m_reused && !m_status && m_raw.isEmpty()) {
        // The server had closed the kept connection before this request reached it.
        QTcpSocket* closed = std::exchange(m_socket, nullptr);
        closed->disconnect(this);
        closed->abort();
        closed->deleteLater();
        m_request = std::exchange(m_resend, {});
        connectToServer(nullptr);
        return;
    }
    // For a body without a length, the close is its proper end; in any other unfinished stage it
    // cuts the reply short.
    if (m_stage == Stage::bodyToClose || m_stage == Stage::done)
        succeed();
    else
        fail(QNetworkReply::RemoteHostClosedError,
             QStringLiteral("La connexion au serveur a ete coupee."));
}

void HttpStream::socketFailed() {
    if (m_finished) return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // A close by the server can be a normal end, and a network error on a kept connection that has
    // not answered can be retried; socketClosed() decides both.
    if (error == QAbstractSocket::RemoteHostClosedError ||
        (m_reused && !m_status && m_raw.isEmpty() && error == QAbstractSocket::NetworkError)) {
        socketClosed();
        return;
    }
    fail(networkError(error), m_socket->errorString());
}

void HttpStream::succeed() {
    if (m_finished) return;
    // Set before the socket is let go, since abort() can signal a close that comes back to this
    // stream.
    m_finished = true;
    m_stage = Stage::done;
    m_idle->stop();
    m_total->stop();
    m_resend.clear();
    // Reuse needs every condition: one undecoded byte would be read as the start of the next
    // reply, and a request still being written would run into the next one.
    if (m_keepAlive && m_cleanEnd && m_rawOffset >= m_raw.size() &&
        m_socket->bytesAvailable() == 0 && m_socket->bytesToWrite() == 0) {
        m_socket->disconnect(this);
        HttpConnectionPool::keep(m_server, std::exchange(m_socket, nullptr));
    } else {
        m_socket->abort();
    }
    emit changed();
}

void HttpStream::fail(QNetworkReply::NetworkError error, const QString& text) {
    // The first outcome stands: an abort after success, or a timeout after a failure, changes
    // nothing. Body already decoded stays available through takeBody().
    if (m_finished) return;
    m_finished = true;
    m_error = error;
    m_errorString = text;
    m_idle->stop();
    m_total->stop();
    if (m_socket) m_socket->abort();
    emit changed();
}
