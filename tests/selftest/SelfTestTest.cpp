// "--selftest" on the real program: its lines, its totals and exit status, and that a run
// leaves the user's data, temporary folder and keyring as they were.

#include "app/KorvuProgram.h"
#include "core/AppPaths.h"
#include "fixtures/StandinServer.h"
#include "selftest/WorkspaceMail.h"
#include "store/KeychainStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

QStringList lines(const QString& out) {
    QStringList split = out.split('\n');
    if (!split.isEmpty() && split.last().isEmpty()) split.removeLast();
    return split;
}

struct Group {
    QString header;
    QStringList checks;
};

// The output cut into its groups: a header follows each blank line.
QList<Group> groupsOf(const QStringList& printed) {
    QList<Group> groups;
    for (qsizetype i = 1; i < printed.size(); ++i) {
        if (printed[i - 1].isEmpty() && !printed[i].startsWith(' ') &&
            !printed[i].endsWith(QLatin1String(" verifications passees.")))
            groups.append({printed[i], {}});
        else if (!groups.isEmpty() && printed[i].startsWith(' '))
            groups.last().checks.append(printed[i]);
    }
    return groups;
}

// Every file under `root` with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest = "dir";
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        files.insert(QDir(root).relativeFilePath(path), digest);
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The run's own temporary folder, to see what it leaves there.
QProcessEnvironment
withTemporaryFolder(const QTemporaryDir& folder,
                    QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) {
    base.insert("TMPDIR", folder.path());
    return base;
}

// The npm registry on loopback for every run of these tests: "three" has a release, every other
// name is unknown.
class NpmRegistryStandIn : public testing::Environment {
public:
    void SetUp() override {
        m_server = std::make_unique<StandinServer>();
        ASSERT_TRUE(m_server->listen());
        m_server->route("GET", "/three/latest",
                        StandinResponse::json(200, {{"name", "three"},
                                                    {"version", "0.170.0"},
                                                    {"module", "./build/three.module.js"}}));
        qputenv("KORVU_NPM_REGISTRY_URL", m_server->baseUrl().toString().toUtf8());
    }
    void TearDown() override {
        qunsetenv("KORVU_NPM_REGISTRY_URL");
        m_server.reset();
    }

private:
    std::unique_ptr<StandinServer> m_server;
};

[[maybe_unused]] testing::Environment* const npmRegistry =
    testing::AddGlobalTestEnvironment(new NpmRegistryStandIn);

// What the checks cannot try in this environment, each said on its own skip line.
const QStringList sanctionedSkips{
    // The stand-in registry's release is not looked up on the public CDN.
    "  skip l'URL fournie n'est verifiee qu'avec le registre npm public",
    // Korvu does not ship this skill.
    "  skip competence dossier-savoir absente (Korvu ne la fournit pas)",
};

// The processes whose command line names `text`.
QStringList processesNaming(const QString& text) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        if (line.contains(text)) found.append(pid + ": " + line);
    }
    return found;
}

const QStringList groupHeaders{
    "Analyse des appels d'outils",
    "Routage cloud (compte puis cle BYOK)",
    "Workspace et outils",
    "Connecteurs (code d'appareil, reponses MCP distantes, mcp.json url)",
};

} // namespace

TEST(SelfTestTest, EveryCheckPassesAndTheRunEndsWithItsTotals) {
    const KorvuRun run = runKorvu({"--selftest"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_GE(printed.size(), 4);
    // The banner, then exactly one blank line before the first header.
    EXPECT_EQ(printed[0], "Korvu \u2014 auto-test");
    EXPECT_EQ(printed[1], "");
    EXPECT_EQ(printed[2], groupHeaders[0]);

    const QList<Group> groups = groupsOf(printed);
    ASSERT_EQ(groups.size(), groupHeaders.size()) << run.out.toStdString();
    // The number of checks each group prints when all pass (the connector guards are silent).
    const QList<int> sizes{29, 40, 82, 6};
    int total = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].header, groupHeaders[i]);
        QStringList checks;
        for (const QString& line : groups[i].checks) {
            if (line.startsWith("  skip "))
                EXPECT_TRUE(sanctionedSkips.contains(line)) << line.toStdString();
            else
                checks.append(line);
        }
        EXPECT_EQ(checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : checks)
            EXPECT_TRUE(line.startsWith("  ok   ")) << line.toStdString();
        total += sizes[i];
    }
    EXPECT_EQ(printed.last(), QString("%1/%1 verifications passees.").arg(total));
    EXPECT_EQ(printed[printed.size() - 2], "");
}

