#include "backends/github/Connecteurs.h"

#include "backends/github/GitHubStandin.h"

#include <QCoroTask>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

using Attente = Connecteurs::Attente;
using Kind = Connecteurs::Attente::Kind;

// Text that is not a JSON object gives an empty object and no failure here, so a typing mistake in
// a case shows up as missing fields.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// One device code reply and the interval its decoding must give. The name becomes part of the
// test's name, so it has to be unique and hold only letters, digits or underscores.
struct CodeCase {
    const char* name;
    const char* reply;
    std::optional<qint64> interval; // absent: no code
};

// gtest finds this through the argument's namespace, so it must stay beside CodeCase. Without it a
// failure would print the struct as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceCodes : public testing::TestWithParam<CodeCase> {};

// The outcome is compared whole, kind and text together, so the French messages in the cases are
// part of what is checked.
struct PollCase {
    const char* name;
    const char* reply;
    Attente outcome;
};

void PrintTo(const PollCase& c, std::ostream* os) {
    *os << c.name;
}

class PollReplies : public testing::TestWithParam<PollCase> {};

class ConnecteursTest : public testing::Test {
protected:
    void SetUp() override { QSettings().setValue("githubClientID", "Iv1.client"); }

    // Runs an event loop until the coroutine ends, which lets network replies arrive while the
    // test waits.
    std::variant<Connecteurs::DeviceCode, QString> begin() {
        return QCoro::waitFor(Connecteurs::beginConnect());
    }

    // A device code gives an empty string, so comparing with an expected message also fails when
    // the request succeeded unexpectedly.
    QString failure() {
        const auto result = begin();
        return std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString();
    }

    // gtest builds a new fixture for each test, so routes, queued answers and recorded requests do
    // not carry over.
    GitHubStandin github;
};

} // namespace

TEST_P(DeviceCodes, NeedCodesAndAWebPage) {
    const auto code = Connecteurs::decoderCodeAppareil(object(GetParam().reply));
    // Fatal on purpose: past this line and the return below, both optionals hold a value and can
    // be dereferenced. The decoded codes and page are the same in each successful case; only the
    // interval varies.
    ASSERT_EQ(code.has_value(), GetParam().interval.has_value());
    if (!code) return;
    EXPECT_EQ(code->deviceCode, "d");
    EXPECT_EQ(code->userCode, "u");
    EXPECT_EQ(code->verifyURL, QUrl("https://github.com/login/device"));
    EXPECT_EQ(code->interval, *GetParam().interval);
}

