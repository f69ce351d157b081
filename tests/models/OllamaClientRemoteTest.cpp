#include "fixtures/TestCertificate.h"
#include "models/ModelTestSupport.h"
#include "store/KeychainStore.h"

#include <QJsonArray>
#include <QSettings>

namespace {

using S = ModelStandin;

// Service names of the two keychain items: the session token and the personal key. Storing or
// omitting an item is how a test picks the route.
const QString accountService = "com.korvu.account";
const QString keyService = "com.korvu.ollama-cloud";

// The local server, the account server's relay and the Ollama cloud, each a stand-in; the
// two remote ones speak HTTPS with the test certificate.
class RemoteRoutesTest : public LocalModelServerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestCertificate::shared().isValid());
        TestCertificate::trustInProcess();
        LocalModelServerTest::SetUp();
        ASSERT_TRUE(account.listenTls(TestCertificate::shared()));
        ASSERT_TRUE(cloud.listenTls(TestCertificate::shared()));
        account.route("POST", "/api/cloud/chat",
                      [this](const StandinRequest& r) { return relayed.chatReply(r); });
        QSettings().setValue("korvuServerURL", account.baseUrl().toString());
        QSettings().setValue("korvuDeviceId", "APPAREIL-1");
        qputenv("KORVU_OLLAMA_CLOUD_URL", cloud.baseUrl().toString().toUtf8());
    }
    // A leftover secret would change the route of the next test: with a stale session token,
    // PersonalKeyGoesToTheCloudOnly would go through the relay instead.
    void TearDown() override {
        KeychainStore::deleteItem(accountService);
        KeychainStore::deleteItem(keyService);
        QSettings().remove("korvuServerURL");
        QSettings().remove("korvuDeviceId");
        qunsetenv("KORVU_OLLAMA_CLOUD_URL");
        LocalModelServerTest::TearDown();
    }

    // Members are built in declaration order, so each server must stay above the ModelStandin that
    // takes it as an argument.
    StandinServer account;
    ModelStandin relayed{account}; // only its chat replies serve the relay path
    StandinServer cloud;
    ModelStandin cloudModels{cloud};
};

// With both secrets stored, the session wins for chats and the personal key stays unused. The
// relay gets the model name with its ":cloud" suffix.
TEST_F(RemoteRoutesTest, RelayCarriesTheSessionAndTheDevice) {
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    relayed.queueChat(S::stream({S::tokenLine("relaye"), S::doneLine("stop", 1, 2)}));

    const StreamResult result =
        drain(client->chatStream("glm-5.3-flash:cloud", {OllamaMessage("user", "x")}, 4096, 0.5));

    EXPECT_EQ(result.chunks, (QList{StreamChunk::token("relaye"),
                                    StreamChunk::done(StreamStats{QString("stop"), 1, 2})}));
    // Must be an ASSERT: first() on an empty list is invalid, so the test has to stop here if no
    // request arrived.
    ASSERT_EQ(account.requests("/api/cloud/chat").size(), 1);
    const StandinRequest request = account.requests("/api/cloud/chat").first();
    EXPECT_EQ(request.header("Authorization"), "Bearer jeton-de-session");
    EXPECT_EQ(request.header("X-Korvu-Device"), "APPAREIL-1");
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("model"), "glm-5.3-flash:cloud");
    EXPECT_FALSE(body.contains("keep_alive"));
    EXPECT_FALSE(body.contains("think"));
    // The requested 4096 is raised to 16000 for a cloud stream. It acts as a floor, since the next
    // test asks for 20000 and gets 20000.
    EXPECT_EQ(body.value("options").toObject().value("num_predict"), 16000);
    EXPECT_TRUE(cloud.requests().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RemoteRoutesTest, PersonalKeyGoesToTheCloudOnly) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    cloudModels.queueChat(S::stream({S::tokenLine("nuage"), S::doneLine("stop", 1, 1)}));

    const StreamResult result = drain(client->chatStream("glm-5.3-flash:cloud", {}, 20000, 0.5));

    // value(0) yields a default chunk when the stream gave none, so a failed stream shows as a
    // mismatch rather than an invalid access.
    EXPECT_EQ(result.chunks.value(0), StreamChunk::token("nuage"));
    ASSERT_EQ(cloud.requests("/api/chat").size(), 1);
    const StandinRequest request = cloud.requests("/api/chat").first();
    EXPECT_EQ(request.header("Authorization"), "Bearer cle-perso");
    EXPECT_FALSE(request.hasHeader("X-Korvu-Device"));
    // The direct route drops the ":cloud" suffix that the relay keeps.
    EXPECT_EQ(request.json().value("model"), "glm-5.3-flash");
    EXPECT_EQ(request.json().value("options").toObject().value("num_predict"), 20000);
    EXPECT_TRUE(account.requests().isEmpty());
}

