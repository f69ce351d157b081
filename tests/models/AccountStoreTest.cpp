#include "models/AccountStore.h"

#include "fixtures/AccountStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using AccountStore::AccountError;
using AccountStore::Info;

namespace AccountStore {
// Both printers sit in the namespace of their types because GoogleTest looks them up there. The
// terms flag has three states, and "absent" must stay distinct from "false" in a failure message.
void PrintTo(const Info& info, std::ostream* out) {
    *out << info.toJson().value("email").toString().toStdString()
         << " cguRequis=" << (info.cguRequis ? (*info.cguRequis ? "true" : "false") : "absent");
}
void PrintTo(const AccountError& error, std::ostream* out) {
    *out << error.message.toStdString();
}
} // namespace AccountStore

namespace {

// The tests plant and read tokens under this keychain service. It has to equal the name the
// account code uses, or storedToken would look at a different item.
const QString sessionService = QStringLiteral("com.korvu.account");
// Expected both when no connection comes about and when the certificate is refused, so the user
// sees one sentence for either case.
const QString unreachable = QStringLiteral(
    "Serveur Korvu injoignable — vérifie ta connexion internet (les modèles locaux restent "
    "disponibles).");

// Empty when the keychain gives no item, which the tests take as "signed out".
std::optional<QString> storedToken() {
    return KeychainStore::get(sessionService);
}

// A missing key and an empty value both come back as an empty string. A test that must tell them
// apart has to ask QSettings::contains instead.
QString setting(const QString& key) {
    return QSettings().value(key).toString();
}

// Result holds either an Info or an AccountError. These two helpers give nothing for the other
// alternative, so comparing with an expected value fails the test with a message where std::get
// would throw.
std::optional<AccountError> errorOf(const AccountStore::Result& result) {
    if (const auto* error = std::get_if<AccountError>(&result)) return *error;
    return std::nullopt;
}

std::optional<Info> infoOf(const AccountStore::Result& result) {
    if (const auto* info = std::get_if<Info>(&result)) return *info;
    return std::nullopt;
}

// The account server stand-in over TLS, trusted through the process's CA list, and the
// settings pointing at it.
class AccountStoreTest : public testing::Test {
protected:
    // The order matters: the port is known only once the server listens, so the address is stored
    // after listenTls. The password is registered with its outer spaces, which lets the sign-in
    // tests prove that it is sent untouched.
    void SetUp() override {
        QSettings().clear();
        KeychainStore::deleteItem(sessionService);
        TestCertificate::trustInProcess();
        ASSERT_TRUE(server.listenTls(TestCertificate::shared()));
        pointAt(QStringLiteral("https://localhost:%1").arg(server.port()));
        account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 "));
    }

    // Static, so a lambda without a captured fixture can call it too.
    static void pointAt(const QString& base) {
        QSettings().setValue(QStringLiteral("korvuServerURL"), base);
    }

    // A signed-in state as sign-in leaves it.
    void signedIn(const QString& token = QStringLiteral("jeton-ada")) {
        // A session has three parts that must agree: the server knows the token, the keychain
        // holds it and the settings hold the e-mail. Planting them directly sends no request, so
        // server.requests() stays free of sign-in traffic.
        account.addSession(token, QStringLiteral("ada@example.org"));
        // A failed ASSERT leaves this helper but not the calling test, which would carry on
        // without a stored token.
        ASSERT_TRUE(KeychainStore::set(token, sessionService));
        QSettings().setValue(QStringLiteral("accountEmail"), QStringLiteral("ada@example.org"));
    }

    // Gives the names in the order they were posted since the fixture was built or the spy was
    // last cleared.
    QStringList notifications() const {
        QStringList names;
        for (const QList<QVariant>& posted : spy)
            names << posted.at(0).toString();
        return names;
    }

