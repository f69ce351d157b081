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
    // The number of lines each group prints when all pass (the connector guards are silent):
    // its checks, and a skip line in place of each check that cannot run here (no network, a
    // skill the program does not ship). Only the checks are counted in the totals.
    const QList<int> sizes{29, 40, 114, 6};
    int total = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].header, groupHeaders[i]);
        EXPECT_EQ(groups[i].checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : groups[i].checks) {
            EXPECT_TRUE(line.startsWith("  ok   ") || line.startsWith("  skip "))
                << line.toStdString();
            total += line.startsWith("  ok   ") ? 1 : 0;
        }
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
    const QStringList totals = printed.last().section(' ', 0, 0).split('/');
    ASSERT_EQ(totals.size(), 2) << printed.last().toStdString();
    EXPECT_EQ(totals[1].toInt() - totals[0].toInt(), 3) << printed.last().toStdString();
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

TEST(SelfTestTest, TheLastWorkspaceStretchesPrintTheirChecksInOrder) {
    // A whole run of the real program (about 20 s): the checks exist only there.
    const QStringList printed = lines(runKorvu({"--selftest"}).out);
    // One label of each kind of check, in run order: pure functions, tool calls on the
    // temporary project, the page pilot, the compaction engine, saved conversations.
    const char* ordered[] = {
        "  ok   le code recoit plusieurs teintes (commentaire, chaine, mots-cles, nombre)",
        "  ok   la carte contient les 3 etapes",
        "  ok   la forme ssh passe telle quelle",
        "  ok   « veuillez preciser » est detecte",
        "  ok   chercher sans motif renvoie une consigne de reprise",
        "  ok   une vraie demande n'est pas du small talk",
        "  ok   blender refuse un fichier qui n'est pas un script Python",
        "  ok   l'indice d'edit ordonne de recopier tel quel",
        "  ok   le marqueur de compaction est insere",
        "  ok   les anciens messages restent visibles",
        "  ok   un bloc ECRIRE sans >>> final ecrit quand meme le contenu",
        "  ok   un bloc laisse ouvert par une reponse coupee est detecte",
        "  ok   une fiche inconnue est signalee",
        "  ok   un outil inconnu explique comment charger une competence",
        "  ok   naviguer fournit une capture",
        "  ok   le clic a bien declenche le script de la page",
        "  ok   un fichier absent propose les fichiers reels du dossier",
        "  ok   la base couvre mode sombre et accessibilite",
        "  ok   le debordement sur mobile est mesure",
        "  ok   la page est servie en http",
        "  ok   index.html a la racine est prioritaire",
        "  ok   open refuse un chemin hors du workspace",
        "  ok   node_modules est ignore",
        "  ok   les blocs d'outil survivent au disque",
        "  ok   relance proposee quand le plan n'est pas fini",
        "  ok   aucune relance sur une conversation vide",
        "  ok   bloc de code preserve",
    };
    qsizetype from = 0;
    for (const char* label : ordered) {
        const qsizetype at = printed.indexOf(QString::fromUtf8(label), from);
        EXPECT_GE(at, from) << label;
        if (at >= 0) from = at + 1;
    }
    // The same label names two separate checks, and both are counted.
    EXPECT_EQ(printed.count("  ok   une conclusion au passe passe"), 2);
    // The group's last line is its last check, right before the next group.
    const qsizetype connectors = printed.indexOf(groupHeaders[3]);
    ASSERT_GE(connectors, 2);
    EXPECT_EQ(printed[connectors - 2], "  ok   bloc de code preserve");
}

TEST(SelfTestTest, ChecksThatNeedAMissingSkillOrTheNetworkSaySoInASkipLine) {
    // A whole run of the real program (about 20 s): the checks exist only there.
    const QStringList printed = lines(runKorvu({"--selftest"}).out);
    // The program ships "three-js" and "design-web" without reference sheets, and no
    // "directions-artistiques": each check that reads one names what it lacks.
    for (const char* line : {
             "  skip competence absente (three-js/controles, three-js/physique-collisions) : les "
             "fiches de three-js sont detectees",
             "  skip competence absente (three-js/controles) : la competence annonce ses fiches",
             "  skip competence absente (three-js/controles) : une fiche se charge par "
             "competence/fiche",
             "  skip competence absente (design-web/qa-navigateur) : les fiches de design-web se "
             "chargent aussi",
             "  skip competence absente (directions-artistiques) : un nom de competence au "
             "singulier est resolu",
             "  skip competence absente (directions-artistiques) : un nom de competence en guise "
             "d'outil charge la competence",
         })
        EXPECT_TRUE(printed.contains(QString::fromUtf8(line))) << line;
    // The skills the program ships are checked for real.
    EXPECT_TRUE(printed.contains("  ok   un nom exact reste prioritaire"));
    // The import map's addresses are on a public CDN; this machine has no way out.
    for (const char* label : {"le chemin CDN errone est identifie precisement",
                              "l'entree correcte de l'import map n'est pas signalee",
                              "une import map correcte ne remonte rien"}) {
        const QString checked = QString::fromUtf8(label);
        EXPECT_TRUE(
            printed.contains("  skip pas de reseau (le CDN npm ne repond pas) : " + checked) ||
            printed.contains("  ok   " + checked))
            << label;
    }
}

TEST(SelfTestTest, NoProcessOfTheRunOutlivesIt) {
    // A whole run of the real program (about 20 s): the checks exist only there.
    // The page pilot, the preview server and the shell commands all run under the run's
    // temporary folder: no process that inherited it may be left once the program has ended.
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const KorvuRun run = runKorvu({"--selftest"}, withTemporaryFolder(temporary));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QByteArray marker = "TMPDIR=" + temporary.path().toUtf8();
    QStringList survivors;
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile environ("/proc/" + pid + "/environ");
        if (!environ.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& entry : environ.readAll().split('\0'))
            if (entry.startsWith(marker)) survivors.append(pid);
    }
    EXPECT_TRUE(survivors.isEmpty()) << survivors.join(", ").toStdString();
}