// A missing or fractional interval falls back to 5 seconds: 2.5 is neither rounded nor a reason to
// refuse the code. A missing or unusable page or user code refuses the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Connecteurs, DeviceCodes,
    testing::Values(
        CodeCase{
            "Complete",
            R"({"device_code":"d","user_code":"u","verification_uri":"https://github.com/login/device","interval":7})",
            7},
        CodeCase{
            "NoInterval",
            R"({"device_code":"d","user_code":"u","verification_uri":"https://github.com/login/device"})",
            5},
        CodeCase{
            "IntervalNotWhole",
            R"({"device_code":"d","user_code":"u","verification_uri":"https://github.com/login/device","interval":2.5})",
            5},
        CodeCase{"NoPage", R"({"device_code":"d","user_code":"u"})", std::nullopt},
        CodeCase{"PageNotAnAddress",
                 R"({"device_code":"d","user_code":"u","verification_uri":"pas une adresse"})",
                 std::nullopt},
        // The page is opened by the desktop: nothing but a web address.
        CodeCase{"PageIsAFile",
                 R"({"device_code":"d","user_code":"u","verification_uri":"file:///etc/passwd"})",
                 std::nullopt},
        CodeCase{
            "UserCodeNotText",
            R"({"device_code":"d","user_code":5,"verification_uri":"https://github.com/login/device"})",
            std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PollReplies, DecideWhatComesNext) {
    EXPECT_EQ(Connecteurs::decoderPoll(object(GetParam().reply)), GetParam().outcome);
}

// The error field is read first, so a reply with both an error and a token is still "wait". An
// empty token counts as a token, and the interval sent with slow_down does not appear in the
// outcome. An error without a case of its own is named in the text, as with access_denied.
INSTANTIATE_TEST_SUITE_P(
    Connecteurs, PollReplies,
    testing::Values(
        PollCase{"Pending", R"({"error":"authorization_pending"})", {Kind::patienter, ""}},
        PollCase{"SlowDown", R"({"error":"slow_down","interval":10})", {Kind::ralentir, ""}},
        PollCase{"Expired",
                 R"({"error":"expired_token"})",
                 {Kind::echec, "Le code a expire — relance la connexion."}},
        PollCase{"Denied",
                 R"({"error":"access_denied"})",
                 {Kind::echec, "Refus de GitHub : access_denied."}},
        PollCase{
            "Token", R"({"access_token":"gho_x","token_type":"bearer"})", {Kind::jeton, "gho_x"}},
        PollCase{"EmptyToken", R"({"access_token":""})", {Kind::jeton, ""}},
        PollCase{"ErrorWinsOverToken",
                 R"({"error":"authorization_pending","access_token":"t"})",
                 {Kind::patienter, ""}},
        PollCase{"ErrorNotText", R"({"error":4})", {Kind::echec, "Reponse de GitHub inattendue."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnecteursTest, TheClientIdentifierComesTrimmedFromTheSettings) {
    QSettings().setValue("githubClientID", "  Iv1.abc \n");
    EXPECT_EQ(Connecteurs::githubClientID(), "Iv1.abc");
    // Blank or absent: the built-in identifier, which is empty.
    QSettings().setValue("githubClientID", " \n\t");
    // Spaces, a line feed and a tab trim down to nothing, which then counts the same as a removed
    // setting.
    EXPECT_EQ(Connecteurs::githubClientID(), "");
    QSettings().remove("githubClientID");
    EXPECT_EQ(Connecteurs::githubClientID(), "");
}

TEST_F(ConnecteursTest, WithoutIdentifierNothingIsSent) {
    QSettings().remove("githubClientID");
    EXPECT_EQ(failure(), "L'application OAuth GitHub de Korvu n'est pas configuree. Cree-la sur " +
                             github.server.hostAndPort() +
                             "/settings/developers (coche « Enable Device Flow »), puis colle son "
                             "identifiant client dans Reglages > Connecteurs.");
    // No recorded request proves that the identifier is checked before anything goes out.
    EXPECT_TRUE(github.server.requests().isEmpty());
}

TEST_F(ConnecteursTest, TheDeviceCodeRequestIsAForm) {
    github.server.route("POST", "/login/device/code",
                        StandinResponse::json(200, GitHubStandin::code("dev", 3)));
    const auto result = begin();
    ASSERT_TRUE(std::holds_alternative<Connecteurs::DeviceCode>(result));
    EXPECT_EQ(std::get<Connecteurs::DeviceCode>(result).deviceCode, "dev");
    EXPECT_EQ(std::get<Connecteurs::DeviceCode>(result).interval, 3);

    const StandinRequest request = github.server.requests("/login/device/code").first();
    // Compared as raw bytes, which fixes the field order and the encoding: a space becomes %20,
    // not a plus sign, and the colon of read:org becomes %3A.
    EXPECT_EQ(request.body, "client_id=Iv1.client&scope=repo%20read%3Aorg%20read%3Auser%20gist%"
                            "20notifications%20workflow");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
}

// Each call to failure() sends one request and uses up one queued answer, so each answer is queued
// just before its call. With a description the brackets hold "code — description".
TEST_F(ConnecteursTest, ARefusalIsExplained) {
    github.server.enqueue("POST", "/login/device/code",
                          StandinResponse::json(400, {{"error", "incorrect_client_credentials"},
                                                      {"error_description", "Client inconnu"}}));
    EXPECT_EQ(failure(),
              "GitHub refuse la demande (incorrect_client_credentials — Client inconnu). "
              "Verifie l'« Identifiant client GitHub » dans Reglages > Connecteurs, ou "
              "vide le champ pour revenir a l'application de Korvu.");
    // A description that is not text is dropped together with its dash, leaving "(e)".
    github.server.enqueue("POST", "/login/device/code",
                          StandinResponse::json(400, {{"error", "e"}, {"error_description", 3}}));
    EXPECT_EQ(failure(), "GitHub refuse la demande (e). Verifie l'« Identifiant client GitHub » "
                         "dans Reglages > Connecteurs, ou vide le champ pour revenir a "
                         "l'application de Korvu.");
}

// The HTML body holds no error code to quote, so the message falls back to the HTTP status.
TEST_F(ConnecteursTest, AnErrorStatusWithoutCodeIsNamed) {
    github.server.route("POST", "/login/device/code",
                        StandinResponse::text(404, "<html>Not Found</html>", "text/html"));
    EXPECT_EQ(failure(), "GitHub a repondu HTTP 404 au lieu du code d'appareil. Verifie "
                         "l'« Identifiant client GitHub » dans Reglages > Connecteurs (ou vide le "
                         "champ pour revenir a celui de Korvu).");
}

// The reply is readable JSON with status 200 but lacks verification_uri, so decoding gives no code
// and the connection message is used.
TEST_F(ConnecteursTest, AnAnswerWithoutCodeAsksToCheckTheConnection) {
    github.server.route("POST", "/login/device/code",
                        StandinResponse::json(200, {{"device_code", "d"}, {"user_code", "u"}}));
    EXPECT_EQ(failure(), "GitHub n'a pas repondu au code d'appareil. Verifie ta connexion internet "
                         "puis reessaie.");
}

TEST_F(ConnecteursTest, AnUnreachableGitHubGivesTheClientsDescription) {
    github.server.close();
    EXPECT_FALSE(failure().isEmpty());
    const Attente outcome =
        QCoro::waitFor(Connecteurs::poll(Connecteurs::DeviceCode{"d", "u", QUrl("https://x/"), 5}));
    // An incident, not an echec: the sign-in flow keeps polling after an incident, while an echec
    // ends it.
    EXPECT_EQ(outcome.kind, Kind::incident);
    EXPECT_TRUE(outcome.text.startsWith("Impossible de joindre 127.0.0.1 : "))
        << outcome.text.toStdString();
}

TEST_F(ConnecteursTest, APollSendsTheDeviceCodeAndReadsTheAnswer) {
    // The two answers are used in order, one for each poll below: first a token, then an HTML page
    // with status 200, which counts as an incident.
    github.server.enqueue("POST", "/login/oauth/access_token",
                          StandinResponse::json(200, {{"access_token", "gho_x"}}));
    github.server.enqueue("POST", "/login/oauth/access_token",
                          StandinResponse::text(200, "<html>portail</html>", "text/html"));
    // The space in the device code is there to show the encoding: it arrives as dev%201. The page
    // and interval do not travel with the poll.
    const Connecteurs::DeviceCode code{"dev 1", "u", QUrl("https://x/"), 5};
    EXPECT_EQ(QCoro::waitFor(Connecteurs::poll(code)), (Attente{Kind::jeton, "gho_x"}));
    EXPECT_EQ(QCoro::waitFor(Connecteurs::poll(code)),
              (Attente{Kind::incident,
                       "GitHub a repondu quelque chose d'inattendu (proxy ou portail captif ?)."}));
    EXPECT_EQ(github.server.requests("/login/oauth/access_token").first().body,
              "client_id=Iv1.client&device_code=dev%201&grant_type=urn%3Aietf%3Aparams%3Aoauth%"
              "3Agrant-type%3Adevice_code");
}

TEST_F(ConnecteursTest, TheLoginIsLookedUpWithTheToken) {
    github.server.enqueue("GET", "/user", StandinResponse::json(200, {{"login", "octo"}}));
    github.server.enqueue("GET", "/user",
                          StandinResponse::json(401, {{"message", "Bad credentials"}}));
    EXPECT_EQ(QCoro::waitFor(Connecteurs::loginGitHub("gho_x")), QStringLiteral("octo"));
    // A refused token gives no login at all rather than an error text.
    EXPECT_EQ(QCoro::waitFor(Connecteurs::loginGitHub("gho_x")), std::nullopt);
    const StandinRequest request = github.server.requests("/user").first();
    EXPECT_EQ(request.header("Authorization"), "Bearer gho_x");
    EXPECT_EQ(request.header("Accept"), "application/json");
}
