#include "models/ModelTestSupport.h"

#include <QJsonArray>
#include <QSettings>

namespace {

// Names repeat when a model was asked again, so comparing this list with an expected one checks
// the order of the requests and the caching at once.
QStringList showOrder(const StandinServer& server) {
    QStringList names;
    for (const StandinRequest& request : server.requests("/api/show"))
        names.append(request.json().value("model").toString());
    return names;
}

struct HostCase {
    const char* name;
    const char* variable; // nullptr: unset
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// HostCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalAddressTest : public ::testing::TestWithParam<HostCase> {
protected:
    // The variable belongs to the whole process and would otherwise reach the tests that run
    // later.
    void TearDown() override { qunsetenv("OLLAMA_HOST"); }
};

TEST_P(LocalAddressTest, FollowsTheHostVariable) {
    // The unset branch also clears a value inherited from the shell, so the result does not depend
    // on the machine.
    if (GetParam().variable)
        qputenv("OLLAMA_HOST", GetParam().variable);
    else
        qunsetenv("OLLAMA_HOST");
    EXPECT_EQ(OllamaClient::localBaseURL().toString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAddressTest,
    ::testing::Values(HostCase{"Unset", nullptr, "http://127.0.0.1:11434/"},
                      HostCase{"Empty", "", "http://127.0.0.1:11434/"},
                      HostCase{"HostAndPort", "127.0.0.1:5000", "http://127.0.0.1:5000/"},
                      HostCase{"HostOnly", "localhost", "http://localhost:11434/"},
                      HostCase{"PortOnly", ":7000", "http://127.0.0.1:7000/"},
                      HostCase{"AnyAddress", "0.0.0.0", "http://127.0.0.1:11434/"},
                      HostCase{"AnyAddressWithPort", "0.0.0.0:8000", "http://127.0.0.1:8000/"},
                      HostCase{"HttpScheme", "http://box.lan:8080", "http://box.lan:8080/"},
                      HostCase{"HttpsSchemeDefaultPort", "https://box.lan", "https://box.lan:443/"},
                      HostCase{"Path", "http://box.lan:1/ollama", "http://box.lan:1/ollama/"},
                      HostCase{"BracketedV6", "[::1]:9000", "http://[::1]:9000/"},
                      HostCase{"Spaces", "  127.0.0.1:5001 ", "http://127.0.0.1:5001/"},
                      HostCase{"InvalidHost", ",", "http://127.0.0.1:11434/"},
                      HostCase{"InvalidHostWithPort", "a b:5002", "http://127.0.0.1:11434/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The model and the two secrets are the input, the fields from `url` on are the expected route.
// For a secret, std::nullopt means there is none, which differs from an empty string.
struct RouteCase {
    const char* name;
    QString model;
    std::optional<QString> token;
    std::optional<QString> key;
    QString url;
    bool remote;
    QString wireModel;
    bool viaServer;
    std::optional<QString> bearer;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteTest : public ::testing::TestWithParam<RouteCase> {
protected:
    // The two ports differ, so the resulting address tells which base the route was built from.
    void SetUp() override {
        QSettings().setValue("korvuServerURL", "https://127.0.0.1:4443");
        qputenv("OLLAMA_HOST", "127.0.0.1:5555");
    }
    void TearDown() override {
        QSettings().remove("korvuServerURL");
        qunsetenv("OLLAMA_HOST");
    }
};

TEST_P(RouteTest, ChoosesTheRoute) {
    const RouteCase& c = GetParam();
    const OllamaClient::Route route = OllamaClient::chatEndpoint(c.model, c.token, c.key);
    EXPECT_EQ(route.url.toString(), c.url);
    EXPECT_EQ(route.remote, c.remote);
    EXPECT_EQ(route.wireModel, c.wireModel);
    EXPECT_EQ(route.viaServer, c.viaServer);
    EXPECT_EQ(route.bearer, c.bearer);
}

// `relay` and `local` repeat the bases set in RouteTest::SetUp and must change together with them;
// `cloud` is the default root, used while KORVU_OLLAMA_CLOUD_URL is unset.
const QString relay = "https://127.0.0.1:4443/api/cloud/chat";
const QString cloud = "https://ollama.com/api/chat";
const QString local = "http://127.0.0.1:5555/api/chat";

// A cloud name goes to the relay if there is a token, else to the cloud if there is a key, else to
// the local server. Only the direct cloud route shortens the name, and by one final ":cloud" at
// most: "x:cloud:cloud" is sent as "x:cloud", while "gemma4:31b-cloud" stays whole. An empty token
// still selects the relay, with an empty bearer.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteTest,
    ::testing::Values(RouteCase{"LocalModelWithToken", "gemma4:12b", "tok", std::nullopt, local,
                                false, "gemma4:12b", false, std::nullopt},
                      RouteCase{"TokenWinsOverKey", "glm-5.3-flash:cloud", "tok", "key", relay,
                                true, "glm-5.3-flash:cloud", true, "tok"},
                      RouteCase{"KeyOnly", "glm-5.3-flash:cloud", std::nullopt, "key", cloud, true,
                                "glm-5.3-flash", false, "key"},
                      RouteCase{"NeitherSecret", "glm-5.3-flash:cloud", std::nullopt, std::nullopt,
                                local, false, "glm-5.3-flash:cloud", false, std::nullopt},
                      RouteCase{"DashCloudKeepsItsName", "gemma4:31b-cloud", std::nullopt, "key",
                                cloud, true, "gemma4:31b-cloud", false, "key"},
                      RouteCase{"OnlyAFinalSuffixIsRemoved", "x:cloud:cloud", std::nullopt, "key",
                                cloud, true, "x:cloud", false, "key"},
                      RouteCase{"EmptySecretStillCounts", "glm-5.3:cloud", "", std::nullopt, relay,
                                true, "glm-5.3:cloud", true, ""},
                      RouteCase{"CloudTestIsCaseSensitive", "Model-CLOUD", "tok", "key", local,
                                false, "Model-CLOUD", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A request reads from the keychain only the secrets its route can use: each read is a round
// trip to the Secret Service, at every request of a turn.
TEST(RouteTest, ReadsOnlyTheSecretsTheRouteUses) {
    struct Case {
        const char* name;
        QString model;
        std::optional<QString> token;
        std::optional<QString> key;
        // The services expected to be read, in this order. The token comes first, and the key is
        // read only when there is no token.
        QStringList reads;
    };
    const QString account = "com.korvu.account";
    const QString cloudKey = "com.korvu.ollama-cloud";
    const QList<Case> cases{
        {"a local model", "gemma4:12b", "tok", "key", {}},
        {"a cloud model with a token", "glm-5.3:cloud", "tok", "key", {account}},
        {"a cloud model with a key", "glm-5.3:cloud", std::nullopt, "key", {account, cloudKey}},
        {"a cloud model with neither",
         "gemma4:31b-cloud",
         std::nullopt,
         std::nullopt,
         {account, cloudKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList reads;
        // Takes the place of the keychain and notes each service before answering. A read of an
        // unknown service gives nothing but still lands in `reads`, so the comparison below fails.
        const auto secret = [&](const QString& service) -> std::optional<QString> {
            reads.append(service);
            return service == account ? c.token : service == cloudKey ? c.key : std::nullopt;
        };
        // Looking the secrets up lazily must lead to the same route as passing both values
        // directly.
        EXPECT_TRUE(OllamaClient::chatEndpoint(c.model, secret) ==
                    OllamaClient::chatEndpoint(c.model, c.token, c.key));
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(RouteTest, RelayFollowsAnAccountBaseWithAPath) {
    // This is a plain TEST, so the SetUp and TearDown of the RouteTest fixture do not run, and the
    // setting has to be made and removed here. The base path "/relais" must be kept in front of
    // the API path, not replaced by it.
    QSettings().setValue("korvuServerURL", "https://localhost:4443/relais");
    const auto route = OllamaClient::chatEndpoint("glm-5.3:cloud", "tok", std::nullopt);
    QSettings().remove("korvuServerURL");
    EXPECT_EQ(route.url.toString(), "https://localhost:4443/relais/api/cloud/chat");
}

TEST(RouteTest, CloudRootOverrideMustBeHttps) {
    // The cloud route carries the key as its bearer, so an override in plain http is ignored and
    // the default root is used.
    qputenv("KORVU_OLLAMA_CLOUD_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(OllamaClient::cloudBaseURL().toString(), "https://ollama.com/");
    qputenv("KORVU_OLLAMA_CLOUD_URL", "https://127.0.0.1:9/");
    EXPECT_EQ(OllamaClient::cloudBaseURL().toString(), "https://127.0.0.1:9/");
    qunsetenv("KORVU_OLLAMA_CLOUD_URL");
}

TEST(SuffixCloudTest, AppendsAndDropsDuplicates) {
    // Duplicates are dropped after the suffix is added and the first one keeps its place. Below,
    // "a" turns into "a:cloud", which makes the third entry a duplicate, while "a-cloud" already
    // counts as a cloud name and is left as it is.
    EXPECT_EQ(OllamaClient::suffixCloud({"qwen:7b", "glm-5.3:cloud", "qwen:7b"}),
              QStringList({"qwen:7b:cloud", "glm-5.3:cloud"}));
    EXPECT_EQ(OllamaClient::suffixCloud({"a-cloud", "a", "a:cloud"}),
              QStringList({"a-cloud", "a:cloud"}));
    EXPECT_EQ(OllamaClient::suffixCloud({}), QStringList());
}

using StatusTest = LocalModelServerTest;

TEST_F(StatusTest, KeepsLocalChatModelsSorted) {
    models.addModel("b:1");
    models.addModel("a:1", {"completion", "vision"});
    models.addModel("emb:1", {"embedding"});
    models.addRetiredModel("old:1");
    models.addModel("nocaps:1");
    // A complete reply that lists no capabilities is a known fact, so the model is left out of the
    // chat models.
    models.setShowReply("nocaps:1", StandinResponse::json(200, {{"details", QJsonObject()}}));
    models.addModel("flaky:1");
    // A broken reply says nothing about the model. It stays in the list, and its facts remain
    // unknown.
    models.setShowReply("flaky:1", StandinResponse::cutLines({}));

    EXPECT_TRUE(QCoro::waitFor(client->checkStatus()));

    EXPECT_TRUE(client->isOnline());
    EXPECT_EQ(client->models(), QStringList({"a:1", "b:1", "flaky:1"}));
    // The models are asked in the order they were added, so the sorting seen above applies to the
    // published list only.
    EXPECT_EQ(showOrder(server),
              QStringList({"b:1", "a:1", "emb:1", "old:1", "nocaps:1", "flaky:1"}));
    // first() must not be called on an empty list, so the test stops here if a request is missing.
    ASSERT_FALSE(server.requests("/api/show").isEmpty());
    ASSERT_FALSE(server.requests("/api/tags").isEmpty());
    const StandinRequest show = server.requests("/api/show").first();
    EXPECT_EQ(show.method, "POST");
    EXPECT_EQ(show.header("Content-Type"), "application/json");
    EXPECT_EQ(server.requests("/api/tags").first().method, "GET");

    // Known facts are not asked again; the model whose show failed is.
    server.clearRequests();
    EXPECT_TRUE(QCoro::waitFor(client->checkStatus()));
    EXPECT_EQ(showOrder(server), QStringList({"flaky:1"}));
}

TEST_F(StatusTest, FailuresOfTheTagsRoute) {
    models.addModel("a:1");
    // Fills the list first, so that a list which is kept can be told from one which is emptied.
    ASSERT_TRUE(QCoro::waitFor(client->checkStatus()));

    models.setTagsReply(StandinResponse::text(500, "oops"));
    EXPECT_FALSE(QCoro::waitFor(client->checkStatus()));
    EXPECT_FALSE(client->isOnline());
    EXPECT_EQ(client->models(), QStringList({"a:1"})); // the last list stays

    // The only entry has no name. Unlike the 500 above, this reply empties the list.
    models.setTagsReply(
        StandinResponse::json(200, {{"models", QJsonArray{QJsonObject{{"size", 1}}}}}));
    EXPECT_FALSE(QCoro::waitFor(client->checkStatus()));
    EXPECT_EQ(client->models(), QStringList());

    // Fills the list again before the server closes; it is already empty at this point, and the
    // last check would otherwise prove nothing.
    models.clearTagsReply();
    ASSERT_TRUE(QCoro::waitFor(client->checkStatus()));
    server.close();
    EXPECT_FALSE(QCoro::waitFor(client->checkStatus()));
    EXPECT_FALSE(client->isOnline());
    EXPECT_EQ(client->models(), QStringList());
}

// Being online depends on the reply, not on the number of models in it.
TEST_F(StatusTest, EmptyListIsOnline) {
    EXPECT_TRUE(QCoro::waitFor(client->checkStatus()));
    EXPECT_TRUE(client->isOnline());
    EXPECT_TRUE(client->models().isEmpty());
}

using ModelFactsTest = LocalModelServerTest;

TEST_F(ModelFactsTest, CapabilitiesAndVisionAreCached) {
    models.addModel("eye:1", {"completion", "vision"});
    models.addModel("blind:1", {"completion"});

    EXPECT_EQ(QCoro::waitFor(client->capabilities("eye:1")),
              (QSet<QString>{"completion", "vision"}));
    // Vision is read from the capabilities cached just above. For a model the server does not know
    // the answer is std::nullopt, which is not the same as false.
    EXPECT_EQ(QCoro::waitFor(client->supportsVision("eye:1")), true);
    EXPECT_EQ(QCoro::waitFor(client->supportsVision("blind:1")), false);
    EXPECT_EQ(QCoro::waitFor(client->supportsVision("missing:1")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(client->capabilities("missing:1")), std::nullopt);
    // One request per model: an error reply is cached like the others.
    EXPECT_EQ(showOrder(server), QStringList({"eye:1", "blind:1", "missing:1"}));
}

TEST_F(ModelFactsTest, ContextLengthIsCachedOnceKnown) {
    models.addModel("long:1", {"completion"}, 131072);
    models.addModel("short:1", {"completion"});
    // None of these values counts as a length: zero, a number written as a string and a fraction.
    models.setShowReply(
        "odd:1",
        StandinResponse::json(200, {{"model_info", QJsonObject{{"a.context_length", 0},
                                                               {"b.context_length", "4096"},
                                                               {"c.context_length", 2.5}}}}));

    EXPECT_EQ(QCoro::waitFor(client->contextLength("long:1")), 131072);
    EXPECT_EQ(QCoro::waitFor(client->contextLength("long:1")), 131072);
    // An unknown length is not remembered, so "short:1" shows up twice in the requests below,
    // while "long:1" was also asked twice and shows up once.
    EXPECT_EQ(QCoro::waitFor(client->contextLength("short:1")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(client->contextLength("short:1")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(client->contextLength("odd:1")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(client->contextLength("missing:1")), std::nullopt);
    EXPECT_EQ(showOrder(server),
              QStringList({"long:1", "short:1", "short:1", "odd:1", "missing:1"}));
}

// A turn asks for the capabilities, then the context length: the show reply read for the first
// gives the second, without a request of its own. A reply without a length leaves it to a
// request of its own, and the length asked first fills no capabilities.
TEST_F(ModelFactsTest, TheShowReplyOfTheCapabilitiesGivesTheContextLength) {
    models.addModel("m:1", {"completion"}, 8192);
    models.addModel("short:1", {"completion"});
    models.addModel("first:1", {"completion"}, 4096);
    EXPECT_TRUE(QCoro::waitFor(client->capabilities("m:1")));
    EXPECT_EQ(QCoro::waitFor(client->contextLength("m:1")), 8192);
    EXPECT_TRUE(QCoro::waitFor(client->capabilities("m:1")));
    EXPECT_TRUE(QCoro::waitFor(client->capabilities("short:1")));
    EXPECT_EQ(QCoro::waitFor(client->contextLength("short:1")), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(client->contextLength("first:1")), 4096);
    EXPECT_TRUE(QCoro::waitFor(client->capabilities("first:1")));
    // Three questions about "m:1" cost one request. The other two models cost two each.
    EXPECT_EQ(showOrder(server), QStringList({"m:1", "short:1", "short:1", "first:1", "first:1"}));
}

TEST_F(ModelFactsTest, FirstAudioModelAsksLocalGemmaFirst) {
    for (const char* name : {"gemma4:12b", "glm-5.3:cloud", "qwen:7b"}) {
        models.addModel(name);
        models.setShowReply(name, StandinResponse::cutLines({})); // facts stay unknown
    }
    EXPECT_EQ(QCoro::waitFor(client->firstAudioModel()), std::nullopt);
    // mid(3) skips the first three requests and leaves the order of the search. Plain sorting
    // would put the glm model before qwen; it comes last because cloud models are asked after
    // local ones.
    EXPECT_EQ(showOrder(server).mid(3), QStringList({"gemma4:12b", "qwen:7b", "glm-5.3:cloud"}));
}

TEST_F(ModelFactsTest, FirstAudioModelFindsTheListener) {
    models.addModel("Gemma-small:1", {"completion"});
    models.addModel("a-cloud:1", {"completion", "audio"});
    models.addModel("zeta:1", {"completion", "audio"});
    // "a-cloud:1" also lists audio and sorts earlier, but it is asked after the local models.
    // "Gemma-small:1" has no audio and is passed over.
    EXPECT_EQ(QCoro::waitFor(client->firstAudioModel()), "zeta:1");
}

} // namespace
