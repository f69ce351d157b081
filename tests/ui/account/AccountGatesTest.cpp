#include "fixtures/AccountStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "models/AccountStore.h"
#include "settings/account/AuthGate.h"
#include "settings/account/EcouteGoogle.h"
#include "settings/account/LibelleCgu.h"
#include "settings/account/PorteCgu.h"
#include "store/KeychainStore.h"
#include "support/Waiting.h"
#include "ui/QmlTestWindow.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML plugin has to be named in the program, or the linker may leave it out.
// The views below are loaded from text that imports these three modules, and those imports would
// then fail.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_UpdatesPlugin)

namespace {

// Keychain entry that holds the session token. The tests read it directly to learn whether a
// sign-in stored anything.
const QString sessionService = QStringLiteral("com.korvu.account");

// Records the addresses the desktop would open in the browser.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder() {
        // The handler is looked up by the slot's name as text, so renaming open() would still
        // compile but record nothing. Q_OBJECT supplies that lookup, and because the class sits in
        // a .cpp file its generated code is included at the end.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // URL handlers belong to the whole process, so they are taken back before the object they
    // point to is gone.
    ~BrowserRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // In the order of the calls, so opened[0] is the first address asked for.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The account server stand-in over TLS, trusted through the test authority, and a clean
// session: no token, no e-mail.
class AccountGatesTest : public testing::Test {
protected:
    // The order matters: the settings are emptied before the server address is written into them,
    // and the server must be listening before its port can be read. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        QSettings().clear();
        // A token left by an interrupted run would make the "stores nothing" checks fail, so the
        // entry is removed here as well as in TearDown.
        KeychainStore::deleteItem(sessionService);
        TestCertificate::trustInProcess();
        ASSERT_TRUE(server.listenTls(TestCertificate::shared()));
        // The port differs from run to run, so the client learns the address through the setting.
        // The host is given by name, as the TLS handshake checks it against the certificate.
        QSettings().setValue(QStringLiteral("korvuServerURL"),
                             QStringLiteral("https://localhost:%1").arg(server.port()));
        // The one account known beforehand: the sign-in tests use it, and a sign-up with the same
        // address is refused as already taken.
        account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));
    }

    // The keychain outlives the process, so the token is removed after each test. The settings are
    // left for the next SetUp to empty.
    void TearDown() override { KeychainStore::deleteItem(sessionService); }

    // The gate's form filled in and ready to submit.
    static void fill(AuthGate& gate, const QString& email, const QString& password) {
        // The mode is not touched here: a new gate starts in sign-up, and tests that want a
        // sign-in call setCreer(false) themselves.
        gate.setEmail(email);
        gate.setMotDePasse(password);
        gate.setCguAcceptee(true);
    }

    // Declared before account, which is built on a reference to it. Members are destroyed in
    // reverse order, so the server also outlives it.
    StandinServer server;
    AccountStandin account{server};
    BrowserRecorder browser;
};

// A GET sent to a loopback port in pieces; the whole answer, once the peer closes.
QByteArray sendInPieces(quint16 port, const QList<QByteArray>& pieces) {
    // The connection completes in the system's queue before the listener accepts it, so this
    // blocking wait works although both ends share the thread. An empty result stands for a failed
    // connection as well as for a peer that closes without a word.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        // Pushes the piece out now. Left in Qt's buffer, it could be joined to the next one and
        // the split would be lost.
        socket.flush();
        socket.waitForBytesWritten(5000);
        // Each piece reaches the listener as a read of its own.
        QTest::qWait(50);
    }
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            // The data is collected on each poll, and the wait ends on the closed state rather
            // than on a length, since the caller does not know how long the answer is.
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    // Bytes already received stay readable after the peer closes. This takes what came in after
    // the last poll, and whatever there is if the wait ran out.
    answer += socket.readAll();
    return answer;
}

QByteArray curl(const QString& url) {
    QProcess process;
    // With -i the status line and headers come out before the body, which is what lets callers
    // check for 200 or 400. curl gives up after 10 seconds, before the 15-second wait below does.
    process.start(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                   QStringLiteral("10"), url});
    // The listener answers on this thread: the loop turns while curl waits.
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000);
    return process.readAllStandardOutput();
}

QString redirect(const EcouteGoogle& ecoute, const QString& query) {
    // The query goes in last, so an escape such as %40 inside it is not taken for a place marker.
    // It is inserted as it stands: callers do their own percent-encoding.
    return QStringLiteral("http://127.0.0.1:%1/callback?%2").arg(ecoute.port()).arg(query);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The form

struct SubmitCase {
    // Also becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores and wants no duplicates.
    const char* name;
    QString email;
    QString password;
    bool ticked;
    // Expected peutSoumettre(). The browser buttons are compared with ticked instead, as they do
    // not look at the fields.
    bool enabled;
};

// GoogleTest finds this overload through the argument's type and prints the case's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const SubmitCase& c, std::ostream* os) {
    *os << c.name;
}

class SubmitRule : public testing::TestWithParam<SubmitCase> {};

TEST_P(SubmitRule, FollowsTheFieldsAndTheBox) {
    const SubmitCase& c = GetParam();
    // The rule is the same for creating an account and for signing in, so each row runs once in
    // each mode with a new gate.
    for (const bool creer : {true, false}) {
        AuthGate gate;
        gate.setCreer(creer);
        gate.setEmail(c.email);
        gate.setMotDePasse(c.password);
        gate.setCguAcceptee(c.ticked);
        EXPECT_EQ(gate.peutSoumettre(), c.enabled) << (creer ? "create" : "sign in");
        // With an empty e-mail and the box ticked, the form may not be sent but the browser
        // buttons are on: they need the box alone.
        EXPECT_EQ(gate.navigateurPossible(), c.ticked);
    }
}