    // Declared before account, which is built on it: members are constructed in this order and
    // destroyed in reverse, so account does not outlive the server it refers to.
    StandinServer server;
    AccountStandin account{server};
    // The notification centre is shared by the process, but the spy belongs to one fixture object,
    // so each test begins with an empty record.
    QSignalSpy spy{&NotificationCenter::shared(), &NotificationCenter::posted};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Base address, stored e-mail and device identity

TEST(AccountStoreBaseTest, OverrideRules) {
    const QString fallback = QStringLiteral("https://korvu.app");
    const struct {
        const char* name;
        // Absent removes the key, while an empty string stores it with an empty value. The two are
        // separate cases, and both lead to the fallback.
        std::optional<QString> setting;
        QString base;
    } cases[] = {
        {"absent", std::nullopt, fallback},
        {"empty", QString(), fallback},
        {"plain http on localhost", QStringLiteral("http://localhost:8443"), fallback},
        {"foreign host", QStringLiteral("https://evil.example.com"), fallback},
        {"domain as a prefix of a foreign host", QStringLiteral("https://korvu.app.evil.com"),
         fallback},
        {"domain as a suffix without dot", QStringLiteral("https://notkorvu.app"), fallback},
        {"no address at all", QStringLiteral("pas une adresse"), fallback},
        {"localhost with port", QStringLiteral("https://localhost:8443"),
         QStringLiteral("https://localhost:8443")},
        {"loopback address with slash", QStringLiteral("https://127.0.0.1:9000/"),
         QStringLiteral("https://127.0.0.1:9000/")},
        {"subdomain with path", QStringLiteral("https://eu.korvu.app/v2"),
         QStringLiteral("https://eu.korvu.app/v2")},
        {"the domain itself in capitals", QStringLiteral("https://KORVU.app"),
         QStringLiteral("https://korvu.app")},
    };
    for (const auto& c : cases) {
        QSettings settings;
        // Without this the row with no setting would still see whatever was stored before.
        settings.remove(QStringLiteral("korvuServerURL"));
        if (c.setting) settings.setValue(QStringLiteral("korvuServerURL"), *c.setting);
        EXPECT_EQ(AccountStore::serverBase(), QUrl(c.base)) << c.name;
    }
}

TEST(AccountStoreBaseTest, AnOverrideTakesThePlaceOfTheSettingWithoutBeingStored) {
    const QString fallback = QStringLiteral("https://korvu.app");
    const QString stored = QStringLiteral("https://localhost:8443");
    const struct {
        const char* name;
        QString override;
        QString base;
    } cases[] = {
        {"accepted address", QStringLiteral("https://127.0.0.1:9000/"),
         QStringLiteral("https://127.0.0.1:9000/")},
        // A refused or empty one does not fall back on the setting: the run asked for it.
        {"foreign host", QStringLiteral("https://evil.example.com"), fallback},
        {"plain http", QStringLiteral("http://127.0.0.1:9000"), fallback},
        {"empty", QString(), fallback},
    };
    // The stored address is itself an acceptable one and differs from the fallback. A refused
    // override that slipped through to the setting would therefore show up as port 8443.
    QSettings().setValue(QStringLiteral("korvuServerURL"), stored);
    for (const auto& c : cases) {
        AccountStore::setServerOverride(c.override);
        EXPECT_EQ(AccountStore::serverBase(), QUrl(c.base)) << c.name;
        EXPECT_EQ(setting(QStringLiteral("korvuServerURL")), stored) << c.name;
    }
    // The override lasts beyond a single call, so it has to be lifted before the setting counts
    // again. Leaving it in place would also redirect later tests run in the same process.
    AccountStore::setServerOverride(std::nullopt);
    EXPECT_EQ(AccountStore::serverBase(), QUrl(stored));
    QSettings().remove(QStringLiteral("korvuServerURL"));
}

TEST(AccountStoreBaseTest, StoredEmailOnlyWhenNotEmpty) {
    QSettings settings;
    settings.remove(QStringLiteral("accountEmail"));
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
    // A key that is present but empty counts as no e-mail, just like a missing key.
    settings.setValue(QStringLiteral("accountEmail"), QString());
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
    settings.setValue(QStringLiteral("accountEmail"), QStringLiteral("ada@example.org"));
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral("ada@example.org"));
}

TEST(AccountStoreDeviceTest, IdentityIsMadeOnceAndKept) {
    const struct {
        const char* name;
        std::optional<QString> stored;
        // Handed to empreinteMachine in place of the real machine's identity, so the rows give the
        // same result on any computer.
        std::optional<QString> machine;
        std::optional<QString> expected; // absent: a fresh random UUID
    } cases[] = {
        {"stored value wins", QStringLiteral("DEVICE-1"), QStringLiteral("MACHINE"),
         QStringLiteral("DEVICE-1")},
        {"machine identity", std::nullopt, QStringLiteral("MACHINE"), QStringLiteral("MACHINE")},
        {"empty stored value is ignored", QString(), QStringLiteral("MACHINE"),
         QStringLiteral("MACHINE")},
        {"no machine identity", std::nullopt, std::nullopt, std::nullopt},
        {"empty machine identity", std::nullopt, QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        QSettings settings;
        // Each row starts without an identity, since the previous one has just stored its own.
        settings.remove(QStringLiteral("korvuDeviceId"));
        if (c.stored) settings.setValue(QStringLiteral("korvuDeviceId"), *c.stored);
        const QString first = AccountStore::empreinteMachine(c.machine);
        if (c.expected) {
            EXPECT_EQ(first, *c.expected) << c.name;
        } else {
            // QUuid::fromString gives a null UUID for text it cannot parse, so this checks that
            // the identity is well formed. Its value is random and cannot be compared, but its
            // spelling must be in capitals.
            EXPECT_FALSE(QUuid::fromString(first).isNull()) << c.name;
            EXPECT_EQ(first, first.toUpper()) << c.name;
        }
        // Later calls give the stored value, whatever the machine says then.
        EXPECT_EQ(setting(QStringLiteral("korvuDeviceId")), first) << c.name;
        // Calls with another machine identity, and below with none given, must both return the
        // first result. For "machine identity" that means MACHINE again, not OTHER.
        EXPECT_EQ(AccountStore::empreinteMachine(QStringLiteral("OTHER")), first) << c.name;
        EXPECT_EQ(AccountStore::empreinteMachine(), first) << c.name;
    }
}

TEST(AccountStoreDeviceTest, MachineIdentityNeverShowsTheRawMachineId) {
    QSettings().remove(QStringLiteral("korvuDeviceId"));
    QFile machineId(QStringLiteral("/etc/machine-id"));
    // Called without an argument, it has to find the machine's identity by itself; the key was
    // removed above so that no stored value can answer instead.
    const QString identity = AccountStore::empreinteMachine();
    EXPECT_FALSE(QUuid::fromString(identity).isNull());
    // Where the file cannot be opened there is no raw id to compare with, and the checks end with
    // the UUID's form.
    if (machineId.open(QIODevice::ReadOnly)) {
        const QString raw = QString::fromLatin1(machineId.readAll().trimmed());
        ASSERT_FALSE(raw.isEmpty());
        // A machine id is 32 hexadecimal digits without dashes. With its dashes removed the UUID
        // has the same shape, so an id that was merely reformatted would be caught.
        QString compact = identity;
        compact.remove(u'-');
        EXPECT_NE(compact.toLower(), raw.toLower());
        // The same machine gives the same identity even when the stored one is lost.
        QSettings().remove(QStringLiteral("korvuDeviceId"));
        EXPECT_EQ(AccountStore::empreinteMachine(), identity);
    }
}

// ---------------------------------------------------------------------------------------------
// Sign-up and sign-in

TEST_F(AccountStoreTest, SignUpStoresTheSessionAndSendsTheDevice) {
    // The e-mail goes in with outer blanks, a tab and capitals, and is sent trimmed and in lower
    // case. The password keeps its blanks, since they are part of the secret.
    const auto result = QCoro::waitFor(AccountStore::signUp(
        QStringLiteral("  Grace@Example.ORG \t"), QStringLiteral(" mot de passe ")));

    // The flag is false rather than absent, which shows that the profile was read after the
    // registration: a sign-in whose profile fails leaves it absent.
    ASSERT_EQ(infoOf(result), (Info{QStringLiteral("grace@example.org"), false}));
    EXPECT_TRUE(account.hasAccount(QStringLiteral("grace@example.org")));
    EXPECT_EQ(setting(QStringLiteral("accountEmail")), QStringLiteral("grace@example.org"));
    const auto token = storedToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(account.hasSession(*token));

    // Exactly two requests, in this order: the registration yields the token, and the profile
    // request then carries it.
    ASSERT_EQ(server.requests().size(), 2);
    const StandinRequest signUp = server.requests().at(0);
    EXPECT_EQ(signUp.path, QStringLiteral("/api/auth/register"));
    EXPECT_EQ(signUp.json(), (QJsonObject{{"email", "grace@example.org"},
                                          {"password", " mot de passe "},
                                          {"cguVersion", "1.0"}}));
    EXPECT_EQ(signUp.header("Content-Type"), "application/json");
    EXPECT_EQ(signUp.header("X-Korvu-Device"), AccountStore::empreinteMachine().toUtf8());
    // No token exists yet at this point. The device header, in contrast, goes with both requests.
    EXPECT_FALSE(signUp.hasHeader("Authorization"));

    const StandinRequest profile = server.requests().at(1);
    EXPECT_EQ(profile.method, "GET");
    EXPECT_EQ(profile.path, QStringLiteral("/api/me"));
    EXPECT_EQ(profile.header("Authorization"), "Bearer " + token->toUtf8());
    EXPECT_EQ(profile.header("X-Korvu-Device"), AccountStore::empreinteMachine().toUtf8());
}

TEST_F(AccountStoreTest, SignInKeepsLineBreaksOfTheEmail) {
    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("  ADA@example.org\n"), QStringLiteral("x")));
    ASSERT_TRUE(errorOf(result).has_value());
    ASSERT_EQ(server.requests().size(), 1) << "the sign-in never reached the server";
    EXPECT_EQ(server.requests().first().json().value("email").toString(),
              QStringLiteral("ada@example.org\n"));
}

