#include "core/JsonText.h"
#include "core/Text.h"
#include "models/HttpStream.h"
#include "models/HttpSupport.h"
#include "models/OllamaClient.h"
#include "models/OllamaStreamResponse.h"
#include "models/StreamLineBuffer.h"
#include "platform/TextDecoding.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>

using HttpSupport::ReplyPtr;

const QString OllamaClient::retiredModelSentence = QStringLiteral(
    "Ce modele cloud n'est plus propose : il ne repond plus jamais. Choisis un autre modele dans "
    "la barre de saisie.");

namespace {

constexpr int requestTimeoutMs = 600 * 1000;
constexpr int resourceTimeoutMs = 3600 * 1000;
// Elements handed over without the reader ever waiting; past this, it lets the event loop run
// once so that producer and consumer do not keep resuming each other on one stack. Where the
// compiler does not make those resumes tail calls (an unoptimised or sanitized build), each
// element costs a nested frame: 1024 of them overflowed the stack under AddressSanitizer.
constexpr int elementsPerPause = 64;

bool containsRetired(const QString& text) {
    return text.contains(QLatin1String("retired"), Qt::CaseInsensitive);
}

struct ChatRequest {
    QNetworkRequest request;
    QByteArray body;
    bool remote = false;
};

// The tools' schemas as the JSON array of a request. An agent sends the same schemas at every
// step, and writing them out took longer than the rest of a request: the text of the last ones
// is kept (a list made from the same schemas compares equal at once, as it shares their data).
QByteArray toolsJson(const QList<QJsonObject>& tools) {
    thread_local QList<QJsonObject> lastTools;
    thread_local QByteArray lastText;
    if (lastText.isEmpty() || tools != lastTools) {
        QJsonArray schemas;
        for (const QJsonObject& tool : tools)
            schemas.append(tool);
        lastText = QJsonDocument(schemas).toJson(QJsonDocument::Compact);
        lastTools = tools;
    }
    return lastText;
}

// The messages as the JSON array of a request. An agent sends its history again at every step
// with a message or two more: each message's text is kept with the message it was made from and
// reused while the message at that place is the same.
QByteArray messagesJson(const QList<OllamaMessage>& messages) {
    thread_local QList<OllamaMessage> lastMessages;
    thread_local QList<QByteArray> lastTexts;
    QList<QByteArray> texts;
    texts.reserve(messages.size());
    qsizetype room = 2;
    for (qsizetype at = 0; at < messages.size(); ++at) {
        const OllamaMessage& message = messages.at(at);
        texts.append(at < lastMessages.size() && lastMessages.at(at) == message ? lastTexts.at(at)
                                                                                : message.asJson());
        room += texts.last().size() + 1;
    }
    // Joined in one piece of the right size: grown step by step, the history was copied again
    // at each growth.
    QByteArray history;
    history.reserve(room);
    history += '[';
    for (qsizetype at = 0; at < texts.size(); ++at) {
        if (at > 0) history += ',';
        history += texts.at(at);
    }
    history += ']';
    lastMessages = messages;
    lastTexts = std::move(texts);
    return history;
}

// The request common to both chat forms; `payload` holds the keys that differ, `written` keys
// whose values are given as JSON text (the long ones of a streamed request).
ChatRequest buildRequest(const QString& model, const OllamaClient::Route& route,
                         QJsonObject payload, int numPredict, double temperature,
                         const std::function<QString()>& deviceIdentity,
                         const QList<std::pair<QString, QByteArray>>& written = {}) {
    QNetworkRequest request(route.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    if (route.bearer) HttpSupport::signWithBearer(request, *route.bearer);
    if (route.viaServer) request.setRawHeader("X-Korvu-Device", deviceIdentity().toUtf8());

    payload.insert(QStringLiteral("model"), route.wireModel);
    payload.insert(QStringLiteral("options"),
                   QJsonObject{{QStringLiteral("num_predict"), numPredict},
                               {QStringLiteral("temperature"), temperature}});
    if (!route.remote) payload.insert(QStringLiteral("keep_alive"), QStringLiteral("30m"));
    if (!model.contains(QLatin1String("cloud"))) payload.insert(QStringLiteral("think"), false);
    // Each written key holds its place in the key order.
    for (const auto& [key, text] : written)
        payload.insert(key, QJsonValue());
    const QByteArray body = written.isEmpty()
                                ? QJsonDocument(payload).toJson(QJsonDocument::Compact)
                                : JsonText::object(payload, written);
    return {request, body, route.remote};
}

QByteArray withoutLineBreaks(QByteArray body) {
    body.replace('\r', QByteArray()).replace('\n', QByteArray());
    return body;
}

// "&amp;" and the like in a page title.
QString withoutEntities(QString text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
        {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
        text.replace(QLatin1String(entity), QLatin1String(character), Qt::CaseInsensitive);
    return text;
}

// The title of an HTML page (a proxy's or a load balancer's error page), or nothing when the
// body is no HTML page. Such a page is shown by its title, not as markup.
std::optional<QString> htmlPageTitle(const QByteArray& body) {
    const QByteArray head = body.left(4096).trimmed().toLower();
    if (!head.startsWith("<!doctype html") && !head.startsWith("<html")) return std::nullopt;
    const QString page = TextDecoding::lenientUtf8(body);
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = title.match(page);
    if (!match.hasMatch()) return QString();
    return Text::firstCharacters(withoutEntities(match.captured(1)).simplified(), 200);
}

// The error text of a reply with a status other than 200.
QString httpErrorText(int status, const QByteArray& body, bool remote) {
    QString text;
    if (const std::optional<QString> title = htmlPageTitle(body))
        text = title->isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                : QStringLiteral("HTTP %1 : %2").arg(status).arg(*title);
    else
        text = OllamaClient::extractError(withoutLineBreaks(body))
                   .value_or(QStringLiteral("HTTP %1").arg(status));
    if (remote) return OllamaClient::friendlyCloudHTTPError(status, text);
    if (containsRetired(text)) return OllamaClient::retiredModelSentence;
    return text;
}

// What one line of the stream adds: its elements, and whether it ends the answer, with an
// error when the line carries one.
bool appendLine(QByteArrayView line, QList<StreamChunk>& chunks,
                std::optional<OllamaError>& failure) {
    if (line.trimmed().isEmpty()) return false;
    // A view of the line in place: parsed without a copy.
    const std::optional<OllamaStreamResponse> response =
        OllamaStreamResponse::fromLine(QByteArray::fromRawData(line.data(), line.size()));
    if (!response) {
        // A JSON line of another shape carries nothing of the answer. A line that is not JSON
        // may carry text or a call: never dropped unsaid, the answer fails, naming the line.
        QJsonParseError error;
        QJsonDocument::fromJson(TextDecoding::lenientUtf8(line.toByteArray()).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) return false;
        failure = OllamaError::server(
            QStringLiteral("Réponse du modèle illisible : une ligne du flux n'est pas du JSON "
                           "(« %1 »).")
                .arg(Text::firstCharacters(
                    TextDecoding::lenientUtf8(
                        line.first(std::min<qsizetype>(line.size(), 400)).toByteArray())
                        .simplified(),
                    80)));
        return true;
    }
    if (response->error && !response->error->isEmpty()) {
        const QString text = containsRetired(*response->error) ? OllamaClient::retiredModelSentence
                                                               : *response->error;
        failure = OllamaError::server(text);
        return true;
    }
    if (response->message) {
        const OllamaMessage& message = *response->message;
        if (!message.content.isEmpty()) chunks.append(StreamChunk::token(message.content));
        if (message.thinking && !message.thinking->isEmpty())
            chunks.append(StreamChunk::thinking(*message.thinking));
        for (const OllamaToolCall& call : message.toolCalls.value_or(QList<OllamaToolCall>()))
            chunks.append(StreamChunk::toolCall(call));
    }
    if (!response->done.value_or(false)) return false;
    StreamStats stats;
    stats.reason = response->doneReason;
    stats.generated = response->evalCount.value_or(0);
    stats.promptTokens = response->promptEvalCount.value_or(0);
    chunks.append(StreamChunk::done(stats));
    return true;
}

OllamaError lineTooLong() {
    return OllamaError::server(
        QStringLiteral("Réponse du modèle interrompue : une ligne du flux dépasse %1 Mo.")
            .arg(OllamaClient::maxStreamLineBytes / (1024 * 1024)));
}

// Reads the reply of one streamed request. Owning the connection, it aborts the request
// whenever it ends or is dropped.
QCoro::AsyncGenerator<StreamChunk> readStream(HttpStream::Ptr reply, bool remote, QString address,
                                              std::shared_ptr<CancellationToken> cancel) {
    auto cancelled = [&cancel] { return cancel && cancel->isCancelled(); };

    StreamLineBuffer buffer;
    QList<StreamChunk> chunks;
    int sincePause = 0;
    while (true) {
        if (cancelled()) co_return;
        const bool wasFinished = reply->isFinished();
        if (reply->bytesAvailable() == 0 && !wasFinished) {
            co_await reply->moreDataOrEnd();
            sincePause = 0;
            continue;
        }

        const std::optional<int> status = reply->status();
        if (status && *status != 200) {
            // The whole body makes the error text; past the cap, its head will do.
            QByteArray body = reply->takeBody();
            while (!reply->isFinished() && body.size() < OllamaClient::maxStreamLineBytes) {
                co_await reply->moreDataOrEnd();
                if (cancelled()) co_return;
                body += reply->takeBody();
            }
            throw OllamaError::server(
                httpErrorText(*status, body.left(OllamaClient::maxStreamLineBytes), remote));
        }

        // A long line announced as one chunk gets its room at once.
        buffer.expect(reply->body().size() +
                      std::min<qint64>(reply->bodyAnnounced(), OllamaClient::maxStreamLineBytes));
        buffer.append(reply->body());
        reply->dropBody();
        // Line by line: each line's elements are handed over before the next line is read, so
        // a large read never piles up as elements.
        bool done = false;
        bool restRead = false;
        std::optional<OllamaError> failure;
        while (!done && !failure) {
            std::optional<QByteArrayView> line = buffer.nextLine();
            if (!line && wasFinished && !restRead) {
                // The last line of a body that ends without a line break.
                line = buffer.rest();
                restRead = true;
            } else if (line && line->size() > OllamaClient::maxStreamLineBytes) {
                failure = lineTooLong();
                break;
            }
            if (!line) break;
            chunks.clear();
            done = appendLine(*line, chunks, failure);
            for (StreamChunk& chunk : chunks) {
                if (++sincePause >= elementsPerPause) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    sincePause = 0;
                    if (cancelled()) co_return;
                }
                co_yield chunk;
                if (cancelled()) co_return;
            }
        }
        if (!done && !failure && buffer.pendingSize() > OllamaClient::maxStreamLineBytes)
            failure = lineTooLong();

        if (failure) throw *failure;
        if (done) co_return;
        if (!wasFinished) continue;

        // The body has ended: quietly, or with a failure of the connection.
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError || cancelled()) co_return;
        if (error == QNetworkReply::OperationCanceledError) co_return;
        if (error == QNetworkReply::ConnectionRefusedError) throw OllamaError::offline(address);
        throw HttpClientError(error, reply->errorString());
    }
}

} // namespace