// Passwords need eight characters as a reader counts them, not as they are stored. Six digits, an
// e and a combining accent are eight UTF-16 units but seven characters, so that row is refused;
// seven digits and an emoji are nine units but eight characters, so that one passes. For the
// e-mail, spaces and tabs count as blank while a line break does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubmitRule,
    testing::Values(
        SubmitCase{"EmptyEmail", "", "motdepasse", true, false},
        SubmitCase{"SpacesAndTabsOnly", " \t  ", "motdepasse", true, false},
        SubmitCase{"LineBreakIsNotBlank", "\n", "motdepasse", true, true},
        SubmitCase{"SevenCharacters", "a@b.c", "1234567", true, false},
        SubmitCase{"EightCharacters", "a@b.c", "12345678", true, true},
        SubmitCase{"AccentedLetterCountsOnce", "a@b.c", QStringLiteral("123456é"), true, false},
        SubmitCase{"CombiningAccentCountsOnce", "a@b.c", QStringLiteral("123456e\u0301"), true,
                   false},
        SubmitCase{"EmojiCountsOnce", "a@b.c", QStringLiteral("1234567\U0001F600"), true, true},
        SubmitCase{"BoxUnticked", "a@b.c", "12345678", false, false},
        SubmitCase{"SurroundingSpacesAccepted", "  a@b.c ", "12345678", true, true}),
    [](const testing::TestParamInfo<SubmitCase>& info) { return info.param.name; });

TEST_F(AccountGatesTest, SignUpStoresTheSessionAndClearsThePassword) {
    AuthGate gate;
    // The spies are attached before connecter() so that no signal can slip by unrecorded.
    QSignalSpy connected(&gate, &AuthGate::connecte);
    QSignalSpy closed(&gate, &AuthGate::fermer);
    fill(gate, QStringLiteral("  Grace@Example.org"), QStringLiteral("longpassword"));
    gate.connecter();
    // busy is already up when connecter() returns, before the event loop has turned and so before
    // a reply can have been read.
    EXPECT_TRUE(gate.busy());
    EXPECT_FALSE(gate.navigateurPossible()) << "browser buttons are off while a request runs";
    ASSERT_TRUE(connected.wait(10000));
    EXPECT_FALSE(gate.busy());
    EXPECT_EQ(gate.message(), QString());
    EXPECT_EQ(gate.motDePasse(), QString());
    EXPECT_EQ(gate.email(), QStringLiteral("  Grace@Example.org")) << "the gate keeps it as typed";
    EXPECT_TRUE(account.hasAccount(QStringLiteral("grace@example.org")));
    const std::optional<QString> token = KeychainStore::get(sessionService);
    ASSERT_TRUE(token);
    // Having a token is not enough: it must be one the server knows as a session.
    EXPECT_TRUE(account.hasSession(*token));
    EXPECT_EQ(QSettings().value(QStringLiteral("accountEmail")).toString(),
              QStringLiteral("grace@example.org"));
    EXPECT_EQ(closed.count(), 0) << "over the window the caller hides the gate";
}

TEST_F(AccountGatesTest, InASheetASignInClosesTheSheet) {
    AuthGate gate;
    // The sheet flag is the difference from the sign-up test above: with it, success emits fermer
    // as well as connecte.
    gate.setFeuille(true);
    gate.setCreer(false);
    QSignalSpy connected(&gate, &AuthGate::connecte);
    QSignalSpy closed(&gate, &AuthGate::fermer);
    fill(gate, QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));
    gate.connecter();
    ASSERT_TRUE(connected.wait(10000));
    // wait() returns once the code that emitted the signal has run to its end, so this holds
    // whichever of the two signals goes first.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(KeychainStore::get(sessionService));
}

// A sign-up or sign-in whose gate goes away (the sheet closes, or the gate is destroyed) while
// the server has not answered: the request ends at once, and the answer that would have come
// stores nothing.
TEST_F(AccountGatesTest, ASignInGivenUpEndsItsRequestAndStoresNothing) {
    // The rounds share one server and one keychain, so each must leave both empty for the next.
    // The name is attached to the checks to tell which round failed.
    const struct {
        const char* name;
        bool creer;
        bool destroyed; // the gate is destroyed rather than told to go
    } cases[] = {
        {"sign-up, the sheet closes", true, false},
        {"sign-in, the sheet closes", false, false},
        {"sign-in, the gate is destroyed", false, true},
    };
    for (const auto& c : cases) {
        // The held answer keeps a reference to this flag. It is declared before the gate, so it is
        // still there when the gate and its request go.
        bool released = false;
        StandinResponse held;
        held.headers = {{"Content-Type", "application/json"}};
        // The body is held back until the flag is set, which keeps the sign-in waiting for as long
        // as the test needs.
        held.pieces = {{R"({"token":"jeton-tardif","user":{"email":"ada@example.org"}})", 0,
                        [&released] { return released; }}};
        const QString path = c.creer ? "/api/auth/register" : "/api/auth/login";
        server.enqueue("POST", path, held);
        // Drops what earlier rounds recorded. Otherwise the wait below could be met by an old
        // sign-in request before the new one arrives.
        server.clearRequests();
        auto gate = std::make_unique<AuthGate>();
        gate->setFeuille(true);
        gate->setCreer(c.creer);
        QSignalSpy connected(gate.get(), &AuthGate::connecte);
        fill(*gate, QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));
        gate->connecter();
        // Giving up counts as a test only once the server has the request. Without this wait, the
        // gate could go before anything was sent.
        ASSERT_TRUE(TestWait::until([&] { return !server.requests(path).isEmpty(); })) << c.name;
        if (c.destroyed) {
            gate.reset();
        } else {
            // The request is dropped within the call: busy is down on return, with no turn of the
            // event loop.
            gate->disparaitre();
            EXPECT_FALSE(gate->busy()) << c.name;
        }
        // The answer is let go: a request still under way would take it and ask for the profile.
        released = true;
        // Ends on either outcome: the connection closes if the request was dropped, or the profile
        // is asked for if it was not. A failure thus shows at once rather than as a time-out, and
        // the checks below say which of the two happened.
        ASSERT_TRUE(TestWait::until([&] {
            return server.openConnections() == 0 || !server.requests("/api/me").isEmpty();
        })) << c.name;
        EXPECT_EQ(server.openConnections(), 0) << c.name << ": the request goes on";
        EXPECT_FALSE(KeychainStore::get(sessionService).has_value()) << c.name;
        EXPECT_FALSE(QSettings().contains(QStringLiteral("accountEmail"))) << c.name;
        EXPECT_TRUE(server.requests("/api/me").isEmpty()) << c.name;
        // In the destroyed round there is no gate left to ask, so the server, keychain and
        // settings checks above carry it alone.
        if (gate) {
            EXPECT_EQ(connected.count(), 0) << c.name;
            EXPECT_EQ(gate->message(), QString()) << c.name;
        }
    }
}

