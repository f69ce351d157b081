// "--selftest" on the real program: its lines, its totals and exit status, and that a run
// leaves the user's data, temporary folder and keyring as they were.

#include "app/KorvuProgram.h"
#include "core/AppPaths.h"
#include "store/KeychainStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    const QList<int> sizes{29, 40, 0, 6};
    int total = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].header, groupHeaders[i]);
        EXPECT_EQ(groups[i].checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : groups[i].checks)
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
    EXPECT_EQ(printed.last(), "72/75 verifications passees.");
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
    EXPECT_EQ(KeychainStore::get("com.korvu.selftest.tmp"), QString("a moi"));
    KeychainStore::deleteItem("com.korvu.selftest.tmp");
}
