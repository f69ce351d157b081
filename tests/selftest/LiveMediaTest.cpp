// The live group's media sections, run in this process on a real project of the throwaway
// home's store, against the stand-in model server and the real speech synthesizer and media
// programs; their lines are read back from standard output.

#include "LiveMediaLines.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "models/OllamaClient.h"
#include "selftest/LiveGroup.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using testing::ElementsAreArray;

const QString testModel = QStringLiteral("gemma4:12b");

// Every line the sections print when every check passes, in order.
const QStringList allPassing = liveMediaLines(true);

// What standard output receives while it lives, kept in a file of `folder`.
class StdoutCapture {
public:
    explicit StdoutCapture(const QString& folder)
        : m_path(QDir(folder).filePath("stdout.txt")) {
        std::fflush(stdout);
        std::FILE* file = std::fopen(QFile::encodeName(m_path).constData(), "w");
        if (!file) return;
        m_saved = dup(STDOUT_FILENO);
        dup2(fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() { restore(); }

    QStringList lines() {
        restore();
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList split = QString::fromUtf8(file.readAll()).split('\n');
        if (!split.isEmpty() && split.last().isEmpty()) split.removeLast();
        return split;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QString m_path;
    int m_saved = -1;
};

// How long a WAV clip the model was sent lasts (16 kHz mono 16-bit after a 44-byte header).
double clipSeconds(const QString& base64) {
    return double(QByteArray::fromBase64(base64.toLatin1()).size() - 44) / 32000.0;
}

// One model server for the program: the process's model client takes its address once.
class ModelServer : public testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<StandinServer>();
        models = std::make_unique<ModelStandin>(*server);
        ASSERT_TRUE(server->listen());
        qputenv("OLLAMA_HOST", server->hostAndPort().toUtf8());
        models->addModel(testModel, {"completion", "vision", "audio"});
        models->addModel("phi3:mini", {"completion"});
        models->addModel("phi3-vision:4b", {"completion", "vision"});
        models->addModel("mistral-texte-perso:7b", {"completion"});
        models->addModel("llama3:8b", {"completion"});
    }
    void TearDown() override {
        models.reset();
        server.reset();
    }

    static inline std::unique_ptr<StandinServer> server;
    static inline std::unique_ptr<ModelStandin> models;
};

[[maybe_unused]] testing::Environment* const modelServer =
    testing::AddGlobalTestEnvironment(new ModelServer);

class LiveMediaTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OllamaClient::shared().baseURL().port(), server->port());
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(temporary.isValid());
        // The run's own temporary folder, to see what the sections leave there.
        savedTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        savedPath = qgetenv("PATH");
        server->clearRequests();

        const Project project = *pm.createProject("__autotest_live__", QString(), testModel);
        group.projectId = project.id;
        group.testModel = testModel;
        group.installedModels = {testModel, "llama3:8b", "phi3:mini"};
    }

    void TearDown() override {
        qputenv("TMPDIR", savedTemporary);
        qputenv("PATH", savedPath);
        if (const auto project = pm.project(group.projectId))
            EXPECT_FALSE(pm.deleteProject(*project));
    }

    // The sections with no speech synthesizer on the PATH.
    void withoutSynthesizer() {
        ASSERT_TRUE(emptyBin.isValid());
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
    }

    QStringList runSections() {
        StdoutCapture capture(outside.path());
        QCoro::waitFor(SelfTest::liveMedia(group));
        return capture.lines();
    }

    QStringList workspaceEntries() const {
        return QDir(pm.workspaceURL(group.projectId))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList leftInTemporary() const {
        return QDir(temporary.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    StandinServer* server = ModelServer::server.get();
    ModelStandin* models = ModelServer::models.get();
    ProjectManager& pm = ProjectManager::shared();
    SelfTest::LiveGroup group;
    QTemporaryDir outside;
    QTemporaryDir temporary;
    QTemporaryDir emptyBin;
    QByteArray savedTemporary;
    QByteArray savedPath;
};

// Real speech from espeak-ng, cut by ffmpeg; the stand-in's answers play the listening model.
TEST_F(LiveMediaTest, EveryCheckPassesAndNothingIsLeft) {
    models->queueChat(ModelStandin::onceReply("Le projet commence bien."));
    models->queueChat(ModelStandin::onceReply("Le budget est valide maintenant."));
    models->queueChat(ModelStandin::onceReply("Le rendez-vous est confirme pour mardi 9 heures."));

    EXPECT_THAT(runSections(), ElementsAreArray(allPassing));

    // The clips the model heard: the first 8 seconds, then from the twelfth second to the end
    // of a sound whose two sentences are 12 seconds apart, then the whole second sentence.
    const QList<StandinRequest> chats = server->requests("/api/chat");
    ASSERT_EQ(chats.size(), 3);
    QList<double> lengths;
    for (const StandinRequest& chat : chats) {
        EXPECT_EQ(chat.json().value("model").toString(), testModel);
        const QJsonArray clips =
            chat.json().value("messages").toArray().first().toObject().value("images").toArray();
        ASSERT_EQ(clips.size(), 1);
        lengths.append(clipSeconds(clips.first().toString()));
    }
    EXPECT_NEAR(lengths[0], 8, 0.1);
    EXPECT_GT(lengths[1], 1);
    EXPECT_LT(lengths[1], 4);
    EXPECT_GT(lengths[2], 1);

    // The export, its folder, the copies and the saved conversation are gone; the fixtures too.
    EXPECT_THAT(workspaceEntries(), testing::IsEmpty());
    EXPECT_FALSE(pm.conversation(group.projectId, "chat_export").has_value());
    EXPECT_THAT(leftInTemporary(), testing::IsEmpty());
}

TEST_F(LiveMediaTest, WithoutSynthesizerTheSoundChecksAreSkipped) {
    withoutSynthesizer();

    QStringList expected = allPassing.mid(0, 15);
    expected << "  skip chronologie audio : synthese indisponible"
             << "  ok   le modele-oreille detecte est gemma4:12b"
             << "  skip procuration : synthese vocale indisponible";
    EXPECT_THAT(runSections(), ElementsAreArray(expected));
    EXPECT_THAT(server->requests("/api/chat"), testing::IsEmpty());
    EXPECT_THAT(leftInTemporary(), testing::IsEmpty());
}

// A file of the dropped name already there: both copies get the next free names, the file
// itself is kept as it was.
TEST_F(LiveMediaTest, DroppedFileNeverOverwritesAWorkspaceFile) {
    withoutSynthesizer();
    const QString existing = QDir(pm.workspaceURL(group.projectId)).filePath("clip test.mp4");
    QDir().mkpath(QFileInfo(existing).path());
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("deja la");
    }

    const QStringList printed = runSections();

    ASSERT_GE(printed.size(), 11);
    EXPECT_EQ(printed[8], "  FAIL le fichier depose garde son nom \u2014 clip test_2.mp4");
    EXPECT_EQ(printed[9],
              "  FAIL une collision est renommee, jamais ecrasee \u2014 clip test_3.mp4");
    EXPECT_EQ(printed[10], "  ok   le contenu copie est intact");
    EXPECT_THAT(workspaceEntries(), ElementsAreArray({QString("clip test.mp4")}));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "deja la");
}

