/*
 * Finds out what the model servers offer and decides which server handles each model.
 * checkStatus() fetches the local tag list, then asks showInfo() about each model in turn and
 * publishes the ones that can chat through setStatus(). Show replies fill two caches, one for
 * capabilities and one for context lengths, which the lookup methods read before sending a
 * request. The static functions turn environment variables, model names and secrets into URLs and
 * routes without touching an instance. The coroutines resume after the network answers, when the
 * client may already be gone, so a QPointer is checked before members are used again.
 */
#include "models/OllamaClient.h"

#include "core/StrictJson.h"
#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"
#include "models/OllamaTagsResponse.h"
#include "store/KeychainStore.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

using HttpSupport::ReplyPtr;

namespace {

// These limit silence, not total duration: Qt restarts a transfer timeout whenever bytes move, so
// a slow reply that keeps arriving may take longer.
constexpr int statusTimeoutMs = 3000;
constexpr int showTimeoutMs = 8000;
constexpr int cloudTagsTimeoutMs = 10000;
constexpr int accountTimeoutMs = 15000;

// A valid document that is an array also sets ok to false. The returned object is then empty, so
// callers must test ok to tell a failure from a real empty object.
QJsonObject jsonObject(const QByteArray& body, bool* ok) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

QStringList sorted(QStringList names) {
    std::sort(names.begin(), names.end());
    return names;
}

QNetworkRequest getRequest(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    return request;
}

// The show request of one model; the show facts and the context length both read it.
QNetworkReply* postShow(QNetworkAccessManager* session, const QUrl& base, const QString& name) {
    QNetworkRequest request(HttpSupport::appendPath(base, QStringLiteral("api/show")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(showTimeoutMs);
    return session->post(
        request,
        QJsonDocument(QJsonObject{{QStringLiteral("model"), name}}).toJson(QJsonDocument::Compact));
}

// The context length a show reply gives in its model facts, when it gives a usable one.
std::optional<qint64> contextLengthOf(const QJsonObject& show) {
    const QJsonValue info = show.value(QStringLiteral("model_info"));
    if (!info.isObject()) return std::nullopt;
    const QJsonObject members = info.toObject();
    // The key starts with a prefix that varies by model, as in "llama.context_length", so only the
    // ending is matched. The first usable value wins, and an unusable one moves on to the next
    // key.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (!it.key().endsWith(QLatin1String(".context_length")) || !it.value().isDouble())
            continue;
        const double value = it.value().toDouble();
        // The length arrives as a double. 8192 passes, while 0, -1 and 8192.5 are skipped. The
        // upper bound stays just below 2^53, up to which a double holds whole numbers exactly, so
        // the cast loses nothing.
        if (value <= 0 || value != std::trunc(value) || value > 9.0e15) continue;
        return qint64(value);
    }
    return std::nullopt;
}

} // namespace

OllamaClient::OllamaClient(QUrl baseURL, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_session(new QNetworkAccessManager(this))
    , m_sharedSession(new QNetworkAccessManager(this)) {}

OllamaClient::~OllamaClient() = default;

OllamaClient& OllamaClient::shared() {
    // Its network managers own a thread: it goes before the application object.
    static QPointer<OllamaClient> client;
    // The QPointer becomes null when the holder deletes the client, so a later call builds a new
    // one instead of returning a dangling reference.
    if (!client) client = new OllamaClient(localBaseURL(), ThreadOwners::holder());
    return *client;
}

QUrl OllamaClient::localBaseURL() {
    QString value = qEnvironmentVariable("OLLAMA_HOST").trimmed();
    QString scheme = QStringLiteral("http");
    int defaultPort = 11434;
    if (const qsizetype cut = value.indexOf(QLatin1String("://")); cut >= 0) {
        scheme = value.left(cut).toLower();
        value = value.mid(cut + 3);
        defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    }
    QString path;
    if (const qsizetype slash = value.indexOf(u'/'); slash >= 0) {
        path = value.mid(slash);
        value = value.left(slash);
    }
    QString host = value;
    int port = defaultPort;
    // "host:port", "[v6]:port", ":port"; a bare IPv6 address has several colons.
    const qsizetype colon = value.lastIndexOf(u':');
    const bool bracketed = value.startsWith(u'[');
    // "box:8080" has one colon and is split; "::1" has two and stays whole. With brackets, only a
    // colon after the "]" starts a port, so "[::1]" keeps the default and "[::1]:8080" gives 8080.
    if (colon >= 0 && (bracketed ? value.lastIndexOf(u']') < colon : value.count(u':') == 1)) {
        bool ok = false;
        port = value.mid(colon + 1).toInt(&ok);
        host = value.left(colon);
        if (!ok || port < 0 || port > 65535) {
            host.clear();
            port = defaultPort;
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    // A bind-everything address means this machine.
    const QHostAddress address(host);
    // QHostAddress parses literals and resolves no names, so a name such as "box" gives a null
    // address and passes through unchanged.
    if (host.isEmpty() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        host = QStringLiteral("127.0.0.1");
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        scheme = QStringLiteral("http");

    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path.endsWith(u'/') ? path : path + u'/');
    // An unusable host is cleared rather than refused ("," leaves "http://:11434/").
    if (!url.isValid() || url.host().isEmpty())
        return QUrl(QStringLiteral("http://127.0.0.1:11434/"));
    return url;
}

QUrl OllamaClient::cloudBaseURL() {
    // The personal key travels as a bearer token: only an https root may receive it.
    const QUrl override(qEnvironmentVariable("KORVU_OLLAMA_CLOUD_URL"));
    if (override.isValid() && override.scheme() == QLatin1String("https") &&
        !override.host().isEmpty())
        return override;
    return QUrl(QStringLiteral("https://ollama.com/"));
}

OllamaClient::Route OllamaClient::chatEndpoint(const QString& model,
                                               const std::optional<QString>& accountToken,
                                               const std::optional<QString>& cloudKey) {
    // The name alone marks a cloud model. The account token wins over the personal key, and with
    // neither the request goes to the local server under its full name.
    const bool cloud = model.contains(QLatin1String("cloud"));
    if (cloud && accountToken)
        return {HttpSupport::appendPath(accountServerBase(), QStringLiteral("api/cloud/chat")),
                true, model, true, accountToken};
    if (cloud && cloudKey) {
        QString wire = model;
        // The direct cloud route drops the six characters of ":cloud", so "glm-5.3:cloud" is sent
        // as "glm-5.3". A name ending in "-cloud" stays as it is, and the relay route above gets
        // the name unchanged.
        if (wire.endsWith(QLatin1String(":cloud"))) wire.chop(6);
        return {HttpSupport::appendPath(cloudBaseURL(), QStringLiteral("api/chat")), true, wire,
                false, cloudKey};
    }
    return {HttpSupport::appendPath(localBaseURL(), QStringLiteral("api/chat")), false, model,
            false, std::nullopt};
}

OllamaClient::Route OllamaClient::chatEndpoint(
    const QString& model,
    const std::function<std::optional<QString>(const QString& service)>& secret) {
    // Each read is a round trip to the Secret Service, at every request of a turn.
    if (!model.contains(QLatin1String("cloud"))) return chatEndpoint(model, {}, {});
    const std::optional<QString> token = secret(accountSecret);
    return chatEndpoint(model, token, token ? std::nullopt : secret(cloudKeySecret));
}

// Duplicates are tested after the suffix is added, so "a" and "a:cloud" give a single "a:cloud".
// The order of first appearance is kept.
QStringList OllamaClient::suffixCloud(const QStringList& names) {
    QStringList result;
    for (const QString& name : names) {
        const QString suffixed =
            name.contains(QLatin1String("cloud")) ? name : name + QLatin1String(":cloud");
        if (!result.contains(suffixed)) result.append(suffixed);
    }
    return result;
}

// No list means keep the current models, while an empty list clears them. Signals fire only on a
// real change, and the models are updated first, so a slot on isOnlineChanged already reads the
// new list.
void OllamaClient::setStatus(bool online, std::optional<QStringList> models) {
    if (models && *models != m_models) {
        m_models = *models;
        emit modelsChanged();
    }
    if (online != m_isOnline) {
        m_isOnline = online;
        emit isOnlineChanged();
    }
}

QCoro::Task<bool> OllamaClient::checkStatus() {
    QPointer<OllamaClient> self(this);
    ReplyPtr reply(m_session->get(getRequest(
        HttpSupport::appendPath(m_baseURL, QStringLiteral("api/tags")), statusTimeoutMs)));
    co_await reply.get();
    if (!self) co_return false;

    const std::optional<int> status = HttpSupport::status(reply.get());
    // No HTTP status means no server answered, so the list is emptied, unlike an answer with an
    // error status below.
    if (!status) {
        setStatus(false, QStringList());
        co_return false;
    }
    if (*status != 200) {
        setStatus(false, std::nullopt); // a failing server keeps the last known list
        co_return false;
    }
    const auto tags = OllamaTagsResponse::fromBody(reply->readAll());
    if (!tags) {
        setStatus(false, QStringList());
        co_return false;
    }

    QStringList kept;
    // Requests run one after another, so a first refresh costs one show request per model; later
    // ones mostly read the cache.
    for (const OllamaModel& model : tags->models) {
        const ShowInfo info = co_await showInfo(model.name);
        if (!self) co_return false;
        if (info.retired) continue;
        // Unknown capabilities keep the model, so a failed show request does not hide it. A known
        // set without "completion", even an empty one, drops it.
        if (!info.caps || info.caps->contains(QStringLiteral("completion")))
            kept.append(model.name);
    }
    setStatus(true, sorted(kept));
    co_return true;
}

// Failures that yield no JSON object are not cached, so the next call asks again. The name is
// taken by value because the coroutine may outlive the caller's string.
QCoro::Task<OllamaClient::ShowInfo> OllamaClient::showInfo(QString name) {
    if (auto cached = m_showCache.constFind(name); cached != m_showCache.constEnd())
        co_return *cached;

    QPointer<OllamaClient> self(this);
    ReplyPtr reply(postShow(m_session, m_baseURL, name));
    co_await reply.get();
    // Any HTTP status goes on from here, not just 200, because the error text of a failed reply is
    // what reveals a retired model.
    if (!self || !HttpSupport::status(reply.get())) co_return ShowInfo{};

    bool isObject = false;
    const QJsonObject object = jsonObject(reply->readAll(), &isObject);
    if (!isObject) co_return ShowInfo{};
    // The same reply gives the context length, which a turn asks for next: no second request.
    if (HttpSupport::status(reply.get()) == 200)
        if (const std::optional<qint64> length = contextLengthOf(object))
            m_contextCache.insert(name, *length);

    ShowInfo info;
    const QJsonValue error = object.value(QStringLiteral("error"));
    // With an error, caps stays unset, which callers read as unknown rather than as no
    // capabilities.
    if (error.isString() && !error.toString().isEmpty()) {
        info.retired = error.toString().toLower().contains(QLatin1String("retired"));
    } else {
        // A missing member, or one that is not a list of texts, gives an empty set.
        std::optional<QStringList> caps;
        StrictJson::optionalStringList(object, QStringLiteral("capabilities"), caps);
        info.caps = caps ? QSet<QString>(caps->begin(), caps->end()) : QSet<QString>();
    }
    m_showCache.insert(name, info);
    co_return info;
}

QCoro::Task<std::optional<QSet<QString>>> OllamaClient::capabilities(QString name) {
    const ShowInfo info = co_await showInfo(name);
    co_return info.caps;
}

// Three answers: yes, no, or nothing when the capabilities are unknown. Callers should not take
// nothing for no.
QCoro::Task<std::optional<bool>> OllamaClient::supportsVision(QString name) {
    const std::optional<QSet<QString>> caps = co_await capabilities(name);
    if (!caps) co_return std::nullopt;
    co_return caps->contains(QStringLiteral("vision"));
}

QCoro::Task<std::optional<qint64>> OllamaClient::contextLength(QString name) {
    // Often already filled by showInfo(). A model whose reply gives no usable length is not
    // recorded, so each call for it sends a new request.
    if (auto cached = m_contextCache.constFind(name); cached != m_contextCache.constEnd())
        co_return *cached;

    QPointer<OllamaClient> self(this);
    ReplyPtr reply(postShow(m_session, m_baseURL, name));
    co_await reply.get();
    if (!self || HttpSupport::status(reply.get()) != 200) co_return std::nullopt;

    bool isObject = false;
    const QJsonObject object = jsonObject(reply->readAll(), &isObject);
    if (!isObject) co_return std::nullopt;
    const std::optional<qint64> length = contextLengthOf(object);
    if (length) m_contextCache.insert(name, *length);
    co_return length;
}

QCoro::Task<std::optional<QString>> OllamaClient::firstAudioModel() {
    QPointer<OllamaClient> self(this);
    co_await checkStatus();
    if (!self) co_return std::nullopt;

    // Lower ranks are tried first: local gemma 0, other local 1, cloud gemma 2, other cloud 3. The
    // stable sort keeps the existing list order within a rank.
    auto rank = [](const QString& name) {
        const bool cloud = name.contains(QLatin1String("cloud"));
        const bool gemma = name.contains(QLatin1String("gemma"), Qt::CaseInsensitive);
        return (cloud ? 2 : 0) + (gemma ? 0 : 1);
    };
    // A copy, because another checkStatus() may replace m_models while the loop waits on
    // showInfo().
    QStringList ordered = m_models;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    for (const QString& name : std::as_const(ordered)) {
        const ShowInfo info = co_await showInfo(name);
        if (!self) co_return std::nullopt;
        if (info.caps && info.caps->contains(QStringLiteral("audio"))) co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> OllamaClient::cloudCatalog() {
    QPointer<OllamaClient> self(this);
    // Read once for the session, off this thread: the Secret Service answers in tens of
    // milliseconds, and the first call of a process opens its session.
    if (!KeychainStore::isKept(cloudKeySecret) || !KeychainStore::isKept(accountSecret)) {
        co_await QtConcurrent::run([] {
            (void)KeychainStore::kept(cloudKeySecret);
            (void)KeychainStore::kept(accountSecret);
        });
        if (!self) co_return QStringList();
    }
    // The personal key is tried first here. A missing key, a status other than 200 or an
    // unreadable body falls through to the account relay, but a readable list ends the search even
    // if the filter leaves it empty.
    if (const std::optional<QString> key = storedSecret(cloudKeySecret)) {
        QNetworkRequest request =
            getRequest(HttpSupport::appendPath(cloudBaseURL(), QStringLiteral("api/tags")),
                       cloudTagsTimeoutMs);
        HttpSupport::signWithBearer(request, *key);
        ReplyPtr reply(m_sharedSession->get(request));
        co_await reply.get();
        if (!self) co_return QStringList();
        if (HttpSupport::status(reply.get()) == 200) {
            if (const auto tags = OllamaTagsResponse::fromBody(reply->readAll())) {
                QStringList names;
                for (const OllamaModel& model : tags->models) {
                    // The stripped, lowercased form serves only the prefix test; the name is kept
                    // as the server wrote it.
                    const QString base =
                        QString(model.name).remove(QLatin1String(":cloud")).toLower();
                    if (base.startsWith(QLatin1String("glm-5.3"))) names.append(model.name);
                }
                co_return sorted(suffixCloud(names));
            }
        }
    }

    const std::optional<QString> token = storedSecret(accountSecret);
    if (!token) co_return QStringList();
    QNetworkRequest request =
        getRequest(HttpSupport::appendPath(accountServerBase(), QStringLiteral("api/cloud/models")),
                   accountTimeoutMs);
    HttpSupport::signWithBearer(request, *token);
    ReplyPtr reply(m_sharedSession->get(request));
    co_await reply.get();
    if (!self || HttpSupport::status(reply.get()) != 200) co_return QStringList();
    bool isObject = false;
    const QJsonObject object = jsonObject(reply->readAll(), &isObject);
    std::optional<QStringList> names;
    // A body that is no object, a malformed list and a missing "models" member all give an empty
    // catalogue. Unlike the direct route, the relay's names are not filtered, only suffixed and
    // sorted.
    if (!isObject || !StrictJson::optionalStringList(object, QStringLiteral("models"), names) ||
        !names)
        co_return QStringList();
    co_return sorted(suffixCloud(*names));
}