TEST_F(AccountGatesTest, ARefusalShowsTheServersTextAndKeepsTheFields) {
    AuthGate gate;
    gate.setCreer(false);
    QSignalSpy busy(&gate, &AuthGate::busyChanged);
    fill(gate, QStringLiteral("ada@example.org"), QStringLiteral("mauvais-mot"));
    gate.connecter();
    // Cannot pass too early: connecter() raised busy before it returned, so busy going down means
    // the refusal has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.busy(); }, 10000));
    EXPECT_EQ(gate.message(), QStringLiteral("E-mail ou mot de passe incorrect."));
    // A refusal leaves the password in place for correction; success is what empties it.
    EXPECT_EQ(gate.motDePasse(), QStringLiteral("mauvais-mot"));
    EXPECT_FALSE(KeychainStore::get(sessionService));

    // Switching modes clears the error and keeps what was typed.
    gate.setCreer(true);
    EXPECT_EQ(gate.message(), QString());
    EXPECT_EQ(gate.email(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(gate.motDePasse(), QStringLiteral("mauvais-mot"));

    // An account that exists already: the server's own sentence.
    gate.setMotDePasse(QStringLiteral("motdepasse-1"));
    gate.connecter();
    // Waits for the text as well as for the end of the request, as the mode switch above had
    // emptied the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.busy() && !gate.message().isEmpty(); }, 10000));
    EXPECT_EQ(gate.message(), QStringLiteral("Un compte existe déjà avec cette adresse."));
}

TEST_F(AccountGatesTest, AnUnreachableServerIsSaidInFrench) {
    // The settings still hold the address, so the gate tries a port where nothing listens any
    // more.
    server.close();
    AuthGate gate;
    fill(gate, QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));
    gate.connecter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.busy(); }, 20000));
    // Here no server text exists to show, so the gate supplies its own. The check covers the start
    // of the sentence and leaves the rest open.
    EXPECT_TRUE(gate.message().startsWith(QStringLiteral("Serveur Korvu injoignable")));
}

TEST_F(AccountGatesTest, NothingIsSentWhileTheFormMayNotBeSubmitted) {
    AuthGate gate;
    // Five characters, under the minimum of eight. connecter() applies the rule itself and does
    // not rely on a disabled button.
    fill(gate, QStringLiteral("ada@example.org"), QStringLiteral("court"));
    gate.connecter();
    EXPECT_FALSE(gate.busy());
    gate.setMotDePasse(QStringLiteral("motdepasse-1"));
    gate.connecter();
    ASSERT_TRUE(gate.busy());
    // A second submit while the first runs is ignored.
    gate.connecter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.busy(); }, 10000));
    // One request for three calls: the first was refused for its password, and the third came
    // while the second was running.
    EXPECT_EQ(server.requests(QStringLiteral("/api/auth/register")).size(), 1);
}