TEST_F(AccountStoreTest, SignInOpensASession) {
    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral(" Ada@Example.org"), QStringLiteral("  Secret 1 ")));
    ASSERT_EQ(infoOf(result), (Info{QStringLiteral("ada@example.org"), false}));
    ASSERT_TRUE(storedToken().has_value());
    EXPECT_TRUE(account.hasSession(*storedToken()));
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral("ada@example.org"));
    ASSERT_FALSE(server.requests().isEmpty());
    // Compared as a whole object, so an extra key would fail. Unlike the registration, a sign-in
    // sends no cguVersion.
    EXPECT_EQ(server.requests().first().json(),
              (QJsonObject{{"email", "ada@example.org"}, {"password", "  Secret 1 "}}));
}

TEST_F(AccountStoreTest, SignInWhoseProfileFailsStillSucceeds) {
    // The sign-in route still answers normally and just the profile request that follows gets this
    // reply.
    server.enqueue("GET", "/api/me", StandinResponse::text(500, "panne"));
    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 ")));
    // The e-mail now comes from the sign-in reply. The terms flag is absent, meaning unknown, and
    // must not be reported as false.
    EXPECT_EQ(infoOf(result), (Info{QStringLiteral("ada@example.org"), std::nullopt}));
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral("ada@example.org"));
}

TEST_F(AccountStoreTest, SignInWhenNewTermsAreDue) {
    account.requireTerms();
    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 ")));
    EXPECT_EQ(infoOf(result), (Info{QStringLiteral("ada@example.org"), true}));
    // Due terms do not refuse the sign-in. It succeeds with the flag set, and the notification is
    // posted exactly once.
    EXPECT_EQ(notifications(), QStringList{QStringLiteral("korvu.cguRequise")});
}