TEST(SelfTestTest, ChecksCarryTheirOwnLabels) {
    const QStringList printed = lines(runKorvu({"--selftest"}).out);
    for (const char* label : {
             "  ok   JSON dans un bloc ```json",
             "  ok   contenu brut copie tel quel, accolades et guillemets compris",
             "  ok   un antislash de fin de ligne ne se retrouve pas dans le fichier",
             "  ok   compte prioritaire sur la cle BYOK",
             "  ok   choixCloud : les modeles cloud tiers du daemon n'apparaissent jamais",
             "  ok   suppression d'un secret du Trousseau",
             "  ok   le code d'appareil GitHub se lit",
             "  ok   mcp.json accepte les serveurs distants url + auth",
             "  ok   le serveur github integre n'apparait qu'avec un jeton",
             "  ok   le registre npm repond",
             "  ok   residu de marqueur « \\> » retire",
             "  ok   la charte est chiffree, pas vague",
             "  ok   flash escalade vers le grand modele de sa famille",
             "  ok   le prompt porte la memoire (ou la consigne de premiere rencontre)",
             "  ok   sujet accentué encodé en base64 décodé",
             "  ok   serveurs IMAP déduits de l'adresse",
             "  ok   tableaux et entiers natifs sont convertis",
             "  ok   le bac a sable refuse d'ecrire hors du workspace",
             "  ok   l'invocation sandbox cible le workspace du projet",
             "  ok   historique restaure le fichier",
             "  ok   le fichier est revenu a l'ancienne version",
             "  ok   une page HTML se convertit en PDF via le moteur de rendu",
             "  ok   une app construite passe devant tout",
             "  ok   l'appel question se decode avec options et recommandation",
         })
        EXPECT_TRUE(printed.contains(QString::fromUtf8(label))) << label;
}

TEST(SelfTestTest, ASecondRunPrintsTheSameLines) {
    const KorvuRun first = runKorvu({"--selftest"});
    const KorvuRun second = runKorvu({"--selftest"});
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.exitCode, second.exitCode);
}

TEST(SelfTestTest, FailedChecksPrintTheirLabelAndEndTheRunWithOne) {
    // Without a session bus the keyring refuses: the write, read and replace checks fail,
    // and the delete check still passes since no item is left.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    // A failing check without a detail prints its label alone, no dash, no trailing space.
    EXPECT_TRUE(printed.contains("  FAIL ecriture d'un secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL lecture du secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL remplacement d'un secret existant"));
    EXPECT_TRUE(printed.contains("  ok   suppression d'un secret du Trousseau"));
    // The run goes on to the next group after a failure.
    EXPECT_TRUE(printed.contains(groupHeaders[2]));
    EXPECT_EQ(printed.last(), "154/157 verifications passees.");
}