// Each stream is drained before the next starts, so the second can reuse the idle connection.
// Equal connection values show that no new one was opened, and the key is still sent with both
// requests.
TEST_F(RemoteRoutesTest, ConsecutiveCloudStreamsShareOneEncryptedConnection) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    for (int i = 0; i < 2; ++i)
        cloudModels.queueChat(S::stream({S::tokenLine("nuage"), S::doneLine("stop", 1, 1)}));
    for (int i = 0; i < 2; ++i) {
        const StreamResult result = drain(client->chatStream("glm-5.3-flash:cloud", {}, 10, 0.5));
        EXPECT_EQ(result.chunks.value(0), StreamChunk::token("nuage"));
    }
    const QList<StandinRequest> requests = cloud.requests("/api/chat");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    for (const StandinRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), "Bearer cle-perso");
}

// Both secrets are present on purpose, so their absence from the requests comes from the choice of
// a local model and not from an empty keychain.
TEST_F(RemoteRoutesTest, LocalModelsNeverCarrySecrets) {
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));

    drain(client->chatStream("gemma4:12b", {}, 10, 0.5));
    QCoro::waitFor(client->chatOnce("gemma4:12b", "p", {}, 10));
    QCoro::waitFor(client->checkStatus());
    QCoro::waitFor(client->contextLength("gemma4:12b"));

    // One streamed and one single chat make two. The loop below also covers the requests made by
    // checkStatus and contextLength, and this count keeps it from passing on an empty list.
    ASSERT_EQ(server.requests("/api/chat").size(), 2);
    for (const StandinRequest& request : server.requests()) {
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.path.toStdString();
        EXPECT_FALSE(request.hasHeader("X-Korvu-Device")) << request.path.toStdString();
        EXPECT_FALSE(request.body.contains("jeton") || request.body.contains("cle-perso"));
    }
    EXPECT_TRUE(account.requests().isEmpty());
    EXPECT_TRUE(cloud.requests().isEmpty());
}

TEST_F(RemoteRoutesTest, SecretsDoNotFollowARedirectToAnotherServer) {
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    // Uses the same trusted certificate as the other servers, so a TLS failure cannot be what
    // keeps requests away from it.
    StandinServer elsewhere;
    ASSERT_TRUE(elsewhere.listenTls(TestCertificate::shared()));
    // Status 307 asks the client to repeat the same method and body at the new address, so
    // following it would resend the whole chat.
    StandinResponse away = StandinResponse::text(307, "");
    away.headers.append({"Location", elsewhere.baseUrl().resolved(QUrl("api/chat")).toEncoded()});
    account.route("POST", "/api/cloud/chat", away);
    account.route("GET", "/api/cloud/models", away);

    const StreamResult result = drain(client->chatStream("glm-5.3:cloud", {}, 10, 0.5));
    const QStringList catalog = QCoro::waitFor(client->cloudCatalog());
    const auto once = QCoro::waitFor(client->chatOnce("glm-5.3:cloud", "p", {}, 10));

    EXPECT_TRUE(result.chunks.isEmpty());
    EXPECT_TRUE(result.ollamaError || result.httpError);
    EXPECT_TRUE(catalog.isEmpty());
    EXPECT_EQ(once, std::nullopt);
    // One request for each of the three calls: the stream, the catalog and the single chat. None
    // is retried after the redirect.
    EXPECT_EQ(account.requests().size(), 3);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// The reply is trimmed, " Resume. " becoming "Resume.". Unlike a stream, a single chat keeps its
// small limit of 500, and comparing the whole options object rules out any extra option.
TEST_F(RemoteRoutesTest, OneShotThroughTheRelay) {
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    relayed.queueChat(S::onceReply(" Resume. "));

    EXPECT_EQ(QCoro::waitFor(client->chatOnce("glm-5.3:cloud", "Resume", {}, 500)), "Resume.");
    ASSERT_EQ(account.requests("/api/cloud/chat").size(), 1);
    const StandinRequest request = account.requests("/api/cloud/chat").first();
    EXPECT_EQ(request.header("Authorization"), "Bearer jeton-de-session");
    EXPECT_EQ(request.header("X-Korvu-Device"), "APPAREIL-1");
    EXPECT_EQ(request.json().value("options").toObject(),
              (QJsonObject{{"num_predict", 500}, {"temperature", 0.2}}));
}

struct RemoteErrorCase {
    const char* name;
    StandinResponse reply;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RemoteErrorCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RemoteErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the existing fixture, so each case gets fresh servers and its own SetUp
// and TearDown.
class RemoteErrorTest : public RemoteRoutesTest,
                        public ::testing::WithParamInterface<RemoteErrorCase> {};

TEST_P(RemoteErrorTest, IsWordedForTheUser) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    cloudModels.queueChat(GetParam().reply);
    const StreamResult result = drain(client->chatStream("glm-5.3:cloud", {}, 10, 0.5));
    // Guards the dereference on the next line when the stream ended without this error.
    ASSERT_TRUE(result.ollamaError);
    EXPECT_EQ(result.ollamaError->description(), GetParam().expected);
}

// Statuses 401, 404 and 429 have fixed wording that ignores the server's text. Other statuses
// quote it, as with "surcharge" for 503; an empty body falls back to the status, which is why
// "HTTP 500" appears twice. The final lambda turns each name into a test name suffix, so names
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteErrorTest,
    ::testing::Values(
        RemoteErrorCase{"Unauthorized", S::errorReply(401, "unauthorized"),
                        "Korvu Cloud refuse l'acces : ta session ou ta cle personnelle n'est plus "
                        "valide. Ouvre Reglages > Compte pour te reconnecter."},
        RemoteErrorCase{"NotFound", S::errorReply(404, "model not found"),
                        "Korvu Cloud ne propose pas ce modele. Choisis un modele propose dans la "
                        "barre de saisie."},
        RemoteErrorCase{"TooMany", StandinResponse::text(429, ""),
                        "Korvu Cloud limite le rythme de requetes (429). Attends une minute et "
                        "relance."},
        RemoteErrorCase{"EmptyServerError", StandinResponse::text(500, ""),
                        "Korvu Cloud a repondu une erreur (HTTP 500) : HTTP 500"},
        RemoteErrorCase{"ServerText", S::errorReply(503, "surcharge"),
                        "Korvu Cloud a repondu une erreur (HTTP 503) : surcharge"}),
    [](const auto& info) { return std::string(info.param.name); });