TEST_F(AccountStoreTest, RefusalsAndOddReplies) {
    const QJsonObject goodUser{{"email", "ada@example.org"}};
    const struct {
        const char* name;
        std::optional<StandinResponse> reply; // queued on the sign-in route; absent: the stand-in
        QString password;
        QString message;
        // Shows how far the sign-in got. The token is stored before the user record is read, so
        // the last two rows report an error and yet leave a token in the keychain.
        bool tokenStored;
    } cases[] = {
        {"wrong password", std::nullopt, "faux", "E-mail ou mot de passe incorrect.", false},
        {"refusal without sentence", StandinResponse::text(409, ""), "x",
         "Opération refusée (HTTP 409).", false},
        {"refusal with empty sentence", StandinResponse::json(403, {{"error", ""}}), "x",
         "Opération refusée (HTTP 403).", false},
        {"server error page", StandinResponse::text(502, "<html>Bad gateway</html>", "text/html"),
         "x", "Opération refusée (HTTP 502).", false},
        {"success without token", StandinResponse::json(200, {{"user", goodUser}}), "x",
         "Opération refusée (HTTP 200).", false},
        {"success without token but a sentence",
         StandinResponse::json(200, {{"error", "Compte suspendu."}}), "x", "Compte suspendu.",
         false},
        {"token that is no text", StandinResponse::json(200, {{"token", 42}, {"user", goodUser}}),
         "x", "Opération refusée (HTTP 200).", false},
        {"body that is no JSON", StandinResponse::text(200, "bonjour"), "x",
         "Opération refusée (HTTP 200).", false},
        {"token without user", StandinResponse::json(200, {{"token", "t-1"}}), "x",
         "Réponse du serveur inattendue.", true},
        {"user without e-mail",
         StandinResponse::json(200, {{"token", "t-2"}, {"user", QJsonObject{{"id", 3}}}}), "x",
         "Réponse du serveur inattendue.", true},
    };
    for (const auto& c : cases) {
        // Token and e-mail are cleared for each row, because a row that stores a token would
        // otherwise spoil the check in the next one.
        KeychainStore::deleteItem(sessionService);
        QSettings().remove(QStringLiteral("accountEmail"));
        if (c.reply) server.enqueue("POST", "/api/auth/login", *c.reply);
        const auto result =
            QCoro::waitFor(AccountStore::signIn(QStringLiteral("ada@example.org"), c.password));
        // The server's own sentence wins when there is one that is not empty, even with status
        // 200. Otherwise the message is built from the status: an empty 409 gives "Opération
        // refusée (HTTP 409).".
        EXPECT_EQ(errorOf(result), AccountError{c.message}) << c.name;
        EXPECT_EQ(storedToken().has_value(), c.tokenStored) << c.name;
        EXPECT_FALSE(AccountStore::storedEmail().has_value()) << c.name;
    }
}

TEST_F(AccountStoreTest, DuplicateSignUpGivesTheServerSentence) {
    const auto result = QCoro::waitFor(
        AccountStore::signUp(QStringLiteral("ada@example.org"), QStringLiteral("autre")));
    // The message is the server's sentence passed on as it stands, not the generic one with the
    // status number.
    EXPECT_EQ(errorOf(result),
              AccountError{QStringLiteral("Un compte existe déjà avec cette adresse.")});
}

TEST_F(AccountStoreTest, UnreachableServer) {
    const struct {
        const char* name;
        std::function<void(StandinServer&)> breakIt;
    } cases[] = {
        {"nothing listening",
         [](StandinServer&) { pointAt(QStringLiteral("https://localhost:1")); }},
        {"closed", [](StandinServer& s) { s.close(); }},
    };
    for (const auto& c : cases) {
        c.breakIt(server);
        const auto result = QCoro::waitFor(
            AccountStore::signUp(QStringLiteral("new@example.org"), QStringLiteral("pw")));
        // No HTTP reply was received, so there is no status to name and the fixed connection
        // sentence is expected.
        EXPECT_EQ(errorOf(result), AccountError{unreachable}) << c.name;
    }
}

TEST_F(AccountStoreTest, CertificateOfAnotherServerIsRefused) {
    // A second server with its own self-signed certificate, which this process does not trust.
    QTemporaryDir folder;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                   folder.filePath("key.pem"), "-out", folder.filePath("cert.pem")});
    // Also false when openssl cannot be started, so a machine without the tool fails here and not
    // later with an unclear message.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const TestCertificate foreign =
        TestCertificate::load(folder.filePath("cert.pem"), folder.filePath("key.pem"));
    ASSERT_TRUE(foreign.isValid());
    StandinServer impostor;
    // Gives the second server working account routes, so a sign-in that got past the handshake
    // would be recorded as a request.
    AccountStandin impostorAccounts(impostor);
    ASSERT_TRUE(impostor.listenTls(foreign));
    pointAt(QStringLiteral("https://localhost:%1").arg(impostor.port()));

    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 ")));
    EXPECT_EQ(errorOf(result), AccountError{unreachable});
    // The error alone would not show whether the password had been sent. An empty list proves that
    // the connection ended before any request arrived.
    EXPECT_TRUE(impostor.requests().isEmpty());
}

