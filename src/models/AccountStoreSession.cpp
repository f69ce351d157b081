#include "core/SettingsWrite.h"
#include "core/ThreadOwners.h"
#include "models/AccountStore.h"
#include "models/HttpSupport.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>

namespace {

// The account's settings only decide what the next start shows (the gate or not): a refusal
// costs that, and is noted.
void noteUnsaved(const std::optional<QString>& failure) {
    if (failure) qWarning("account setting not saved: %s", qUtf8Printable(*failure));
}

const QString sessionService = QStringLiteral("com.korvu.account");
const QString sansCompteSetting = QStringLiteral("sansCompte");
constexpr int requestTimeout = 15'000;
constexpr int logoutTimeout = 60'000;

const QString unreachable = QStringLiteral(
    "Serveur Korvu injoignable — vérifie ta connexion internet (les modèles locaux restent "
    "disponibles).");
const QString keychainFailed = QStringLiteral(
    "Ton compte est créé, mais Korvu n'a pas pu ranger ta session dans le trousseau du système. "
    "Relance Korvu, puis reconnecte-toi.");
const QString unexpectedReply = QStringLiteral("Réponse du serveur inattendue.");

// The `user` object of a sign-up or sign-in reply.
struct UserPublic {
    QString email;

    static std::optional<UserPublic> fromJson(const QJsonValue& value) {
        const QJsonValue email = value.toObject().value(u"email");
        if (!value.isObject() || !email.isString()) return std::nullopt;
        return UserPublic{email.toString()};
    }
};

// One HTTP answer; `status` is 0 when the answer is no HTTP answer.
struct Response {
    QByteArray body;
    int status = 0;
};

QNetworkAccessManager& network() {
    // Deleted before the application object, while Qt's HTTP machinery is still whole.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return *manager;
}

// The path is joined to the base as one more component, so that a base with or without a final
// "/" (or with a path of its own) gives the same address.
QNetworkRequest accountRequest(const QString& path, int timeout) {
    QNetworkRequest request(HttpSupport::appendPath(AccountStore::serverBase(), path));
    request.setTransferTimeout(timeout);
    // Requests carry a password or the session token: a redirect must not carry them elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Sends a GET (no body) or a POST; nothing when no complete answer came back. A request made for
// a requester is aborted when the requester goes.
QCoro::Task<std::optional<Response>> send(QNetworkRequest request, std::optional<QByteArray> body,
                                          const QObject* requester = nullptr) {
    const HttpSupport::ReplyPtr reply(body ? network().post(request, *body)
                                           : network().get(request));
    if (requester)
        QObject::connect(requester, &QObject::destroyed, reply.get(), &QNetworkReply::abort);
    // QCoro's waitFor* resumes once: it drops its connection before it resumes.
    co_await qCoro(reply.get()).waitForFinished();
    const QNetworkReply::NetworkError error = reply->error();
    // Below 200 are failures of the connection, the TLS session or a proxy; above are answers.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        co_return std::nullopt;
    const std::optional<int> status = HttpSupport::status(reply.get());
    if (!status) co_return std::nullopt;
    Response response;
    response.body = reply->readAll();
    response.status = *status;
    co_return response;
}

// An answer is kept only while the session it was asked with is still the stored one: after a
// sign-out, or a sign-in to another account, it belongs to a session that is gone.
bool sessionStillStored(const QString& token) {
    return KeychainStore::get(sessionService) == token;
}

std::optional<QString> serveurMessage(const QByteArray& body) {
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(u"error");
    if (!error.isString() || error.toString().isEmpty()) return std::nullopt;
    return error.toString();
}

QCoro::Task<std::optional<Response>> authorized(QString token, QString path,
                                                std::optional<QJsonObject> body) {
    QNetworkRequest request = accountRequest(path, requestTimeout);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Korvu-Device", AccountStore::empreinteMachine().toUtf8());
    std::optional<QByteArray> payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    co_return co_await send(request, payload);
}

// The sign-up and sign-in exchange; see signUp() for the requester.
QCoro::Task<AccountStore::Result> post(QString path, QJsonObject body, const QObject* requester) {
    using namespace AccountStore;
    const QPointer<const QObject> waiting(requester);
    QNetworkRequest request = accountRequest(path, requestTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Korvu-Device", empreinteMachine().toUtf8());
    const auto response =
        co_await send(request, QJsonDocument(body).toJson(QJsonDocument::Compact), requester);
    if (requester && !waiting) {
        // Given up while the answer was on its way: whatever it says, nothing is stored.
        Result abandoned = AccountError{};
        co_return abandoned;
    }
    if (!response) {
        Result failure = AccountError{unreachable};
        co_return failure;
    }

    const QJsonDocument document = QJsonDocument::fromJson(response->body);
    const QJsonValue token = document.object().value(u"token");
    if (response->status == 200 && document.isObject() && token.isString()) {
        if (!KeychainStore::set(token.toString(), sessionService)) {
            Result failure = AccountError{keychainFailed};
            co_return failure;
        }
        const auto user = UserPublic::fromJson(document.object().value(u"user"));
        if (!user) {
            Result failure = AccountError{unexpectedReply};
            co_return failure;
        }
        // The session is whole (token and e-mail) before the profile is asked for: nothing is
        // written after that answer but what refresh() keeps for a session still stored.
        noteUnsaved(SettingsWrite::set(QStringLiteral("accountEmail"), user->email));
        // Signed in: a later sign-out brings the gate back.
        noteUnsaved(SettingsWrite::remove(sansCompteSetting));
        Info info;
        if (const auto refreshed = co_await refresh()) {
            info = *refreshed;
        } else {
            info.email = user->email;
        }
        Result success = info;
        co_return success;
    }
    Result refusal = AccountError{
        serveurMessage(response->body)
            .value_or(QStringLiteral("Opération refusée (HTTP %1).").arg(response->status))};
    co_return refusal;
}

// Spaces and tabs at both ends go, line breaks stay; the address is compared in lower case.
QString normalisedEmail(const QString& email) {
    qsizetype begin = 0;
    qsizetype end = email.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(email[begin]))
        ++begin;
    while (end > begin && blank(email[end - 1]))
        --end;
    return email.mid(begin, end - begin).toLower();
}

} // namespace

namespace AccountStore {

QCoro::Task<Result> signUp(QString email, QString password, const QObject* requester) {
    const QJsonObject body{{QStringLiteral("email"), normalisedEmail(email)},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("cguVersion"), QStringLiteral("1.0")}};
    co_return co_await post(QStringLiteral("api/auth/register"), body, requester);
}

QCoro::Task<Result> signIn(QString email, QString password, const QObject* requester) {
    const QJsonObject body{{QStringLiteral("email"), normalisedEmail(email)},
                           {QStringLiteral("password"), password}};
    co_return co_await post(QStringLiteral("api/auth/login"), body, requester);
}

void signOut() {
    const auto token = KeychainStore::get(sessionService);
    if (token && !token->isEmpty()) {
        QNetworkRequest request = accountRequest(QStringLiteral("/api/auth/logout"), logoutTimeout);
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        // Nobody waits for the answer; the reply only cleans up after itself.
        QNetworkReply* reply = network().sendCustomRequest(request, "POST");
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    KeychainStore::deleteItem(sessionService);
    noteUnsaved(SettingsWrite::remove(QStringLiteral("accountEmail")));
    // Whoever signs out meets the gate at the next start, free to go on without an account.
    noteUnsaved(SettingsWrite::remove(sansCompteSetting));
}

QCoro::Task<std::optional<Info>> acceptExternalSession(QString token, QString email) {
    if (!KeychainStore::set(token, sessionService)) co_return std::nullopt;
    noteUnsaved(SettingsWrite::set(QStringLiteral("accountEmail"), email));
    noteUnsaved(SettingsWrite::remove(sansCompteSetting));
    co_return co_await refresh();
}

QCoro::Task<bool> accepterCgu() {
    const auto token = KeychainStore::get(sessionService);
    if (!token) co_return false;
    const QJsonObject body{{QStringLiteral("version"), QStringLiteral("1.0")}};
    const auto response = co_await authorized(*token, QStringLiteral("api/cgu/accept"), body);
    co_return response && response->status == 200;
}

QCoro::Task<std::optional<Info>> refresh() {
    const auto token = KeychainStore::get(sessionService);
    if (!token) co_return std::nullopt;
    const auto response = co_await authorized(*token, QStringLiteral("api/me"), std::nullopt);
    if (!response) co_return std::nullopt;
    // Signed out or in again while the answer was on its way: neither the record nor a refusal
    // of the old token touches what is stored now.
    if (!sessionStillStored(*token)) co_return std::nullopt;

    if (response->status == 401) {
        signOut();
        NotificationCenter::shared().post(NotificationName::sessionExpiree);
        co_return std::nullopt;
    }
    if (response->status != 200) co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response->body);
    if (!document.isObject()) co_return std::nullopt;
    const auto info = Info::fromJson(document.object());
    if (!info) co_return std::nullopt;
    noteUnsaved(SettingsWrite::set(QStringLiteral("accountEmail"), info->email));
    if (info->cguRequis.value_or(false))
        NotificationCenter::shared().post(NotificationName::cguRequise);
    co_return info;
}

} // namespace AccountStore