QCoro::AsyncGenerator<StreamChunk>
OllamaClient::chatStream(QString model, QList<OllamaMessage> messages, int maxTokens,
                         double temperature, std::optional<QList<QJsonObject>> tools,
                         std::shared_ptr<CancellationToken> cancel) {
    QList<std::pair<QString, QByteArray>> written{
        {QStringLiteral("messages"), messagesJson(messages)}};
    if (tools && !tools->isEmpty()) written.append({QStringLiteral("tools"), toolsJson(*tools)});
    const QJsonObject payload{{QStringLiteral("stream"), true}};
    const bool cloud = model.contains(QLatin1String("cloud"));
    const int numPredict = cloud ? std::max(maxTokens, 16000) : maxTokens;
    const ChatRequest chat =
        buildRequest(model, chatEndpoint(model, &OllamaClient::storedSecret), payload, numPredict,
                     temperature, &OllamaClient::deviceIdentity, written);

    // The request starts now, before anyone reads.
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const QByteArray& name : chat.request.rawHeaderList())
        headers.append({name, chat.request.rawHeader(name)});
    HttpStream::Ptr stream = HttpStream::post(chat.request.url(), headers, chat.body,
                                              requestTimeoutMs, resourceTimeoutMs);
    // Cancelling aborts the request at once, even before the first element is asked for.
    if (cancel) {
        QObject::connect(cancel.get(), &CancellationToken::cancelled, stream.get(),
                         &HttpStream::abort);
        if (cancel->isCancelled()) stream->abort();
    }
    return readStream(std::move(stream), chat.remote, chat.request.url().authority(),
                      std::move(cancel));
}