TEST_F(AccountStoreTest, RedirectsAreNotFollowedWithSecrets) {
    StandinServer elsewhere;
    // The target uses the trusted certificate, so a followed redirect would succeed and be
    // recorded. A refused connection therefore cannot hide it.
    ASSERT_TRUE(elsewhere.listenTls(TestCertificate::shared()));
    // Status 307 keeps the method and the body, so a client that followed it would send the
    // password on to the second server.
    StandinResponse redirect = StandinResponse::text(307, "");
    redirect.headers = {
        {"Location", elsewhere.baseUrl().resolved(QUrl("api/auth/login")).toEncoded()}};
    server.enqueue("POST", "/api/auth/login", redirect);
    const auto signIn = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 ")));
    // The redirect is treated like any other refusal and reported by its number.
    EXPECT_EQ(errorOf(signIn), AccountError{QStringLiteral("Opération refusée (HTTP 307).")});

    // The second half repeats this for the profile request, where the secret is the token in the
    // Authorization header.
    signedIn();
    redirect.headers = {{"Location", elsewhere.baseUrl().resolved(QUrl("api/me")).toEncoded()}};
    server.enqueue("GET", "/api/me", redirect);
    // A redirect gives no profile but does not end the session either; the token stays for the
    // next attempt.
    EXPECT_FALSE(QCoro::waitFor(AccountStore::refresh()).has_value());
    EXPECT_TRUE(storedToken().has_value());
    // Checked once at the end, so it covers the sign-in and the profile request together.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Profile, terms and sign-out

TEST_F(AccountStoreTest, RefreshOutcomes) {
    const struct {
        const char* name;
        std::optional<StandinResponse> reply; // queued on "api/me"; absent: the stand-in
        std::optional<Info> info;
        // Of these replies just the 401 ends the session. A server error, a missing route or an
        // unusable record gives no info but leaves the user signed in.
        bool sessionKept;
        QStringList posted;
    } cases[] = {
        {"valid session", std::nullopt, Info{"ada@example.org", false}, true, {}},
        {"server error", StandinResponse::text(500, "panne"), std::nullopt, true, {}},
        {"not found", StandinResponse::text(404, ""), std::nullopt, true, {}},
        {"record without e-mail",
         StandinResponse::json(200, {{"mail", "x"}}),
         std::nullopt,
         true,
         {}},
        {"terms flag that is no boolean",
         StandinResponse::json(200, {{"email", "ada@example.org"}, {"cguRequis", "oui"}}),
         std::nullopt,
         true,
         {}},
        {"unknown keys are ignored",
         StandinResponse::json(200, {{"email", "neuf@example.org"}, {"plan", "pro"}}),
         Info{"neuf@example.org", std::nullopt},
         true,
         {}},
        {"new terms",
         StandinResponse::json(200, {{"email", "ada@example.org"}, {"cguRequis", true}}),
         Info{"ada@example.org", true},
         true,
         {"korvu.cguRequise"}},
        {"expired",
         StandinResponse::json(401, {{"error", "Session expirée."}}),
         std::nullopt,
         false,
         {"korvu.sessionExpiree"}},
    };
    for (const auto& c : cases) {
        // The spy collects across rows, so without clearing it the last row would also list the
        // terms notification of the row before.
        spy.clear();
        // Plants token and e-mail again, since an earlier row may have replaced the address.
        signedIn();
        if (c.reply) server.enqueue("GET", "/api/me", *c.reply);
        const auto info = QCoro::waitFor(AccountStore::refresh());
        EXPECT_EQ(info, c.info) << c.name;
        EXPECT_EQ(storedToken().has_value(), c.sessionKept) << c.name;
        EXPECT_EQ(notifications(), c.posted) << c.name;
        const QString expectedEmail = c.info          ? c.info->email
                                      : c.sessionKept ? QStringLiteral("ada@example.org")
                                                      : QString();
        EXPECT_EQ(setting(QStringLiteral("accountEmail")), expectedEmail) << c.name;
    }
}

// A profile answer that arrives after the session it was asked with has gone (signed out, or
// in to another account meanwhile) writes nothing and posts nothing, a refusal included.
TEST_F(AccountStoreTest, AnAnswerForASessionNoLongerStoredChangesNothing) {
    account.addAccount(QStringLiteral("bob@example.org"), QStringLiteral("Secret 2 bob"));
    const struct {
        const char* name;
        // Rows with 200 would write an e-mail and post the terms notification; the row with 401
        // would sign out. Each of these effects has to be suppressed once the session has changed.
        int status;
        QJsonObject body;
        bool signInAgain; // after the sign-out, bob signs in before the answer arrives
    } cases[] = {
        {"record after a sign-out",
         200,
         {{"email", "ada@example.org"}, {"cguRequis", true}},
         false},
        {"record after a sign-in to another account",
         200,
         {{"email", "ada@example.org"}, {"cguRequis", true}},
         true},
        {"refusal after a sign-in to another account", 401, {{"error", "Session expirée."}}, true},
    };
    for (const auto& c : cases) {
        signedIn();
        // The reply's body waits until this flag is true. It is captured by reference, so setting
        // it below lets the answer go, and it has to outlive the request.
        bool released = false;
        StandinResponse held;
        held.status = c.status;
        held.headers = {{"Content-Type", "application/json"}};
        held.pieces = {{QJsonDocument(c.body).toJson(QJsonDocument::Compact), 0,
                        [&released] { return released; }}};
        server.enqueue("GET", "/api/me", held);
        // Requests of the previous row must go, or the wait below would be satisfied at once by an
        // old profile request.
        server.clearRequests();
        auto refreshing = AccountStore::refresh();
        // Waits until the request has reached the server, which means that it carries ada's token.
        // Signing out earlier could leave nothing to send.
        ASSERT_TRUE(TestWait::until([&] { return !server.requests("/api/me").isEmpty(); }))
            << c.name;
        AccountStore::signOut();
        if (c.signInAgain) {
            account.addSession(QStringLiteral("jeton-bob"), QStringLiteral("bob@example.org"));
            // The new session is written straight into the stores, with no second profile request
            // to mix with the held one.
            ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton-bob"), sessionService));
            QSettings().setValue(QStringLiteral("accountEmail"), QStringLiteral("bob@example.org"));
        }
        // Cleared just before the release, so that whatever is listed afterwards was caused by the
        // late answer.
        spy.clear();
        released = true;
        EXPECT_EQ(QCoro::waitFor(std::move(refreshing)), std::nullopt) << c.name;
        EXPECT_EQ(setting(QStringLiteral("accountEmail")),
                  c.signInAgain ? QStringLiteral("bob@example.org") : QString())
            << c.name;
        // In the refusal row the 401 concerns ada's token, while bob's is the one stored. Signing
        // out at that point would end the wrong session.
        EXPECT_EQ(storedToken(),
                  c.signInAgain ? std::optional(QStringLiteral("jeton-bob")) : std::nullopt)
            << c.name;
        EXPECT_TRUE(notifications().isEmpty()) << c.name;
        // Logout requests may or may not have arrived by now, so their number is left open. Those
        // that did must carry ada's token, since bob's would end his session on the server.
        for (const StandinRequest& logout : server.requests("/api/auth/logout"))
            EXPECT_EQ(logout.header("Authorization"), "Bearer jeton-ada") << c.name;
        KeychainStore::deleteItem(sessionService);
        QSettings().remove(QStringLiteral("accountEmail"));
    }
}

// A sign-in whose profile comes back after a sign-out leaves nothing of the account stored.
TEST_F(AccountStoreTest, ASignOutDuringTheSignInsProfileLeavesNothingStored) {
    bool released = false;
    StandinResponse held;
    held.headers = {{"Content-Type", "application/json"}};
    // Has no terms flag, so the reply carries nothing but the address that must not be written
    // back.
    held.pieces = {{R"({"email":"ada@example.org"})", 0, [&released] { return released; }}};
    server.enqueue("GET", "/api/me", held);
    auto signingIn =
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("  Secret 1 "));
    // By now the sign-in reply has been handled and the profile is pending, which is the moment
    // the sign-out has to fall into.
    ASSERT_TRUE(TestWait::until([&] { return !server.requests("/api/me").isEmpty(); }));
    // The session is whole while the profile is on its way.
    EXPECT_TRUE(storedToken().has_value());
    // The address comes from the sign-in reply and is stored before the profile returns, so an
    // interrupted profile does not leave a token without its e-mail.
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral("ada@example.org"));
    AccountStore::signOut();
    released = true;
    (void)QCoro::waitFor(std::move(signingIn));
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
    // Stricter than the check above, because storedEmail also gives nothing for an empty value.
    // Here the key itself must be gone.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("accountEmail")));
}

