/*
 * Carries out the HTTP exchanges of GitHub's device-code sign-in and turns the replies into values
 * or French sentences to show. A caller first gets a code from beginConnect, passes it to poll
 * until a token or a final failure comes back, then may look up the account's login with that
 * token. Each exchange is a coroutine that posts or gets through one shared network manager and
 * hands the JSON to a decoder free of network access. Nothing is remembered between exchanges, so
 * the pace of polling and the overall time limit are the caller's to keep.
 */
#include "backends/github/Connecteurs.h"

#include "backends/mcp/GitHubHosts.h"
#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>

namespace Connecteurs {

namespace {

// In milliseconds. Qt aborts a transfer once no bytes have moved for this long, so an exchange
// with a silent server ends after a minute instead of hanging.
constexpr int requestTimeout = 60'000;
const QString scopes = QStringLiteral("repo read:org read:user gist notifications workflow");

QNetworkAccessManager& network() {
    // Deleted before the application object, while Qt's HTTP machinery is still whole.
    static QPointer<QNetworkAccessManager> manager;
    // The QPointer turns null when the holder deletes the manager, so a later call makes a new one
    // rather than returning a dangling reference.
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return *manager;
}

// Fields as a query string, each value percent-encoded (a space becomes "%20").
QByteArray formBody(const QList<std::pair<QString, QString>>& fields) {
    // The separators are added after the encoding, so an '&' or '=' inside a value cannot split a
    // field: a = "x y" and b = "1&2" give "a=x%20y&b=1%262".
    QByteArrayList parts;
    for (const auto& [name, value] : fields)
        parts.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return parts.join('&');
}

QNetworkRequest formRequest(const QString& path) {
    QNetworkRequest request(HttpSupport::appendPath(GitHubHosts::webBase(), path));
    // GitHub answers these two endpoints with a form-encoded body unless JSON is asked for, and
    // the decoders read JSON alone.
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(requestTimeout);
    return request;
}

std::optional<QJsonObject> jsonObject(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that does not parse gives a null document, which is no object either: an HTML page,
    // an empty body and a JSON array all end here.
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

QString githubClientID() {
    const QVariant stored = QSettings().value(QStringLiteral("githubClientID"));
    // A stored value of another type than string counts as absent instead of being converted.
    const QString trimmed =
        stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
    return trimmed.isEmpty() ? builtinClientID : trimmed;
}

QString pasDIdentifiantText() {
    QUrl page =
        HttpSupport::appendPath(GitHubHosts::webBase(), QStringLiteral("settings/developers"));
    const QString address = page.toString(QUrl::RemoveScheme).mid(2);
    return QStringLiteral(
               "L'application OAuth GitHub de Korvu n'est pas configuree. Cree-la sur ") +
           address +
           QStringLiteral(" (coche « Enable Device Flow »), puis colle son identifiant client dans "
                          "Reglages > Connecteurs.");
}

QString statutHTTPText(int status) {
    return QStringLiteral("GitHub a repondu HTTP ") + QString::number(status) +
           QStringLiteral(" au lieu du code d'appareil. Verifie l'« Identifiant client GitHub » "
                          "dans Reglages > Connecteurs (ou vide le champ pour revenir a celui de "
                          "Korvu).");
}

std::optional<DeviceCode> decoderCodeAppareil(const QJsonObject& reply) {
    const QJsonValue device = reply.value(u"device_code");
    const QJsonValue user = reply.value(u"user_code");
    const QJsonValue verify = reply.value(u"verification_uri");
    // A missing member reads as undefined, which is no string, so this one test covers both absent
    // and mistyped members.
    if (!device.isString() || !user.isString() || !verify.isString()) return std::nullopt;
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(verify.toString(), QUrl::StrictMode);
    // The page is opened in the browser: only a web address, never a file or another scheme.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    // Starts with an interval of 5 seconds, which stays when the reply gives none or an unusable
    // one.
    DeviceCode code{device.toString(), user.toString(), url, 5};
    const QJsonValue interval = reply.value(u"interval");
    // JSON numbers are doubles: only a whole number from 0 to 86399 is taken, which also keeps the
    // cast in range. An interval of 10 is kept, while 2.5, -1 or 86400 leaves 5.
    if (interval.isDouble() && interval.toDouble() == std::floor(interval.toDouble()) &&
        interval.toDouble() >= 0 && interval.toDouble() < 86'400)
        code.interval = static_cast<qint64>(interval.toDouble());
    return code;
}

Attente decoderPoll(const QJsonObject& reply) {
    // The error member is looked at first, since a poll that is merely waiting is reported as an
    // error too. Two codes let the polling go on; any other ends it, an unknown one being quoted
    // in the text.
    const QJsonValue error = reply.value(u"error");
    if (error.isString()) {
        const QString text = error.toString();
        if (text == QLatin1String("authorization_pending")) return {Attente::Kind::patienter, {}};
        if (text == QLatin1String("slow_down")) return {Attente::Kind::ralentir, {}};
        if (text == QLatin1String("expired_token"))
            return {Attente::Kind::echec,
                    QStringLiteral("Le code a expire — relance la connexion.")};
        return {Attente::Kind::echec, QStringLiteral("Refus de GitHub : ") + text + u'.'};
    }
    const QJsonValue token = reply.value(u"access_token");
    if (token.isString()) return {Attente::Kind::jeton, token.toString()};
    // Neither an error nor a token in a well-formed object: final, unlike a body that is no JSON
    // object, which poll reports as a passing incident.
    return {Attente::Kind::echec, QStringLiteral("Reponse de GitHub inattendue.")};
}

QCoro::Task<std::variant<DeviceCode, QString>> beginConnect() {
    using Result = std::variant<DeviceCode, QString>;
    const QString clientID = githubClientID();
    if (clientID.isEmpty()) {
        Result missing = pasDIdentifiantText();
        co_return missing;
    }
    // The reply is held by the coroutine's own frame, so it lives through the suspension and can
    // still be read afterwards.
    const HttpSupport::ReplyPtr reply(network().post(
        formRequest(QStringLiteral("login/device/code")),
        formBody({{QStringLiteral("client_id"), clientID}, {QStringLiteral("scope"), scopes}})));
    // QCoro's waitFor* resumes once: it drops its connection before it resumes.
    co_await qCoro(reply.get()).waitForFinished();
    const std::optional<int> status = HttpSupport::status(reply.get());
    // No status means that no HTTP answer came, so the network error's own text is what there is
    // to show.
    if (!status) {
        Result failed = reply->errorString();
        co_return failed;
    }
    // The body is read whatever the status, because an error reply can carry a JSON explanation
    // more precise than its number. The order is: a usable code, a named error, the bare status,
    // then the general sentence. A 404 with an HTML body thus gives the status text, and a 200
    // with the same body the last sentence.
    const auto json = jsonObject(reply->readAll());
    if (json) {
        if (const auto code = decoderCodeAppareil(*json)) {
            Result found = *code;
            co_return found;
        }
        const QJsonValue error = json->value(u"error");
        if (error.isString()) {
            const QJsonValue description = json->value(u"error_description");
            const QString detail =
                description.isString() ? QStringLiteral(" — ") + description.toString() : QString();
            Result refused = QStringLiteral("GitHub refuse la demande (") + error.toString() +
                             detail +
                             QStringLiteral("). Verifie l'« Identifiant client GitHub » dans "
                                            "Reglages > Connecteurs, ou vide le champ pour revenir "
                                            "a l'application de Korvu.");
            co_return refused;
        }
    }
    if (*status >= 400) {
        Result refused = statutHTTPText(*status);
        co_return refused;
    }
    Result silent = QStringLiteral("GitHub n'a pas repondu au code d'appareil. Verifie ta "
                                   "connexion internet puis reessaie.");
    co_return silent;
}

QCoro::Task<Attente> poll(DeviceCode code) {
    // The client identifier is read again here, so a setting changed since beginConnect is sent
    // with a code issued to the former one.
    const HttpSupport::ReplyPtr reply(network().post(
        formRequest(QStringLiteral("login/oauth/access_token")),
        formBody({{QStringLiteral("client_id"), githubClientID()},
                  {QStringLiteral("device_code"), code.deviceCode},
                  {QStringLiteral("grant_type"),
                   QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")}})));
    // QCoro's waitFor* resumes once: it drops its connection before it resumes.
    co_await qCoro(reply.get()).waitForFinished();
    // A network failure is an incident and not a final failure: the code stays valid at GitHub,
    // and the next poll may get through.
    if (!HttpSupport::status(reply.get())) {
        Attente unreachable{Attente::Kind::incident, QStringLiteral("Impossible de joindre ") +
                                                         GitHubHosts::webBase().host() +
                                                         QStringLiteral(" : ") +
                                                         reply->errorString()};
        co_return unreachable;
    }
    // Decoded whatever the status: a 400 whose body is {"error":"slow_down"} still yields
    // ralentir.
    if (const auto json = jsonObject(reply->readAll())) co_return decoderPoll(*json);
    Attente odd{Attente::Kind::incident,
                QStringLiteral("GitHub a repondu quelque chose d'inattendu (proxy ou portail "
                               "captif ?).")};
    co_return odd;
}

QCoro::Task<std::optional<QString>> loginGitHub(QString token) {
    QNetworkRequest request(
        HttpSupport::appendPath(GitHubHosts::apiBase(), QStringLiteral("user")));
    HttpSupport::signWithBearer(request, token);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(requestTimeout);
    const HttpSupport::ReplyPtr reply(network().get(request));
    // QCoro's waitFor* resumes once: it drops its connection before it resumes.
    co_await qCoro(reply.get()).waitForFinished();
    // Why the lookup failed is not told: no answer, a body that is no object and a refusal without
    // a login string all give nothing.
    if (!HttpSupport::status(reply.get())) co_return std::nullopt;
    const auto json = jsonObject(reply->readAll());
    if (!json || !json->value(u"login").isString()) co_return std::nullopt;
    co_return json->value(u"login").toString();
}

} // namespace Connecteurs