// Which model is looked at for images, and what the server says about it.
struct VisionCase {
    const char* name;
    QString testModel;
    QStringList installed;
    QStringList lines; // the vision lines; the export's first check follows them
};

void PrintTo(const VisionCase& c, std::ostream* out) {
    *out << c.name;
}

class LiveMediaVisionTest : public LiveMediaTest, public testing::WithParamInterface<VisionCase> {};

TEST_P(LiveMediaVisionTest, ReportsWhatTheServerSays) {
    const VisionCase& c = GetParam();
    // Only the first lines matter here: without speech the run stays short.
    withoutSynthesizer();
    group.testModel = c.testModel;
    group.installedModels = c.installed;

    const QStringList printed = runSections();

    QStringList expected = c.lines;
    expected << "  ok   l'export a un titre";
    EXPECT_THAT(printed.mid(0, expected.size()), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveMediaVisionTest,
    testing::Values(VisionCase{"TextOnlyTestModel",
                               "phi3:mini",
                               {"gemma4:12b", "phi3:mini"},
                               {"  FAIL phi3:mini est reconnu comme lisant les images",
                                "  ok   phi3:mini est reconnu comme texte-seul"}},
                    VisionCase{"TestModelTheServerDoesNotKnow",
                               "absent:1b",
                               {"absent:1b"},
                               {"  FAIL absent:1b est reconnu comme lisant les images"}},
                    VisionCase{"Phi3ThatReadsImages",
                               "gemma4:12b",
                               {"gemma4:12b", "phi3-vision:4b", "phi3:mini"},
                               {"  ok   gemma4:12b est reconnu comme lisant les images",
                                "  FAIL phi3-vision:4b est reconnu comme texte-seul"}},
                    VisionCase{"PersonalTextModel",
                               "gemma4:12b",
                               {"gemma4:12b", "mistral-texte-perso:7b"},
                               {"  ok   gemma4:12b est reconnu comme lisant les images",
                                "  ok   mistral-texte-perso:7b est reconnu comme texte-seul"}},
                    VisionCase{"NoTextOnlyModelInstalled",
                               "gemma4:12b",
                               {"gemma4:12b", "llama3:8b"},
                               {"  ok   gemma4:12b est reconnu comme lisant les images"}}),
    [](const testing::TestParamInfo<VisionCase>& info) { return info.param.name; });

// What the listening model answers for slice A, slice B and the second sentence, and the lines
// from the slice length check on.
struct ListeningCase {
    const char* name;
    QList<StandinResponse> replies;
    QStringList tail;
};

void PrintTo(const ListeningCase& c, std::ostream* out) {
    *out << c.name;
}

class LiveMediaListeningTest : public LiveMediaTest,
                               public testing::WithParamInterface<ListeningCase> {};

// Real speech each time, as on the main path.
TEST_P(LiveMediaListeningTest, JudgesWhatWasHeard) {
    const ListeningCase& c = GetParam();
    for (const StandinResponse& reply : c.replies)
        models->queueChat(reply);

    const QStringList printed = runSections();

    ASSERT_GE(printed.size(), 15);
    EXPECT_THAT(printed.mid(15), ElementsAreArray(c.tail));
    EXPECT_EQ(server->requests("/api/chat").size(), c.replies.size());
    EXPECT_THAT(leftInTemporary(), testing::IsEmpty());
}

const QString longHearing = "Le projet COMMENCE bien, puis le budget. " + QString(100, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveMediaListeningTest,
    testing::Values(
        ListeningCase{"WrongWordsHeard",
                      {ModelStandin::onceReply(longHearing), ModelStandin::onceReply("Silence."),
                       ModelStandin::onceReply("Rendez-vous mardi a dix heures.")},
                      {"  ok   la tranche extraite a la duree demandee",
                       "  FAIL la tranche 0-8s ne contient que la premiere phrase \u2014 " +
                           longHearing.left(120),
                       "  FAIL la tranche 12-20s ne contient que la seconde phrase \u2014 Silence.",
                       "  ok   le modele-oreille detecte est gemma4:12b",
                       "  ok   la procuration renvoie un compte-rendu",
                       "  ok   c'est bien le 12b qui a ecoute",
                       "  FAIL le compte-rendu contient les mots reellement prononces \u2014 "
                       "Rendez-vous mardi a dix heures."}},
        // Nothing heard for the first slice ends the slicing without a line; nothing heard for
        // the sentence fails the three listening checks.
        ListeningCase{
            "NothingHeard",
            {ModelStandin::errorReply(500, "panne"), ModelStandin::errorReply(500, "panne")},
            {"  ok   la tranche extraite a la duree demandee",
             "  ok   le modele-oreille detecte est gemma4:12b",
             "  FAIL la procuration renvoie un compte-rendu",
             "  FAIL c'est bien le 12b qui a ecoute \u2014 nil",
             "  FAIL le compte-rendu contient les mots reellement prononces \u2014 nil"}}),
    [](const testing::TestParamInfo<ListeningCase>& info) { return info.param.name; });

} // namespace