TEST_F(AccountStoreTest, ExpiredSessionSignsOut) {
    signedIn();
    // Only the server forgets the sessions. The client still holds its token and learns of the end
    // from the refused profile request.
    account.expireSessions();
    EXPECT_FALSE(QCoro::waitFor(AccountStore::refresh()).has_value());
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
    // One notification for one expiry, although the sign-out it triggers sends a further request.
    EXPECT_EQ(notifications(), QStringList{QStringLiteral("korvu.sessionExpiree")});
    // The server is told too, with the token it just refused.
    ASSERT_TRUE(TestWait::until([&] { return !server.requests("/api/auth/logout").isEmpty(); }));
    EXPECT_EQ(server.requests("/api/auth/logout").first().header("Authorization"),
              "Bearer jeton-ada");
}

TEST_F(AccountStoreTest, RefreshWithoutSessionAsksNothing) {
    // With no token stored, both calls must give up before reaching the network, and a missing
    // session is not announced as an expired one.
    EXPECT_FALSE(QCoro::waitFor(AccountStore::refresh()).has_value());
    EXPECT_FALSE(QCoro::waitFor(AccountStore::accepterCgu()));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(notifications().isEmpty());
}

TEST_F(AccountStoreTest, AcceptingTheTerms) {
    signedIn();
    account.requireTerms();
    ASSERT_TRUE(QCoro::waitFor(AccountStore::accepterCgu()));
    EXPECT_TRUE(account.hasAcceptedTerms(QStringLiteral("ada@example.org")));
    // value(0) gives an empty request when none was recorded, so a missing call fails the
    // comparisons below instead of reading past the end of the list.
    const StandinRequest request = server.requests("/api/cgu/accept").value(0);
    EXPECT_EQ(request.json(), (QJsonObject{{"version", "1.0"}}));
    EXPECT_EQ(request.header("Authorization"), "Bearer jeton-ada");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Korvu-Device"), AccountStore::empreinteMachine().toUtf8());
    // The profile no longer asks for them.
    EXPECT_EQ(QCoro::waitFor(AccountStore::refresh()), (Info{"ada@example.org", false}));
    EXPECT_TRUE(notifications().isEmpty());

    // Only status 200 counts as accepted; even a 201 gives false.
    const struct {
        const char* name;
        StandinResponse reply;
    } refusals[] = {
        {"expired", StandinResponse::json(401, {{"error", "Session expirée."}})},
        {"server error", StandinResponse::text(500, "")},
        {"created instead of ok", StandinResponse::json(201, {})},
    };
    for (const auto& c : refusals) {
        server.enqueue("POST", "/api/cgu/accept", c.reply);
        EXPECT_FALSE(QCoro::waitFor(AccountStore::accepterCgu())) << c.name;
        // Differs from refresh: a 401 on this route reports failure but leaves the token where it
        // is.
        EXPECT_TRUE(storedToken().has_value()) << c.name;
    }
}