using CloudCatalogTest = RemoteRoutesTest;

// Names outside the family are dropped and a missing ":cloud" is added, but not doubled on
// "glm-5.3:cloud". The order is by name and not by tier: "GLM-5.3-X:cloud" precedes the flash
// model because uppercase sorts first.
TEST_F(CloudCatalogTest, PersonalKeyListsTheOfferedFamily) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    for (const char* name : {"glm-5.3-flash", "glm-5.3:cloud", "qwen3-coder:cloud", "GLM-5.3-X"})
        cloudModels.addModel(name);

    EXPECT_EQ(QCoro::waitFor(client->cloudCatalog()),
              QStringList({"GLM-5.3-X:cloud", "glm-5.3-flash:cloud", "glm-5.3:cloud"}));
    ASSERT_EQ(cloud.requests("/api/tags").size(), 1);
    const StandinRequest request = cloud.requests("/api/tags").first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), "Bearer cle-perso");
    EXPECT_TRUE(account.requests().isEmpty());
}

// A successful answer that filters down to nothing is final: the account route is not tried even
// though a session token is stored.
TEST_F(CloudCatalogTest, EmptyFamilyIsStillTheAnswer) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    cloudModels.addModel("qwen3-coder:cloud");
    EXPECT_EQ(QCoro::waitFor(client->cloudCatalog()), QStringList());
    EXPECT_TRUE(account.requests().isEmpty());
}

// A refused key moves the catalog on to the account. That list is not limited to the family, so
// "qwen3-coder" stays; its duplicate is removed, the suffix added and the result sorted, turning
// three names into two.
TEST_F(CloudCatalogTest, FallsBackToTheAccountRoute) {
    ASSERT_TRUE(KeychainStore::set("cle-perso", keyService));
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    cloudModels.setTagsReply(S::errorReply(401, "bad key"));
    account.route("GET", "/api/cloud/models",
                  StandinResponse::json(200, {{"models", QJsonArray{"qwen3-coder", "glm-5.3:cloud",
                                                                    "qwen3-coder"}}}));

    EXPECT_EQ(QCoro::waitFor(client->cloudCatalog()),
              QStringList({"glm-5.3:cloud", "qwen3-coder:cloud"}));
    ASSERT_EQ(account.requests("/api/cloud/models").size(), 1);
    const StandinRequest request = account.requests("/api/cloud/models").first();
    EXPECT_EQ(request.header("Authorization"), "Bearer jeton-de-session");
}

TEST_F(CloudCatalogTest, FailuresGiveAnEmptyList) {
    EXPECT_EQ(QCoro::waitFor(client->cloudCatalog()), QStringList()); // no secret: no request
    EXPECT_TRUE(account.requests().isEmpty() && cloud.requests().isEmpty());

    ASSERT_TRUE(KeychainStore::set("jeton-de-session", accountService));
    // Four ways to fail: an entry that is not a string, which discards the valid "a" as well; a
    // missing "models" key; a body that is not JSON; and an error status despite a well-formed
    // body.
    const StandinResponse replies[] = {
        StandinResponse::json(200, {{"models", QJsonArray{"a", 3}}}),
        StandinResponse::json(200, {{"noms", QJsonArray{"a"}}}),
        StandinResponse::text(200, "pas du json"),
        StandinResponse::json(500, {{"models", QJsonArray{"a"}}}),
    };
    for (const StandinResponse& reply : replies) {
        account.enqueue("GET", "/api/cloud/models", reply);
        EXPECT_EQ(QCoro::waitFor(client->cloudCatalog()), QStringList());
    }
    // Four calls, four requests: a bad answer is not retried.
    EXPECT_EQ(account.requests("/api/cloud/models").size(), 4);
}

} // namespace