QCoro::Task<std::optional<QString>> OllamaClient::chatOnce(QString model, QString prompt,
                                                           QStringList attachments, int maxTokens) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), prompt}};
    if (!attachments.isEmpty())
        message.insert(QStringLiteral("images"), QJsonArray::fromStringList(attachments));
    const QJsonObject payload{{QStringLiteral("messages"), QJsonArray{message}},
                              {QStringLiteral("stream"), false}};
    const ChatRequest chat = buildRequest(model, chatEndpoint(model, &OllamaClient::storedSecret),
                                          payload, maxTokens, 0.2, &OllamaClient::deviceIdentity);

    QPointer<OllamaClient> self(this);
    ReplyPtr reply(m_session->post(chat.request, chat.body));
    HttpSupport::limitTotalTime(reply.get(), resourceTimeoutMs);
    co_await reply.get();
    if (!self || HttpSupport::status(reply.get()) != 200) co_return std::nullopt;
    // A connection lost part-way may still have delivered a readable head of the answer.
    if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    const QJsonValue content = document.object()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("content"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !content.isString())
        co_return std::nullopt;
    const QString text = content.toString().trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}

std::optional<QString> OllamaClient::extractError(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (document.isObject() && error.isString()) return error.toString();
    if (body.isEmpty()) return std::nullopt;
    return QString::fromUtf8(body);
}

QString OllamaClient::friendlyCloudHTTPError(int status, const QString& text) {
    switch (status) {
    case 401:
    case 403:
        return QStringLiteral("Korvu Cloud refuse l'acces : ta session ou ta cle personnelle n'est "
                              "plus valide. Ouvre Reglages > Compte pour te reconnecter.");
    case 404:
        return QStringLiteral(
            "Korvu Cloud ne propose pas ce modele. Choisis un modele propose dans la barre de "
            "saisie.");
    case 429:
        return QStringLiteral(
            "Korvu Cloud limite le rythme de requetes (429). Attends une minute et relance.");
    default:
        break;
    }
    const QString server = containsRetired(text) ? retiredModelSentence : text;
    if (server.toLower().contains(QLatin1String("korvu cloud"))) return server;
    return QStringLiteral("Korvu Cloud a repondu une erreur (HTTP ") + QString::number(status) +
           QStringLiteral(") : ") + server;
}