TEST_F(AccountStoreTest, SignOutTellsTheServerAndForgetsTheSession) {
    const struct {
        const char* name;
        QString base; // %1 is the stand-in's port
    } cases[] = {
        {"base without slash", "https://localhost:%1"},
        {"base ending with a slash", "https://127.0.0.1:%1/"},
    };
    for (const auto& c : cases) {
        // Drops the logout of the previous row, as the check below expects exactly one request.
        server.clearRequests();
        pointAt(c.base.arg(server.port()));
        // The first row ended the session on the server as well, so it has to be registered again.
        signedIn();
        AccountStore::signOut();
        // Local state goes at once, before the server has answered.
        EXPECT_FALSE(storedToken().has_value()) << c.name;
        EXPECT_FALSE(AccountStore::storedEmail().has_value()) << c.name;
        ASSERT_TRUE(TestWait::until([&] {
            return !account.hasSession(QStringLiteral("jeton-ada"));
        })) << c.name;
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        const StandinRequest request = server.requests().first();
        EXPECT_EQ(request.method, "POST") << c.name;
        EXPECT_EQ(request.path, QStringLiteral("/api/auth/logout")) << c.name;
        EXPECT_EQ(request.header("Authorization"), "Bearer jeton-ada") << c.name;
        // The logout carries the token and nothing else: no device header, unlike the other
        // account requests, and no body.
        EXPECT_FALSE(request.hasHeader("X-Korvu-Device")) << c.name;
        EXPECT_TRUE(request.body.isEmpty()) << c.name;
    }
}

TEST_F(AccountStoreTest, SignOutWithoutSessionSendsNothing) {
    // An empty token counts as no session. It must not lead to a request with a bare "Bearer "
    // header, yet the local entries still have to go.
    const struct {
        const char* name;
        std::optional<QString> token;
    } cases[] = {{"no token", std::nullopt}, {"empty token", QString()}};
    for (const auto& c : cases) {
        if (c.token) ASSERT_TRUE(KeychainStore::set(*c.token, sessionService));
        // Leaves an address without a usable token, so the test shows that the e-mail is removed
        // even when there is nothing to tell the server.
        QSettings().setValue(QStringLiteral("accountEmail"), QStringLiteral("ada@example.org"));
        AccountStore::signOut();
        EXPECT_FALSE(storedToken().has_value()) << c.name;
        EXPECT_FALSE(AccountStore::storedEmail().has_value()) << c.name;
    }
    // Give a stray request the time to arrive.
    TestWait::until([&] { return !server.requests().isEmpty(); }, std::chrono::milliseconds(500));
    // Covers both rows at once, because the list is not cleared between them.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountStoreTest, SignOutWhenTheServerIsGone) {
    signedIn();
    // Closed before the sign-out, so the logout request cannot succeed. The local session must go
    // all the same.
    server.close();
    AccountStore::signOut();
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
}

TEST_F(AccountStoreTest, BrowserSession) {
    account.addSession(QStringLiteral("jeton-navigateur"), QStringLiteral("ada@example.org"));
    const auto info = QCoro::waitFor(AccountStore::acceptExternalSession(
        QStringLiteral("jeton-navigateur"), QStringLiteral(" Ada@Example.org ")));
    // The address passed in has blanks and capitals. The result and the stored e-mail have the
    // server's spelling, since the profile that was read replaces what was given.
    EXPECT_EQ(info, (Info{"ada@example.org", false}));
    EXPECT_EQ(storedToken(), QStringLiteral("jeton-navigateur"));
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral("ada@example.org"));

    // When the profile cannot be read the session and the e-mail, as given, stay.
    server.enqueue("GET", "/api/me", StandinResponse::text(503, ""));
    EXPECT_FALSE(QCoro::waitFor(AccountStore::acceptExternalSession(
                                    QStringLiteral("jeton-2"), QStringLiteral(" Ada@Example.org ")))
                     .has_value());
    EXPECT_EQ(storedToken(), QStringLiteral("jeton-2"));
    // With no profile to correct it, the address stays exactly as passed in, outer blanks and
    // capitals included; acceptExternalSession does not tidy it as signIn does.
    EXPECT_EQ(AccountStore::storedEmail(), QStringLiteral(" Ada@Example.org "));
}

// "Continuer sans compte" holds until the user signs in or out, or the server ends the session;
// a refused sign-in keeps it.
TEST_F(AccountStoreTest, GoingOnWithoutAnAccountHoldsUntilASignInOrASignOut) {
    const struct {
        const char* name;
        // The action that follows the choice to go on without an account. It may prepare the
        // server first.
        std::function<void()> act;
        bool kept;
    } cases[] = {
        {"sign-up",
         [] {
             (void)QCoro::waitFor(AccountStore::signUp(QStringLiteral("grace@example.org"),
                                                       QStringLiteral("mot de passe")));
         },
         false},
        {"sign-in",
         [] {
             (void)QCoro::waitFor(AccountStore::signIn(QStringLiteral("ada@example.org"),
                                                       QStringLiteral("  Secret 1 ")));
         },
         false},
        {"browser session",
         [this] {
             account.addSession(QStringLiteral("jeton-navigateur"),
                                QStringLiteral("ada@example.org"));
             (void)QCoro::waitFor(AccountStore::acceptExternalSession(
                 QStringLiteral("jeton-navigateur"), QStringLiteral("ada@example.org")));
         },
         false},
        {"sign-out", [] { AccountStore::signOut(); }, false},
        {"session ended by the server",
         [this] {
             // Planting the session does not itself touch the choice, so it is the 401 answered to
             // refresh that has to end it.
             signedIn();
             account.expireSessions();
             (void)QCoro::waitFor(AccountStore::refresh());
         },
         false},
        {"refused sign-in",
         [] {
             (void)QCoro::waitFor(
                 AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("faux")));
         },
         true},
    };
    for (const auto& c : cases) {
        // Token and e-mail left by the previous row are removed, so each action starts signed out.
        KeychainStore::deleteItem(sessionService);
        QSettings().remove(QStringLiteral("accountEmail"));
        // Guards the row's starting point: the choice is off until it is made, so the later check
        // measures this row's action.
        EXPECT_FALSE(AccountStore::sansCompte()) << c.name;
        AccountStore::continuerSansCompte();
        EXPECT_TRUE(AccountStore::sansCompte()) << c.name;
        c.act();
        EXPECT_EQ(AccountStore::sansCompte(), c.kept) << c.name;
        // Removed by hand because a refused sign-in leaves it set, and a row added after that one
        // would fail its first check.
        QSettings().remove(QStringLiteral("sansCompte"));
    }
}

