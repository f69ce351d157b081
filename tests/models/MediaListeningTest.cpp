/*
 * Checks that a sound clip given to MediaReader::listenByProxy reaches a model that can hear it,
 * and that the answer comes back with that model's name. The fixture starts a local server, points
 * OLLAMA_HOST at it and only then touches the process-wide client. Each case registers its models,
 * queues at most one chat reply, makes the call and looks at the chat requests the server
 * recorded.
 */
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compared character for character with the message sent, so a change of wording in the reader has
// to be repeated here.
const QString listeningPrompt = QStringLiteral(
    "Ecoute cet audio et rends un compte-rendu FIDELE et concis :\n"
    "- s'il y a des paroles, transcris-les mot a mot ;\n"
    "- sinon decris la musique ou les sons (genre, tempo, instruments, ambiance, evolution).\n"
    "Ne commente pas, ne suppose rien au-dela de ce que tu entends.");

// The local model server is the stand-in; the client follows OLLAMA_HOST.
class MediaListeningTest : public testing::Test {
protected:
    // The order matters: the server listens before its address is read, and the variable is set
    // before the first call to shared(). A second case in the same process would find the client
    // still on the first server's port and is skipped.
    void SetUp() override {
        // A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        // The process-wide client takes the server's address once; CTest gives every case its
        // own process.
        if (OllamaClient::shared().baseURL().port() != server.port())
            GTEST_SKIP() << "run each case in its own process (as CTest does)";
    }

    // A spoken sentence, read back as the 16 kHz clip a model would hear.
    static QString speechClip() {
        // Static, so the folder outlives this call and is removed when the process ends.
        static QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("parole.wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), path,
                      QStringLiteral("Bonjour tout le monde")});
        // Also false when espeak-ng cannot be started. EXPECT is used because ASSERT does not
        // compile in a function that returns a value.
        EXPECT_TRUE(espeak.waitForFinished(30000));
        const auto clip = QCoro::waitFor(MediaReader::audioWavPayload(QUrl::fromLocalFile(path)));
        EXPECT_TRUE(clip.has_value());
        return clip ? clip->base64 : QString();
    }

    // Declared before `models`, which holds on to it: members are built in this order and
    // destroyed in reverse.
    StandinServer server;
    ModelStandin models{server};
};

} // namespace

TEST_F(MediaListeningTest, AudioModelTranscribesTheClip) {
    // Both models hear and the second one registered is expected, so simply taking the first would
    // fail.
    models.addModel(QStringLiteral("qwen:7b"),
                    {QStringLiteral("completion"), QStringLiteral("audio")});
    models.addModel(QStringLiteral("gemma4:12b"),
                    {QStringLiteral("completion"), QStringLiteral("audio")});
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Bonjour tout le monde.")));
    const QString clip = speechClip();

    const auto listening = QCoro::waitFor(MediaReader::listenByProxy(clip));

    ASSERT_TRUE(listening.has_value());
    EXPECT_EQ(listening->text, QStringLiteral("Bonjour tout le monde."));
    EXPECT_EQ(listening->via, QStringLiteral("gemma4:12b"));
    const QList<StandinRequest> chats = server.requests(QStringLiteral("/api/chat"));
    // Exactly one request: asking the other model too, or asking twice, would show here.
    ASSERT_EQ(chats.size(), 1);
    const QJsonObject body = chats.first().json();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("gemma4:12b"));
    const QJsonObject message = body.value("messages").toArray().first().toObject();
    EXPECT_EQ(message.value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(message.value("content").toString(), listeningPrompt);
    // The clip travels unchanged, as base64 text, in the field named for images.
    EXPECT_EQ(message.value("images").toArray(), QJsonArray{clip});
    // A missing option reads as 0, so it fails as well.
    EXPECT_EQ(body.value("options").toObject().value("num_predict").toInt(), 400);
}

// Each case runs in its own process, so the client's caches start empty.
struct SilentCase {
    // Also the suffix of the test's name, so letters and digits only.
    const char* name;
    QStringList capabilities;
    std::optional<StandinResponse> reply; // absent: no chat request is expected
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base.
class MediaListeningFailureTest : public MediaListeningTest,
                                  public testing::WithParamInterface<SilentCase> {};

TEST_P(MediaListeningFailureTest, GivesNothing) {
    const SilentCase& c = GetParam();
    models.addModel(QStringLiteral("gemma4:12b"), c.capabilities);
    if (c.reply) models.queueChat(*c.reply);
    // A short literal replaces the spoken clip, so these cases do not need espeak-ng.
    EXPECT_FALSE(QCoro::waitFor(MediaReader::listenByProxy(QStringLiteral("UklGRg=="))));
    // Tells the two kinds of silence apart: a model was asked and gave nothing usable, or none was
    // asked.
    EXPECT_EQ(server.requests(QStringLiteral("/api/chat")).size(), c.reply ? 1 : 0);
}

// An answer made only of blanks counts as no answer, just like an HTTP error.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaListeningFailureTest,
    testing::Values(SilentCase{"NoModelHears",
                               {QStringLiteral("completion"), QStringLiteral("vision")},
                               std::nullopt},
                    SilentCase{"ModelFails",
                               {QStringLiteral("completion"), QStringLiteral("audio")},
                               ModelStandin::errorReply(500, QStringLiteral("panne"))},
                    SilentCase{"ModelSaysNothing",
                               {QStringLiteral("completion"), QStringLiteral("audio")},
                               ModelStandin::onceReply(QStringLiteral("  \n"))}),
    [](const testing::TestParamInfo<SilentCase>& info) { return info.param.name; });