TEST_F(AccountGatesTest, GoingOnWithoutAnAccountStoresNothing) {
    AuthGate gate;
    QSignalSpy without(&gate, &AuthGate::sansCompte);
    QSignalSpy connected(&gate, &AuthGate::connecte);
    // Read before the call too, so that the true further down is known to come from
    // continuerSansCompte().
    EXPECT_FALSE(AccountStore::sansCompte());
    gate.continuerSansCompte();
    EXPECT_EQ(without.count(), 1);
    EXPECT_EQ(connected.count(), 0);
    // Only the choice is kept, for the next starts: no session.
    EXPECT_TRUE(AccountStore::sansCompte());
    EXPECT_FALSE(KeychainStore::get(sessionService));
    EXPECT_TRUE(server.requests(QStringLiteral("/api/auth/register")).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Terms sentence

struct LinkCase {
    const char* name;
    QString link;
    // Empty when the link must not give an address at all.
    std::optional<QString> address;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class TermsLink : public testing::TestWithParam<LinkCase> {};

TEST_P(TermsLink, LeadsToTheSitesPage) {
    const std::optional<QUrl> url = LibelleCgu::adresse(GetParam().link);
    // Both must be present or both absent. As an ASSERT it ends the test on a mismatch, so the
    // expected address can be read below without another check.
    ASSERT_EQ(url.has_value(), GetParam().address.has_value());
    if (url) EXPECT_EQ(url->toString(), *GetParam().address);
}

// The korvu: prefix is removed as often as it occurs: korvu:korvu:conditions leaves conditions,
// the same page as the first row. A space and a stray percent sign make the last link no valid
// address, and the result is empty rather than a mended URL.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermsLink,
    testing::Values(LinkCase{"Conditions", "korvu:conditions",
                             QStringLiteral("https://korvu.app/conditions")},
                    LinkCase{"Confidentialite", "korvu:confidentialite",
                             QStringLiteral("https://korvu.app/confidentialite")},
                    LinkCase{"EveryPrefixGoes", "korvu:korvu:conditions",
                             QStringLiteral("https://korvu.app/conditions")},
                    LinkCase{"NotAnAddress", "korvu:con ditions%", std::nullopt}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(TermsSentence, IsCutIntoWordsAndTwoLinks) {
    using M = LibelleCgu::Morceau;
    // Plain text is cut at spaces, one piece a word, and has an empty link. A link's label stays
    // in one piece even with a space inside, as in "conditions d'utilisation". Punctuation stays
    // with its word: "Korvu." keeps its full stop.
    const QList<M> expected{
        {"J'accepte", ""},
        {"les", ""},
        {"conditions d'utilisation", "korvu:conditions"},
        {"et", ""},
        {"la", ""},
        {QStringLiteral("politique de confidentialité"), "korvu:confidentialite"},
        {"de", ""},
        {"Korvu.", ""}};
    EXPECT_EQ(LibelleCgu::morceaux(), expected);
    // A sentence that does not parse is shown as it is, brackets and all.
    const QString broken = QStringLiteral("J'accepte les [conditions(korvu:conditions) de Korvu.");
    // The closing square bracket is missing, so the sentence comes back as a single piece without
    // a link and is not even cut into words.
    const QList<M> whole{M{broken, ""}};
    EXPECT_EQ(LibelleCgu::morceaux(broken), whole);
}

// ---------------------------------------------------------------------------------------------
// Browser sign-in listener

TEST(EcouteGoogleTest, TheReplyIsTheFixedPage) {
    // The size in bytes of head and page together. A change to the page's text has to be matched
    // here.
    EXPECT_EQ(EcouteGoogle::reponse().size(), 289);
    EXPECT_TRUE(EcouteGoogle::reponse().startsWith(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"));
}

TEST(EcouteGoogleTest, TheStartAddressCarriesThePortAndAFreshState) {
    auto first = EcouteGoogle::create([](EcouteGoogle::Issue) {});
    auto second = EcouteGoogle::create([](EcouteGoogle::Issue) {});
    ASSERT_TRUE(first && second);
    // A port of 0 is how a listener says it is closed, so anything else means it is already
    // listening when create() returns.
    EXPECT_NE(first->port(), 0);
    EXPECT_EQ(first->state().size(), 32) << "128 bits in hexadecimal";
    // A state of its own for each listener keeps a redirect meant for one sign-in from being taken
    // by another.
    EXPECT_NE(first->state(), second->state());
    // The base has no final slash and the path no leading one; joining them supplies it.
    const QUrl url =
        first->adresseDeDepart(QUrl(QStringLiteral("https://korvu.app")), "api/auth/google/start");
    EXPECT_EQ(url.toString(QUrl::RemoveQuery),
              QStringLiteral("https://korvu.app/api/auth/google/start"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("port")), QString::number(first->port()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), first->state());
    // The port and the state, and nothing else, go to the site.
    EXPECT_EQ(query.queryItems().size(), 2);
}

struct RedirectCase {
    const char* name;
    QString query; // "STATE" stands for the listener's own state
    // Absent means the redirect must be judged unreadable. An empty string is different: the token
    // was given and is empty, which is still accepted.
    std::optional<QString> token;
    std::optional<QString> email;
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.name;
}

class Redirect : public testing::TestWithParam<RedirectCase> {};

TEST_P(Redirect, IsAnsweredAndReadOnce) {
    const RedirectCase& c = GetParam();
    std::optional<EcouteGoogle::Issue> issue;
    int calls = 0;
    // The callback writes to locals declared before the listener, so they outlive it. Counting the
    // calls shows an outcome reported twice, which the stored value alone would hide.
    auto ecoute = EcouteGoogle::create([&](EcouteGoogle::Issue got) {
        issue = got;
        ++calls;
    });
    ASSERT_TRUE(ecoute);
    QString query = c.query;
    // The state is drawn when the listener is created, so the table can hold no more than a
    // placeholder for it.
    query.replace(QStringLiteral("STATE"), ecoute->state());
    const QByteArray answer = curl(redirect(*ecoute, query));
    // The browser gets the same success page whether or not the redirect could be read. The
    // failure is told to the application through the outcome.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    EXPECT_TRUE(answer.endsWith("</html>"));
    ASSERT_TRUE(issue);
    EXPECT_EQ(calls, 1);
    if (c.token) {
        const auto* jeton = std::get_if<EcouteGoogle::Jeton>(&*issue);
        ASSERT_TRUE(jeton);
        EXPECT_EQ(jeton->token, *c.token);
        EXPECT_EQ(jeton->email, *c.email);
    } else {
        const auto* erreur = std::get_if<EcouteGoogle::ErreurGoogle>(&*issue);
        ASSERT_TRUE(erreur);
        EXPECT_EQ(erreur->message, QStringLiteral("La réponse de Google est illisible. Réessaie."));
    }
    // Closed after its outcome: nothing listens on the port any more.
    EXPECT_EQ(ecoute->port(), 0);
}

// Both values must be given, but the token may be empty: "token=" is accepted, a missing e-mail is
// not. Where a name occurs twice the first one counts, so a bare "token" without an equals sign
// makes the redirect unreadable even though token=abc follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redirect,
    testing::Values(RedirectCase{"TokenAndEmail",
                                 "state=STATE&token=abc123&email=ada%40example.org",
                                 QStringLiteral("abc123"), QStringLiteral("ada@example.org")},
                    RedirectCase{"EmptyToken", "state=STATE&token=&email=a%40b.c", QString(),
                                 QStringLiteral("a@b.c")},
                    RedirectCase{"NoEmail", "state=STATE&token=abc", std::nullopt, std::nullopt},
                    RedirectCase{"BareFirstToken", "state=STATE&token&token=abc&email=a%40b.c",
                                 std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

TEST(EcouteGoogleTest, ARequestWithoutTheRightStateGetsNoTokenThrough) {
    std::optional<EcouteGoogle::Issue> issue;
    auto ecoute = EcouteGoogle::create([&](EcouteGoogle::Issue got) { issue = got; });
    ASSERT_TRUE(ecoute);
    // The state missing, wrong, and right with one character added, so a comparison of the
    // beginning alone would not do. arg() fills the lowest-numbered marker, here %1, and leaves
    // the %40 of the e-mail as it is.
    for (const QString& query :
         {QStringLiteral("token=volé&email=x%40y.z"),
          QStringLiteral("state=0123&token=volé&email=x%40y.z"),
          QStringLiteral("state=%1x&token=volé&email=x%40y.z").arg(ecoute->state())}) {
        // The same listener takes the three requests in turn: a wrong state is answered with 400
        // and leaves it open.
        const QByteArray answer = curl(redirect(*ecoute, query));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400")) << answer.constData();
        EXPECT_FALSE(issue) << query.toStdString();
    }
    // The real redirect still comes through afterwards.
    curl(redirect(*ecoute, QStringLiteral("state=%1&token=t&email=e").arg(ecoute->state())));
    ASSERT_TRUE(issue);
    EXPECT_TRUE(std::holds_alternative<EcouteGoogle::Jeton>(*issue));
}

TEST(EcouteGoogleTest, AHeadSplitIntoThreeWritesIsAnswered) {
    std::optional<EcouteGoogle::Issue> issue;
    auto ecoute = EcouteGoogle::create([&](EcouteGoogle::Issue got) { issue = got; });
    ASSERT_TRUE(ecoute);
    // The path is "/" here and "/callback" in redirect(); both are accepted, as it is the state
    // that identifies the redirect.
    const QByteArray target = "/?state=" + ecoute->state().toLatin1() + "&token=t1&email=e1";
    // The first cut falls inside the word GET and the last before the blank line that ends the
    // head, so the listener has to gather its reads until that line arrives.
    const QByteArray answer = sendInPieces(
        ecoute->port(), {"GE", "T " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "\r\n"});
    EXPECT_EQ(answer, EcouteGoogle::reponse());
    ASSERT_TRUE(issue);
    const auto* jeton = std::get_if<EcouteGoogle::Jeton>(&*issue);
    ASSERT_TRUE(jeton);
    EXPECT_EQ(jeton->token, QStringLiteral("t1"));
}

TEST(EcouteGoogleTest, OtherMethodsAndOversizedHeadsAreDropped) {
    std::optional<EcouteGoogle::Issue> issue;
    auto ecoute = EcouteGoogle::create([&](EcouteGoogle::Issue got) { issue = got; });
    ASSERT_TRUE(ecoute);
    // Dropped without a single byte, unlike a GET with the wrong state, which is told 400.
    EXPECT_EQ(sendInPieces(ecoute->port(), {"POST / HTTP/1.1\r\n\r\n"}), QByteArray());
    // "GET /?" and maxHead letters are already six bytes over the limit before the head has ended,
    // so the second piece cannot save the request.
    EXPECT_EQ(sendInPieces(ecoute->port(), {"GET /?" + QByteArray(EcouteGoogle::maxHead, 'a'),
                                            " HTTP/1.1\r\n\r\n"}),
              QByteArray());
    EXPECT_FALSE(issue);
    EXPECT_NE(ecoute->port(), 0) << "still waiting for the real redirect";
}

TEST(EcouteGoogleTest, TheTimeOutClosesIt) {
    std::optional<EcouteGoogle::Issue> issue;
    // Captures a local declared before the listener. The short limit replaces the default that the
    // other tests leave in place.
    auto ecoute = EcouteGoogle::create([&](EcouteGoogle::Issue got) { issue = got; },
                                       std::chrono::milliseconds(200));
    ASSERT_TRUE(ecoute);
    // Read now, because port() gives 0 once the listener has closed.
    const quint16 port = ecoute->port();
    ASSERT_TRUE(QTest::qWaitFor([&] { return issue.has_value(); }, 10000));
    EXPECT_TRUE(std::holds_alternative<EcouteGoogle::ErreurGoogle>(*issue));
    EXPECT_TRUE(ecoute->fini());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Checks the port itself and not just what the object says. A refused connection fails at
    // once, so the two seconds are an upper limit.
    EXPECT_FALSE(socket.waitForConnected(2000));
}

// ---------------------------------------------------------------------------------------------
// Browser sign-in through the gate

TEST_F(AccountGatesTest, ABrowserSignInOpensTheSession) {
    // The browser brings back a ready-made token, so the server must know it beforehand for the
    // gate to open a session with it.
    account.addSession(QStringLiteral("jeton-navigateur"), QStringLiteral("ada@example.org"));
    AuthGate gate;
    QSignalSpy connected(&gate, &AuthGate::connecte);
    gate.setCguAcceptee(true);
    gate.setMotDePasse(QStringLiteral("tapé avant"));
    gate.lancerOAuth(QStringLiteral("api/auth/google/start"));
    // lancerOAuth() opens the address within the call, so no wait is needed before reading the
    // record.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].path(), QStringLiteral("/api/auth/google/start"));
    ASSERT_TRUE(gate.ecoute());
    EXPECT_TRUE(gate.ecouteGoogle());
    const QString state = gate.ecoute()->state();
    curl(redirect(
        *gate.ecoute(),
        QStringLiteral("state=%1&token=jeton-navigateur&email=ada%40example.org").arg(state)));
    // curl() turns the event loop, so the signal may have come already. wait() looks for a further
    // one and would then run out, hence the count first.
    ASSERT_TRUE(connected.count() == 1 || connected.wait(10000));
    EXPECT_EQ(KeychainStore::get(sessionService), QStringLiteral("jeton-navigateur"));
    // A password typed before choosing the browser is emptied too, as after a sign-in by form.
    EXPECT_EQ(gate.motDePasse(), QString());
    EXPECT_EQ(gate.ecoute(), nullptr);
    EXPECT_FALSE(gate.ecouteEnCours());
}

TEST_F(AccountGatesTest, AnUnreadableRedirectStillGetsThePageAndTheGateSaysSo) {
    AuthGate gate;
    gate.setCguAcceptee(true);
    gate.lancerOAuth(QStringLiteral("api/auth/google/start"));
    ASSERT_TRUE(gate.ecoute());
    // The state is right but the e-mail is missing, which makes the redirect unreadable rather
    // than refused.
    const QByteArray target = "/?state=" + gate.ecoute()->state().toLatin1() + "&token=t";
    // The gate lets go of the listener as soon as it hears of the failure.
    const QByteArray answer =
        sendInPieces(gate.ecoute()->port(), {"GET " + target + " HTTP/1.1\r\n\r\n"});
    // The page must arrive whole although the gate has dropped the listener by then: closing may
    // not cut off an answer still being sent.
    EXPECT_EQ(answer, EcouteGoogle::reponse());
    EXPECT_EQ(gate.message(), QStringLiteral("La réponse de Google est illisible. Réessaie."));
    EXPECT_FALSE(gate.ecouteEnCours());
    EXPECT_FALSE(KeychainStore::get(sessionService));
}

TEST_F(AccountGatesTest, GoogleThenAppleKeepsOnlyTheSecondListener) {
    AuthGate gate;
    gate.setCguAcceptee(true);
    gate.lancerOAuth(QStringLiteral("api/auth/google/start"));
    ASSERT_TRUE(gate.ecoute());
    // Kept before the second launch, which replaces the listener and its port.
    const quint16 first = gate.ecoute()->port();
    gate.lancerOAuth(QStringLiteral("api/auth/apple/start"));
    ASSERT_TRUE(gate.ecoute());
    EXPECT_NE(gate.ecoute()->port(), first);
    EXPECT_TRUE(gate.ecouteApple());
    EXPECT_FALSE(gate.ecouteGoogle());
    ASSERT_EQ(browser.opened.size(), 2);
    // Each address carries the port of its own listener, so a browser page left open from the
    // first try leads to a closed port.
    EXPECT_EQ(QUrlQuery(browser.opened[0]).queryItemValue("port"), QString::number(first));
    EXPECT_EQ(QUrlQuery(browser.opened[1]).queryItemValue("port"),
              QString::number(gate.ecoute()->port()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, first);
    EXPECT_FALSE(socket.waitForConnected(2000)) << "the first port is closed";

    // A session the server refuses is named after the provider chosen last.
    curl(redirect(
        *gate.ecoute(),
        QStringLiteral("state=%1&token=inconnu&email=x%40y.z").arg(gate.ecoute()->state())));
    // This redirect is well formed, so the gate goes on to the server with a token it does not
    // know. The message comes from that later refusal, and the wait covers the extra request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.message().isEmpty() && !gate.busy(); }, 10000));
    EXPECT_EQ(gate.message(), QStringLiteral("Apple a répondu, mais Korvu n'a pas pu ouvrir ta "
                                             "session. Réessaie."));
    EXPECT_FALSE(gate.ecouteEnCours());
}

TEST_F(AccountGatesTest, BrowserButtonsNeedTheBox) {
    AuthGate gate;
    // The box is not ticked, and the call itself refuses: neither a browser page nor a listener is
    // started.
    gate.lancerOAuth(QStringLiteral("api/auth/google/start"));
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(gate.ecoute(), nullptr);
}

TEST_F(AccountGatesTest, TheListenerStopsWhenTheGateGoes) {
    // Declared outside the block so that the port can still be tried after the gate is gone.
    quint16 port = 0;
    {
        AuthGate gate;
        gate.setCguAcceptee(true);
        gate.lancerOAuth(QStringLiteral("api/auth/google/start"));
        ASSERT_TRUE(gate.ecoute());
        port = gate.ecoute()->port();
        gate.disparaitre();
        // Checked inside the block, so it is disparaitre() that stopped the listener and not the
        // destructor.
        EXPECT_FALSE(gate.ecouteEnCours());
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(2000));
}

// ---------------------------------------------------------------------------------------------
// Terms gate

TEST_F(AccountGatesTest, ARefusedAcceptanceKeepsTheBoxTickedAndAnotherTryWorks) {
    account.addSession(QStringLiteral("jeton-ada"), QStringLiteral("ada@example.org"));
    // The value comes first and the service second. The token must match the session added above,
    // or the server would not know whose acceptance it receives.
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton-ada"), sessionService));
    account.requireTerms();
    PorteCgu porte;
    QSignalSpy accepted(&porte, &PorteCgu::accepte);
    porte.accepter();
    // Without the tick, accepter() returns without starting a request.
    EXPECT_FALSE(porte.busy()) << "disabled while the box is unticked";
    porte.setAcceptee(true);

    server.enqueue("POST", QStringLiteral("/api/cgu/accept"),
                   AccountStandin::errorReply(503, QStringLiteral("Maintenance")));
    porte.accepter();
    EXPECT_TRUE(porte.busy());
    porte.accepter(); // pressing twice sends once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !porte.busy(); }, 10000));
    // The server's word, "Maintenance", is not shown: this gate has one sentence of its own, where
    // the sign-in form repeats the server's text.
    EXPECT_EQ(porte.erreur(),
              QStringLiteral("Impossible d'enregistrer l'accord — vérifie ta connexion."));
    EXPECT_TRUE(porte.acceptee());
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(server.requests(QStringLiteral("/api/cgu/accept")).size(), 1);

    // No new tick is needed, since the failure left the box as it was.
    porte.accepter();
    ASSERT_TRUE(accepted.wait(10000));
    EXPECT_TRUE(account.hasAcceptedTerms(QStringLiteral("ada@example.org")));
}

TEST_F(AccountGatesTest, WithoutASessionTheAcceptanceFails) {
    // SetUp emptied the keychain, so there is no token to send with the acceptance.
    PorteCgu porte;
    QSignalSpy refused(&porte, &PorteCgu::refuse);
    porte.setAcceptee(true);
    porte.accepter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !porte.busy(); }, 10000));
    EXPECT_FALSE(porte.erreur().isEmpty());
    // Putting the terms off still works after an error, so a failing acceptance does not lock the
    // user in.
    porte.plusTard();
    EXPECT_EQ(refused.count(), 1);
}

// ---------------------------------------------------------------------------------------------
// The views, through a real window

namespace {

void screenshot(QmlTestWindow& window, const QString& name) {
    const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
    // Pictures are taken on request: without the variable the function returns before it waits or
    // writes anything.
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // A frame after the last change, so the picture shows it.
    QTest::qWait(300);
    // The name is the file's name, so two tests using the same one would overwrite each other's
    // picture.
    EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
}

// Types ASCII text into the item that has the focus.
void typeText(QQuickWindow* window, const QString& text) {
    // Each character is sent as one Latin-1 byte, which is why accented or wider text does not
    // belong here.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

bool tabTo(QQuickWindow* window, QQuickItem* target) {
    // Presses Tab as a user would, so an item left out of the focus chain fails the test. The
    // chain wraps round, so a target behind the current item is reached too. Thirty presses bound
    // the search, and a chain longer than that needs a higher limit.
    for (int i = 0; i < 30 && window->activeFocusItem() != target; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    return window->activeFocusItem() == target;
}

QQuickItem* find(QmlTestWindow& window, const char* name) {
    return QmlTestWindow::findItem(window.window()->contentItem(), QString::fromLatin1(name));
}

} // namespace

TEST_F(AccountGatesTest, TheGateIsFilledAndSentFromTheKeyboard) {
    QmlTestWindow window(1366, 768);
    QQuickItem* view =
        window.load("import Korvu.Account\nAuthGateView { width: 1366; height: 768 }");
    ASSERT_TRUE(view);
    // The view's own gate object: the test acts through keys and reads the result here, which
    // shows that the two are bound together.
    auto* gate = view->property("gate").value<AuthGate*>();
    ASSERT_TRUE(gate);
    // The signal is declared in QML and has no C++ member to point to, hence the form by name.
    QSignalSpy connected(view, SIGNAL(connecte()));
    screenshot(window, "gate-create");

    QQuickItem* submit = find(window, "boutonSoumettre");
    QQuickItem* google = find(window, "boutonGoogle");
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_FALSE(google->isEnabled()) << "the browser buttons wait for the box";

    ASSERT_TRUE(tabTo(window.window(), find(window, "caseCgu")));
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_TRUE(gate->cguAcceptee());
    EXPECT_TRUE(google->isEnabled());
    // A link of the sentence opens the site's page and leaves the box as it is.
    ASSERT_TRUE(tabTo(window.window(), find(window, "lien-korvu:conditions")));
    QTest::keyClick(window.window(), Qt::Key_Return);
    // One address so far, and it is the terms page: following the link starts no browser sign-in.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://korvu.app/conditions")));
    EXPECT_TRUE(gate->cguAcceptee());

    ASSERT_TRUE(tabTo(window.window(), find(window, "champEmail")));
    typeText(window.window(), QStringLiteral("ada@example.org"));
    ASSERT_TRUE(tabTo(window.window(), find(window, "champMotDePasse")));
    typeText(window.window(), QStringLiteral("court"));
    // Return does nothing while the form may not be sent.
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_FALSE(gate->busy());
    // The focus is still in the field, so this adds to what is there: "court-mais-non", 14
    // characters, enough to enable the button.
    typeText(window.window(), QStringLiteral("-mais-non"));
    EXPECT_TRUE(submit->isEnabled());

    // Sign-in mode, chosen by the arrows on the switch; a wrong password shows the server's text.
    ASSERT_TRUE(tabTo(window.window(), find(window, "segment0")));
    QTest::keyClick(window.window(), Qt::Key_Right);
    // The fields keep their text across the switch, so the form can be sent at once with the wrong
    // password.
    EXPECT_FALSE(gate->creer());
    ASSERT_TRUE(tabTo(window.window(), submit));
    QTest::keyClick(window.window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate->message().isEmpty(); }, 10000));
    EXPECT_TRUE(find(window, "messageErreur")->isVisible());
    screenshot(window, "gate-sign-in-error");

    // The right password, sent by Return in the field.
    ASSERT_TRUE(tabTo(window.window(), find(window, "champMotDePasse")));
    // Selects the old password so that typing replaces it. Without this the right one would be
    // added to the end of the wrong one.
    QTest::keyClick(window.window(), Qt::Key_A, Qt::ControlModifier);
    typeText(window.window(), QStringLiteral("motdepasse-1"));
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(connected.wait(10000));
    EXPECT_EQ(gate->motDePasse(), QString());
}

// In the settings' sheet, the close button pressed while the sign-in waits for the server ends
// the request: nothing is stored, whatever the server would have answered.
TEST_F(AccountGatesTest, TheSheetsCloseButtonEndsTheSignInUnderWay) {
    // The held answer and this flag are declared before the window, so they outlive the view and
    // the request it runs.
    bool released = false;
    StandinResponse held;
    held.headers = {{"Content-Type", "application/json"}};
    held.pieces = {{R"({"token":"jeton-tardif","user":{"email":"ada@example.org"}})", 0,
                    [&released] { return released; }}};
    server.enqueue("POST", "/api/auth/login", held);
    QmlTestWindow window(480, 720);
    QQuickItem* view = window.load(
        "import Korvu.Account\nAuthGateView { width: 480; height: 720; feuille: true }");
    ASSERT_TRUE(view);
    auto* gate = view->property("gate").value<AuthGate*>();
    ASSERT_TRUE(gate);
    QSignalSpy closed(view, SIGNAL(fermer()));
    gate->setCreer(false);
    // Filled through the object, as the typing is covered elsewhere; the keyboard is used just for
    // sending.
    fill(*gate, QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));
    ASSERT_TRUE(tabTo(window.window(), find(window, "champMotDePasse")));
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(gate->busy());
    // The server must hold the request before the button is pressed, or closing would have nothing
    // to end.
    ASSERT_TRUE(TestWait::until([&] { return !server.requests("/api/auth/login").isEmpty(); }));
    screenshot(window, "gate-sheet-waiting");
    QQuickItem* close = find(window, "fermerConnexion");
    ASSERT_TRUE(close && close->isVisible());
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(close));
    // The click is handled within mouseClick(), so the sheet's signal and the idle state can be
    // read without waiting.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(gate->busy());
    released = true;
    // Either the dropped connection or a request for the profile ends the wait, so a sign-in that
    // went on is caught without a time-out.
    ASSERT_TRUE(TestWait::until(
        [&] { return server.openConnections() == 0 || !server.requests("/api/me").isEmpty(); }));
    EXPECT_EQ(server.openConnections(), 0) << "the request goes on";
    EXPECT_TRUE(server.requests("/api/me").isEmpty());
    EXPECT_FALSE(KeychainStore::get(sessionService).has_value());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("accountEmail")));
}

TEST_F(AccountGatesTest, GoingOnWithoutAnAccountFromTheKeyboard) {
    QmlTestWindow window(1366, 768);
    QQuickItem* view =
        window.load("import Korvu.Account\nAuthGateView { width: 1366; height: 768 }");
    ASSERT_TRUE(view);
    QSignalSpy without(view, SIGNAL(sansCompte()));
    QQuickItem* button = find(window, "sansCompte");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Continuer sans compte"));
    ASSERT_TRUE(tabTo(window.window(), button));
    QTest::keyClick(window.window(), Qt::Key_Return);
    // One Return, one signal: the key must not reach both the button and the form around it.
    EXPECT_EQ(without.count(), 1);

    // In the settings' sheet there is no such way out.
    view->setProperty("feuille", true);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(AccountGatesTest, TheBrowserButtonShowsItsProgressMark) {
    QmlTestWindow window(1366, 768);
    QQuickItem* view =
        window.load("import Korvu.Account\nAuthGateView { width: 1366; height: 768 }");
    ASSERT_TRUE(view);
    auto* gate = view->property("gate").value<AuthGate*>();
    // The browser buttons stay off until the box is ticked, and a disabled button would not take
    // the focus.
    gate->setCguAcceptee(true);
    ASSERT_TRUE(tabTo(window.window(), find(window, "boutonApple")));
    QTest::keyClick(window.window(), Qt::Key_Space);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(gate->ecouteApple());
    // Both buttons have a mark of the same name, so each is searched for inside its own button.
    // Only the provider chosen may show it.
    EXPECT_TRUE(QmlTestWindow::findItem(find(window, "boutonApple"), "enCours")->isVisible());
    EXPECT_FALSE(QmlTestWindow::findItem(find(window, "boutonGoogle"), "enCours")->isVisible());
    screenshot(window, "gate-browser-waiting");
}

TEST_F(AccountGatesTest, TheTermsGateFromTheKeyboard) {
    account.addSession(QStringLiteral("jeton-ada"), QStringLiteral("ada@example.org"));
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton-ada"), sessionService));
    QmlTestWindow window(1366, 768);
    // The view is placed inside a plain rectangle and therefore needs an objectName to be found.
    QQuickItem* view = window.load(
        "import QtQuick\nimport Korvu.Controls\nimport Korvu.Account\nRectangle { width: 1366; "
        "height: 768; color: Theme.panel\n PorteCguView { objectName: \"porte\"; width: 420; "
        "anchors.centerIn: parent } }");
    ASSERT_TRUE(view);
    QQuickItem* porteView = find(window, "porte");
    auto* porte = porteView->property("porte").value<PorteCgu*>();
    // The signals belong to the inner view, not to the rectangle that load() returned.
    QSignalSpy accepted(porteView, SIGNAL(accepte()));
    QSignalSpy later(porteView, SIGNAL(refuse()));
    QQuickItem* accept = find(window, "boutonAccepter");
    EXPECT_FALSE(accept->isEnabled());
    // Putting the terms off does not depend on the box.
    EXPECT_TRUE(find(window, "plusTard")->isEnabled());
    screenshot(window, "terms-gate");

    ASSERT_TRUE(tabTo(window.window(), find(window, "caseCgu")));
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_TRUE(porte->acceptee());
    server.enqueue("POST", QStringLiteral("/api/cgu/accept"),
                   AccountStandin::errorReply(500, QStringLiteral("Panne")));
    ASSERT_TRUE(tabTo(window.window(), accept));
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !porte->erreur().isEmpty(); }, 10000));
    EXPECT_TRUE(find(window, "erreurCgu")->isVisible());
    EXPECT_TRUE(porte->acceptee());
    screenshot(window, "terms-gate-error");

    ASSERT_TRUE(tabTo(window.window(), find(window, "plusTard")));
    QTest::keyClick(window.window(), Qt::Key_Return);
    // The view only reports the choice and stays in place, so the test can go on to accept in the
    // same window.
    EXPECT_EQ(later.count(), 1);
    ASSERT_TRUE(tabTo(window.window(), accept));
    QTest::keyClick(window.window(), Qt::Key_Space);
    ASSERT_TRUE(accepted.wait(10000));
}