TEST(AccountStoreInfoTest, JsonRoundTrip) {
    const struct {
        const char* name;
        QJsonObject json;
        // Absent means that the record is refused. That follows from a missing or non-text e-mail,
        // while a wrong counter or window is dropped on its own: used 1.5 and limit "5000" both
        // read as absent. A negative whole number such as -4 is kept.
        std::optional<Info> info;
    } cases[] = {
        {"e-mail only", {{"email", "a@b.c"}}, Info{"a@b.c", std::nullopt}},
        {"with terms flag", {{"email", "a@b.c"}, {"cguRequis", false}}, Info{"a@b.c", false}},
        {"null terms flag",
         {{"email", "a@b.c"}, {"cguRequis", QJsonValue::Null}},
         Info{"a@b.c", std::nullopt}},
        {"no e-mail", {{"cguRequis", true}}, std::nullopt},
        {"e-mail that is no text", {{"email", 7}}, std::nullopt},
        {"counters and both windows",
         {{"email", "a@b.c"},
          {"used", 1200},
          {"limit", 5000},
          {"remaining", 3800},
          {"fenetre4h",
           QJsonObject{{"used", 10}, {"limit", 100}, {"resetAt", "2026-01-01T10:00:00.000Z"}}},
          {"fenetre5j", QJsonObject{{"used", 20}, {"limit", 200}}}},
         Info{"a@b.c", std::nullopt, 1200, 5000, 3800,
              AccountStore::Fenetre{10, 100, "2026-01-01T10:00:00.000Z"},
              AccountStore::Fenetre{20, 200, std::nullopt}}},
        // A window the server wrote badly reads as absent; the record still decodes.
        {"window without its limit",
         {{"email", "a@b.c"}, {"fenetre4h", QJsonObject{{"used", 10}}}, {"remaining", -4}},
         Info{"a@b.c", std::nullopt, std::nullopt, std::nullopt, -4, std::nullopt, std::nullopt}},
        {"counter that is no whole number",
         {{"email", "a@b.c"}, {"used", 1.5}, {"limit", "5000"}},
         Info{"a@b.c", std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Info::fromJson(c.json), c.info) << c.name;
        // Starts from the expected value, not from the input, because input with dropped parts
        // cannot come back unchanged.
        if (c.info) EXPECT_EQ(Info::fromJson(c.info->toJson()), c.info) << c.name;
    }
    // Absent parts are left out when writing instead of being written as null, although null is
    // accepted on reading.
    EXPECT_EQ((Info{"a@b.c", std::nullopt}).toJson(), (QJsonObject{{"email", "a@b.c"}}));
}

// Without a Secret Service the session cannot be kept, and nothing else is stored.
TEST(AccountStoreKeychainTest, KeychainUnavailable) {
    // The keychain reaches the Secret Service on the session bus of its first call: a process
    // that has not called it yet (CTest gives every case its own) can be cut off from it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // A probe: if storing works, the keychain is already connected and the changed address has no
    // effect. The test is then skipped, as its checks would need a keychain that fails.
    if (KeychainStore::set(QStringLiteral("sonde"), QStringLiteral("com.korvu.test")))
        GTEST_SKIP() << "the keychain was reached before; run this case in its own process";

    // The setup is written out instead of using the fixture, whose SetUp calls the keychain before
    // the bus address could be changed.
    QSettings().clear();
    TestCertificate::trustInProcess();
    StandinServer server;
    AccountStandin account(server);
    ASSERT_TRUE(server.listenTls(TestCertificate::shared()));
    QSettings().setValue(QStringLiteral("korvuServerURL"),
                         QStringLiteral("https://localhost:%1").arg(server.port()));
    account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("pw"));
    // The server knows this token, so the later failure of the browser session comes from the
    // keychain and not from a refusal.
    account.addSession(QStringLiteral("jeton-navigateur"), QStringLiteral("ada@example.org"));

    const auto result = QCoro::waitFor(
        AccountStore::signIn(QStringLiteral("ada@example.org"), QStringLiteral("pw")));
    // The password is right and the server grants a token, but it cannot be stored. The sign-in
    // then counts as failed, with a sentence of its own.
    EXPECT_EQ(errorOf(result),
              AccountError{QStringLiteral(
                  "Ton compte est créé, mais Korvu n'a pas pu ranger ta session dans le trousseau "
                  "du système. Relance Korvu, puis reconnecte-toi.")});
    // The e-mail must not be stored without its token, or the settings would name an account that
    // has no session.
    EXPECT_FALSE(AccountStore::storedEmail().has_value());

    EXPECT_FALSE(
        QCoro::waitFor(AccountStore::acceptExternalSession(QStringLiteral("jeton-navigateur"),
                                                           QStringLiteral("ada@example.org")))
            .has_value());
    EXPECT_FALSE(AccountStore::storedEmail().has_value());
    // Holds for both attempts: once the token cannot be stored, the call stops before asking for
    // the profile.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/me")).isEmpty());
}