TEST(SelfTestTest, TheUsersDataTemporaryFolderAndKeyringAreLeftAsTheyWere) {
    // The user's own project, registry, settings and a keyring item of the checks' service.
    const QString data = AppPaths::dataDir();
    ASSERT_TRUE(writeFile(AppPaths::projectsDir() + "/p1/project.json",
                          R"({"id":"p1","name":"Mon projet"})"));
    ASSERT_TRUE(writeFile(data + "/mcp.json",
                          R"({"serveurs":{"cartes":{"url":"https://ailleurs.example/mcp/"}}})"));
    ASSERT_TRUE(writeFile(data + "/missions.json", "[]"));
    {
        QSettings settings;
        settings.setValue("defaultModel", "qwen:7b");
        settings.setValue("korvuServerURL", "https://localhost:9/");
    }
    ASSERT_TRUE(KeychainStore::set("a moi", "com.korvu.selftest.tmp"));
    const QMap<QString, QByteArray> dataBefore = snapshot(data);
    const QString config = QFileInfo(QSettings().fileName()).absolutePath();
    const QMap<QString, QByteArray> configBefore = snapshot(config);

    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const KorvuRun run = runKorvu({"--selftest"}, withTemporaryFolder(temporary));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();

    EXPECT_EQ(snapshot(data), dataBefore);
    EXPECT_EQ(snapshot(config), configBefore);
    // The private root and the fixtures in it are gone with the run.
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    // No server, shell or sandbox the run started outlives it.
    EXPECT_EQ(processesNaming(temporary.path()), QStringList());
    EXPECT_EQ(KeychainStore::get("com.korvu.selftest.tmp"), QString("a moi"));
    KeychainStore::deleteItem("com.korvu.selftest.tmp");
}

// The two cases below run the whole self-test (over ten seconds each): the registry is only
// reached from inside the run.
TEST(SelfTestTest, ARegistryThatAnswersWronglyFailsThePackageChecks) {
    // "three" unknown, and the unknown name found: each wrong answer is its own failed check.
    StandinServer registry;
    ASSERT_TRUE(registry.listen());
    registry.route("GET", "/paquet-qui-nexiste-vraiment-pas-xyz/latest",
                   StandinResponse::json(200, {{"name", "x"}, {"version", "1.0.0"}}));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVU_NPM_REGISTRY_URL", registry.baseUrl().toString());
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    const auto failed = [&](const QString& label) {
        return std::any_of(printed.begin(), printed.end(), [&](const QString& line) {
            return line.startsWith("  FAIL " + label + " \u2014 ");
        });
    };
    EXPECT_TRUE(failed("le registre npm repond")) << run.out.toStdString();
    EXPECT_TRUE(failed("le bon dossier d'addons est fourni"));
    EXPECT_TRUE(failed("une URL exploitable est fournie"));
    EXPECT_TRUE(failed("un paquet inconnu est signale"));
    // The group goes on after them.
    EXPECT_TRUE(printed.contains("  ok   l'ecriture passe"));
}

TEST(SelfTestTest, AnUnreachableRegistryIsSkippedNotFailed) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVU_NPM_REGISTRY_URL", QString("http://127.0.0.1:%1").arg(port));
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList printed = lines(run.out);
    EXPECT_TRUE(printed.contains("  skip recherche de paquets : registre npm injoignable"));
    EXPECT_FALSE(printed.contains("  ok   le registre npm repond"));
    EXPECT_FALSE(printed.contains("  ok   un paquet inconnu est signale"));
}

TEST(SelfTestTest, AMailThatDoesNotParseEndsTheMailChecks) {
    struct Case {
        QByteArray raw;
        bool parses;
        int lines;
    };
    // The fixture decodes and every check runs; a message without a sender or without a blank
    // line after its header stops right after the four header checks.
    for (const Case& c :
         {Case{WorkspaceMail::rawMessage(), true, 14}, Case{"pas un e-mail", false, 5},
          Case{"From: a@b.fr\r\nSubject: x\r\n", false, 5}}) {
        testing::internal::CaptureStdout();
        const bool parsed = WorkspaceMail::run(c.raw);
        const QStringList printed =
            lines(QString::fromStdString(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(parsed, c.parses) << c.raw.constData();
        ASSERT_EQ(printed.size(), c.lines) << printed.join('\n').toStdString();
        for (qsizetype i = 0; i < (c.parses ? printed.size() : 4); ++i)
            EXPECT_TRUE(printed[i].startsWith("  ok   ")) << printed[i].toStdString();
        if (!c.parses) EXPECT_EQ(printed.last(), "  FAIL un e-mail brut se parse");
    }
}