struct GaugeCase {
    const char* name;
    // Given as it reaches the gauge, and may lie outside 0 to 1; the text and the fill are
    // expected within bounds.
    double p;
    QString text;
    double fill; // the fill's share of the bar
};

void PrintTo(const GaugeCase& c, std::ostream* os) {
    *os << c.name;
}

class Gauge : public testing::TestWithParam<GaugeCase> {};

TEST_P(Gauge, ShowsThePercentageAndTheFill) {
    const GaugeCase& c = GetParam();
    QmlTestWindow window(400, 120);
    // The value's marker stands in the text twice, and a single arg() fills both, so the two
    // gauges show the same p.
    QQuickItem* root = window.load(
        QStringLiteral("import QtQuick\nimport Korvu.Controls\nimport Korvu.Updates\nRectangle { "
                       "width: 400; height: 120; color: Theme.panel\n Column { x: 20; y: 20; "
                       "spacing: 24\n JaugeMaj { objectName: \"avecTitre\"; width: 300; titre: "
                       "true; p: %1 }\n JaugeMaj { objectName: \"sansTitre\"; width: 180; p: %1 } "
                       "} }")
            .arg(c.p)
            .toUtf8());
    ASSERT_TRUE(root);
    for (const char* name : {"avecTitre", "sansTitre"}) {
        QQuickItem* gauge = find(window, name);
        EXPECT_EQ(gauge->property("texte").toString(), c.text) << name;
        QQuickItem* fill = QmlTestWindow::findVisibleItem(gauge, "remplissage");
        ASSERT_TRUE(fill);
        // Measured from the bar as laid out, so the check holds for both widths, with and without
        // a title.
        const double bar = fill->parentItem()->width();
        // The fill is never expected under 6 pixels: at 0 the bar's share is 0 and max gives 6,
        // while 0.42 of a bar 100 wide gives 42. The wait leaves it time to settle, to within half
        // a pixel.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return qAbs(fill->width() - std::max(6.0, bar * c.fill)) < 0.5; }, 5000))
            << name << " fill " << fill->width();
    }
    screenshot(window, QStringLiteral("gauge-%1").arg(c.name));
}

// Values past the ends are held to them: 1.5 reads "100 %" with a full bar, and -0.3 reads "0 %"
// with the least fill. 0.99 must read "99 %", so the bar does not claim to be done early.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gauge,
    testing::Values(GaugeCase{"zero", 0, QStringLiteral("0 %"), 0},
                    GaugeCase{"fortyTwo", 0.42, QStringLiteral("42 %"), 0.42},
                    GaugeCase{"ninetyNine", 0.99, QStringLiteral("99 %"), 0.99},
                    GaugeCase{"full", 1, QStringLiteral("100 %"), 1},
                    GaugeCase{"over", 1.5, QStringLiteral("100 %"), 1},
                    GaugeCase{"negative", -0.3, QStringLiteral("0 %"), 0}),
    [](const testing::TestParamInfo<GaugeCase>& info) { return info.param.name; });

#include "AccountGatesTest.moc"
