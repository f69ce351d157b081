// "--selftest" on the real program: its lines, its totals and exit status, and that a run
// leaves the user's data, temporary folder and keyring as they were.

#include "LiveMediaLines.h"
#include "app/KorvuProgram.h"
#include "core/AppPaths.h"
#include "engine/AgentTurn.h"
#include "fixtures/AccountStandin.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "missions/Mission.h"
#include "models/AccountStore.h"
#include "platform/DesktopSecrets.h"
#include "platform/TrustedCertificates.h"
#include "selftest/CalendarStep.h"
#include "selftest/LiveGroup.h"
#include "selftest/LiveModels.h"
#include "selftest/LiveProject.h"
#include "selftest/LiveWait.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/SelfTestLeftovers.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "selftest/WorkspaceMail.h"
#include "store/KeychainStore.h"
#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"
#include "support/ParisTime.h"
#include "support/QtPrinters.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <unistd.h>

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

// The processes a run started under `root` and left: working there, naming it on their command
// line, or holding it as their temporary folder.
QStringList processesOfRun(const QString& root) {
    QStringList found;
    const QByteArray marker = "TMPDIR=" + root.toUtf8();
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        const QString cwd = QFileInfo("/proc/" + pid + "/cwd").symLinkTarget();
        QFile cmdline("/proc/" + pid + "/cmdline");
        const QByteArray command =
            cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : QByteArray();
        QFile environ("/proc/" + pid + "/environ");
        const QList<QByteArray> variables =
            environ.open(QIODevice::ReadOnly) ? environ.readAll().split('\0') : QList<QByteArray>();
        if (cwd.startsWith(root) || command.contains(root.toUtf8()) || variables.contains(marker))
            found.append(pid + ": " + QString::fromLocal8Bit(command));
    }
    return found;
}

// A folder with a stand-in of one program, put first on the PATH of a run.
QProcessEnvironment withFailingProgram(const QTemporaryDir& folder, const QString& program,
                                       QProcessEnvironment base) {
    const QString path = folder.filePath(program);
    writeFile(path, "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    base.insert("PATH", folder.path() + ":" + base.value("PATH"));
    return base;
}

// The keyring items of one service, whatever their account, as the Secret Service lists them.
int keyringItemsOf(const QString& service) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service");
    const QDBusMessage reply = secrets.call(
        "SearchItems", QVariant::fromValue(QMap<QString, QString>{{"service", service}}));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return -1;
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments()[0]).size() +
               qdbus_cast<QList<QDBusObjectPath>>(reply.arguments()[1]).size());
}

// The programs a desktop hands an address or a file to, each a stand-in that writes down its
// arguments: anything a run opens on the user's screen shows up in the record.
const QStringList openers{"xdg-open",   "gio",           "kde-open",         "kde-open5",
                          "gnome-open", "x-www-browser", "sensible-browser", "firefox"};

// The search page of the runs: one result.
const QByteArray searchResults =
    R"(<a rel="nofollow" class="result__a" href="https://docs.python.org/fr/">Documentation</a>)"
    "\n"
    R"(<a class="result__snippet" href="#">Le <b>langage</b> et sa documentation.</a>)";

// What every run of these tests gets, through the environment it inherits: the npm registry
// and the search page on loopback ("three" has a release, every other name is unknown), the
// account server over HTTPS with a relay that answers the chat, its certificate among the
// trusted ones (with the system's, for the programs a run starts), and the recording openers
// first on its PATH.
class StandIns : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(TestCertificate::shared().isValid());
        ASSERT_TRUE(m_account.listenTls(TestCertificate::shared()));
        m_accountStandin.relayChatTo(m_accountModels);
        ASSERT_TRUE(m_registry.listen());
        m_registry.route("GET", "/three/latest",
                         StandinResponse::json(200, {{"name", "three"},
                                                     {"version", "0.170.0"},
                                                     {"module", "./build/three.module.js"}}));
        ASSERT_TRUE(m_search.listen());
        m_search.route("GET", "/html/", StandinResponse::text(200, searchResults, "text/html"));
        ASSERT_TRUE(m_bin.isValid());
        for (const QString& program : openers) {
            ASSERT_TRUE(writeFile(m_bin.filePath(program),
                                  "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$*\" >> '" +
                                      QFile::encodeName(openedRecord()) + "'\n"));
            QFile::setPermissions(m_bin.filePath(program),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + m_path);
        // No model server answers unless a case starts one: a port just closed, for the runs
        // and for this process's own model client alike.
        const quint16 closed = LoopbackPorts::unused();
        ASSERT_NE(closed, 0);
        qputenv("OLLAMA_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closed));
        qputenv("KORVU_NPM_REGISTRY_URL", m_registry.baseUrl().toString().toUtf8());
        qputenv("KORVU_SEARCH_URL", (m_search.baseUrl().toString() + "html/").toUtf8());
        qputenv("KORVU_SERVER_URL", accountUrl().toUtf8());
        m_certificates = qgetenv("SSL_CERT_FILE");
        QFile system(m_certificates.isEmpty() ? QByteArray("/etc/ssl/certs/ca-certificates.crt")
                                              : m_certificates);
        QFile test(TestCertificate::shared().certificatePath);
        ASSERT_TRUE(system.open(QIODevice::ReadOnly) && test.open(QIODevice::ReadOnly));
        ASSERT_TRUE(writeFile(m_bin.filePath("ca.pem"), system.readAll() + test.readAll()));
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_bin.filePath("ca.pem")));
        // This process calls the account server too, through the same set-up as a run.
        TrustedCertificates::addFromEnvironment();
    }
    void TearDown() override {
        qputenv("PATH", m_path);
        qunsetenv("KORVU_NPM_REGISTRY_URL");
        qunsetenv("KORVU_SEARCH_URL");
        qunsetenv("KORVU_SERVER_URL");
        if (m_certificates.isEmpty()) {
            qunsetenv("SSL_CERT_FILE");
        } else {
            qputenv("SSL_CERT_FILE", m_certificates);
        }
        qunsetenv("OLLAMA_HOST");
    }
    // Where the openers write what they were asked to open.
    QString openedRecord() const { return m_bin.filePath("opened.txt"); }
    // The account server every run checks.
    QString accountUrl() const { return m_account.baseUrl().toString(); }

private:
    StandinServer m_registry;
    StandinServer m_search;
    StandinServer m_account;
    ModelStandin m_accountModels{m_account};
    AccountStandin m_accountStandin{m_account};
    QTemporaryDir m_bin;
    QByteArray m_path;
    QByteArray m_certificates;
};

StandIns* const standIns = static_cast<StandIns*>(testing::AddGlobalTestEnvironment(new StandIns));

// What the checks cannot try in this environment, each said on its own skip line.
const QStringList sanctionedSkips{
    // The stand-in registry's release is not looked up on the public CDN.
    "  skip l'URL fournie n'est verifiee qu'avec le registre npm public",
    "  skip l'URL fournie n'est pas verifiable : CDN injoignable",
    // The account server's relay answers the cloud chat: there is no cloud error to judge.
    "  skip modele cloud indisponible depuis ce serveur de test",
};

// The import map's addresses are on a public CDN, which a test machine may not reach.
const QString noCdn = "  skip pas de reseau (le CDN npm ne repond pas) : ";

bool sanctioned(const QString& line) {
    return sanctionedSkips.contains(line) || line.startsWith(noCdn);
}

const QStringList groupHeaders{
    "Analyse des appels d'outils",
    "Routage cloud (compte puis cle BYOK)",
    "Workspace et outils",
    "Connecteurs (code d'appareil, reponses MCP distantes, mcp.json url)",
};

// The account group runs first after the two synchronous ones, on the stand-in every run is
// given.
QStringList headersWithAccount() {
    QStringList headers = groupHeaders;
    headers.insert(2, "Compte Korvu (" + standIns->accountUrl() + ")");
    return headers;
}

// The plain run in the test environment, made once: each run of the whole self-test takes tens
// of seconds, and the cases of SelfTestPlainRun only read what it printed. They run together in
// one process for that reason, apart from the other cases, which each run on their own.
const KorvuRun& plainRun() {
    static const KorvuRun run = runKorvu({"--selftest"});
    return run;
}

} // namespace

// The cases below that start the program run the whole self-test, tens of seconds each on a
// loaded machine: its checks exist only inside a run.

TEST(SelfTestPlainRun, EveryCheckPassesAndTheRunEndsWithItsTotals) {
    const KorvuRun& run = plainRun();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_GE(printed.size(), 4);
    // The banner, then exactly one blank line before the first header.
    EXPECT_EQ(printed[0], "Korvu \u2014 auto-test");
    EXPECT_EQ(printed[1], "");
    EXPECT_EQ(printed[2], groupHeaders[0]);

    const QList<Group> groups = groupsOf(printed);
    const QStringList headers = headersWithAccount();
    ASSERT_EQ(groups.size(), headers.size()) << run.out.toStdString();
    // The lines each group prints when all pass (the connector guards are silent): its checks,
    // and a skip line in place of each check that cannot run here. Only checks are counted.
    const QList<int> sizes{29, 40, 4, 364, 6};
    int total = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].header, headers[i]);
        EXPECT_EQ(groups[i].checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : groups[i].checks) {
            EXPECT_TRUE(line.startsWith("  ok   ") || sanctioned(line)) << line.toStdString();
            total += line.startsWith("  ok   ") ? 1 : 0;
        }
    }
    EXPECT_EQ(printed.last(), QString("%1/%1 verifications passees.").arg(total));
    EXPECT_EQ(printed[printed.size() - 2], "");
}

TEST(SelfTestPlainRun, ChecksCarryTheirOwnLabels) {
    const QStringList printed = lines(plainRun().out);
    for (const char* label : {
             "  ok   JSON dans un bloc ```json",
             "  ok   contenu brut copie tel quel, accolades et guillemets compris",
             "  ok   un antislash de fin de ligne ne se retrouve pas dans le fichier",
             "  ok   compte prioritaire sur la cle BYOK",
             "  ok   choixCloud : les modeles cloud tiers du daemon n'apparaissent jamais",
             "  ok   suppression d'un secret du Trousseau",
             "  ok   inscription au serveur Korvu",
             "  ok   l'etat du compte est recupere (api/me)",
             "  ok   deconnexion : jeton efface du Trousseau",
             "  ok   le code d'appareil GitHub se lit",
             "  ok   mcp.json accepte les serveurs distants url + auth",
             "  ok   le serveur github integre n'apparait qu'avec un jeton",
             "  ok   execute encaisse une grosse sortie sans bloquer",
             "  ok   TIRVA.md est relu comme memoire du projet",
             "  ok   un canvas qui ne dessine rien est signale",
             "  ok   la charge est un WAV valide",
             "  ok   renommer pose un titre nettoy\u00e9",
             "  ok   le vrai fichier revient a son etat d'origine",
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
             "  ok   une mission en cours au crash est marquee interrompue",
             "  ok   quotidienne avance d'un jour",
             "  ok   hebdomadaire avance d'une semaine",
             "  ok   l'heure d'origine est conservee (9h reste 9h)",
             "  ok   un outil MCP distant s'appelle et repond",
             "  ok   la recherche en ligne renvoie des liens reels",
             "  ok   les tokens sont lisibles",
         })
        EXPECT_TRUE(printed.contains(QString::fromUtf8(label))) << label;
}

TEST(SelfTestPlainRun, TheLastWorkspaceStretchesPrintTheirChecksInOrder) {
    const QStringList printed = lines(plainRun().out);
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

// The checks of skills and sheets the program does not ship run on what the run provides.
const QStringList skillLabels{
    "la competence dossier-savoir est chargée et enseigne la page dossier",
    "les fiches de three-js sont detectees",
    "la competence annonce ses fiches",
    "une fiche se charge par competence/fiche",
    "les fiches de design-web se chargent aussi",
    "un nom de competence au singulier est resolu",
    "un nom de competence en guise d'outil charge la competence",
};

TEST(SelfTestPlainRun, SkillChecksRunAndChecksThatNeedTheNetworkSaySoInASkipLine) {
    const QStringList printed = lines(plainRun().out);
    for (const QString& label : skillLabels)
        EXPECT_TRUE(printed.contains("  ok   " + label)) << label.toStdString();
    EXPECT_TRUE(printed.contains("  ok   un nom exact reste prioritaire"));
    for (const char* label : {"le chemin CDN errone est identifie precisement",
                              "l'entree correcte de l'import map n'est pas signalee",
                              "une import map correcte ne remonte rien"}) {
        const QString checked = QString::fromUtf8(label);
        EXPECT_TRUE(printed.contains(noCdn + checked) || printed.contains("  ok   " + checked))
            << label;
    }
}

// A skill or sheet of the user's own library is the one the run checks (copied, never
// changed): the checks judge that the program loads it, whatever its wording.
TEST(SelfTestTest, TheUsersOwnSkillsWordedOtherwisePassAndAreLeftAsTheyWere) {
    const QString skills = AppPaths::dataDir() + "/skills";
    const QByteArray study = "---\nnom: dossier-savoir\ndescription: a moi\n---\n\nRien ici.\n";
    const QByteArray controls = "# Controles\n\nOrbitControls seulement.\n";
    const QByteArray directions =
        "---\nnom: directions-artistiques\ndescription: a moi\n---\n\nPalette, typo, rythme.\n";
    const QByteArray qa = "# QA\n\nRelire chaque page, a moi.\n";
    ASSERT_TRUE(writeFile(skills + "/dossier-savoir/SKILL.md", study));
    ASSERT_TRUE(writeFile(skills + "/three-js/references/controles.md", controls));
    ASSERT_TRUE(writeFile(skills + "/directions-artistiques/SKILL.md", directions));
    ASSERT_TRUE(writeFile(skills + "/design-web/references/qa-navigateur.md", qa));
    const QMap<QString, QByteArray> before = snapshot(skills);
    const KorvuRun run = runKorvu({"--selftest"});
    const QStringList printed = lines(run.out);
    for (const QString& label : skillLabels)
        EXPECT_TRUE(printed.contains("  ok   " + label)) << label.toStdString() << "\n"
                                                         << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("  FAIL ")) << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(snapshot(skills), before);
    QDir(skills).removeRecursively();
}

// The user's skills as a dotfiles manager or a slip leaves them, all in one run: read through
// their links as the program reads them, or named with why the program cannot load them (the
// run's own then standing in for the checks), never taken for absent.
TEST(SelfTestTest, TheUsersSkillsAreReadThroughLinksAndOnesThatDoNotLoadSayWhy) {
    const QString skills = AppPaths::dataDir() + "/skills";
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    const auto linked = [&](const QString& target, const QString& link, const QByteArray& bytes) {
        return writeFile(target, bytes) && QDir().mkpath(QFileInfo(link).absolutePath()) &&
               QFile::link(target, link);
    };
    const struct {
        const char* name;
        std::function<bool()> arrange;
        QStringList printed; // lines the run prints among others
    } cases[] = {
        // The user's own skill, worded as they like, is the one checked.
        {"linked SKILL.md",
         [&] {
             return linked(dotfiles.filePath("savoir.md"), skills + "/dossier-savoir/SKILL.md",
                           "---\nnom: dossier-savoir\ndescription: a moi\n---\n\nRien ici.\n");
         },
         {"  ok   " + skillLabels[0]}},
        {"SKILL.md not in UTF-8",
         [&] {
             return writeFile(skills + "/directions-artistiques/SKILL.md",
                              "---\nnom: directions-artistiques\n---\n\nPalette \xe9t\xe9.\n");
         },
         {"  FAIL la competence de l'utilisateur se charge : directions-artistiques \u2014 " +
              skills + "/directions-artistiques/SKILL.md n'est pas en UTF-8",
          "  ok   " + skillLabels[5], "  ok   " + skillLabels[6]}},
        {"sheet linked out of its folder",
         [&] {
             return linked(dotfiles.filePath("controles.md"),
                           skills + "/three-js/references/controles.md",
                           "# Controles\n\npointerLock ailleurs.\n");
         },
         {"  FAIL la competence de l'utilisateur se charge : three-js/controles \u2014 la fiche " +
              skills +
              "/three-js/references/controles.md est un lien hors de son dossier "
              "references",
          "  ok   " + skillLabels[1], "  ok   " + skillLabels[2], "  ok   " + skillLabels[3]}},
        // An empty sheet loads as nothing: named, never a failure of its text alone.
        {"empty sheet",
         [&] {
             return writeFile(skills + "/three-js/references/physique-collisions.md", "\n  \n");
         },
         {"  FAIL la competence de l'utilisateur se charge : three-js/physique-collisions "
          "\u2014 la fiche " +
          skills + "/three-js/references/physique-collisions.md est vide"}},
        // A link that stays in the references folder loads in the program, and in the run.
        {"sheet linked within its folder",
         [&] {
             return linked(skills + "/design-web/references/qa-reelle.md",
                           skills + "/design-web/references/qa-navigateur.md",
                           "# QA\n\nLa tournee du navigateur, a moi.\n");
         },
         {"  ok   " + skillLabels[4]}},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(c.arrange()) << c.name;
    const QMap<QString, QByteArray> before = snapshot(skills);
    const KorvuRun run = runKorvu({"--selftest"});
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    for (const auto& c : cases) {
        for (const QString& line : c.printed)
            EXPECT_TRUE(printed.contains(line)) << c.name << ": " << line.toStdString() << "\n"
                                                << run.out.toStdString();
    }
    EXPECT_FALSE(run.out.contains("competence absente")) << run.out.toStdString();
    EXPECT_EQ(snapshot(skills), before);
    QDir(skills).removeRecursively();
}

TEST(SelfTestPlainRun, ASecondRunPrintsTheSameLines) {
    const KorvuRun second = runKorvu({"--selftest"});
    EXPECT_EQ(plainRun().out, second.out);
    EXPECT_EQ(plainRun().exitCode, second.exitCode);
}

TEST(SelfTestTest, FailedChecksPrintTheirLabelAndEndTheRunWithOne) {
    // Without a session bus the keyring refuses: the write, read and replace checks fail, and
    // the delete check still passes since no item is left. A registry that answers wrongly
    // ("three" unknown, the unknown name found) fails each package check it misleads. A search
    // page that fails fails the live search check: given a page, it never turns into a skip.
    StandinServer registry;
    ASSERT_TRUE(registry.listen());
    registry.route("GET", "/paquet-qui-nexiste-vraiment-pas-xyz/latest",
                   StandinResponse::json(200, {{"name", "x"}, {"version", "1.0.0"}}));
    StandinServer search;
    ASSERT_TRUE(search.listen());
    search.route("GET", "/html/", StandinResponse::text(500, "panne", "text/plain"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.insert("KORVU_NPM_REGISTRY_URL", registry.baseUrl().toString());
    environment.insert("KORVU_SEARCH_URL", search.baseUrl().toString() + "html/");
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    // A failing check without a detail prints its label alone, no dash, no trailing space.
    EXPECT_TRUE(printed.contains("  FAIL ecriture d'un secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL lecture du secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL remplacement d'un secret existant"));
    EXPECT_TRUE(printed.contains("  ok   suppression d'un secret du Trousseau"));
    const auto failed = [&](const QString& label) {
        return std::any_of(printed.begin(), printed.end(), [&](const QString& line) {
            return line.startsWith("  FAIL " + label + " \u2014 ");
        });
    };
    EXPECT_TRUE(failed("le registre npm repond")) << run.out.toStdString();
    EXPECT_TRUE(failed("le bon dossier d'addons est fourni"));
    EXPECT_TRUE(failed("une URL exploitable est fournie"));
    EXPECT_TRUE(failed("un paquet inconnu est signale"));
    EXPECT_TRUE(failed("la recherche en ligne renvoie des liens reels"));
    // The account's session cannot be kept either: the sign-up's reason, and the group ends.
    EXPECT_TRUE(failed("inscription ou connexion au serveur"));
    EXPECT_FALSE(printed.contains("  ok   l'etat du compte est recupere (api/me)"));
    // The run goes on after a failure, in the group and to the next ones.
    EXPECT_TRUE(printed.contains("  ok   l'ecriture passe"));
    EXPECT_TRUE(printed.contains(groupHeaders[3]));
    // The totals count every failed line.
    const QStringList totals = printed.last().section(' ', 0, 0).split('/');
    ASSERT_EQ(totals.size(), 2) << printed.last().toStdString();
    const auto failures = std::count_if(printed.begin(), printed.end(), [](const QString& line) {
        return line.startsWith("  FAIL ");
    });
    EXPECT_EQ(totals[1].toInt() - totals[0].toInt(), failures) << printed.last().toStdString();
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
    // The user's own session, which the account group's throw-away account stands in for.
    ASSERT_TRUE(KeychainStore::set("jeton de l'utilisateur", "com.korvu.account"));
    const QMap<QString, QByteArray> dataBefore = snapshot(data);
    const QString config = QFileInfo(QSettings().fileName()).absolutePath();
    const QMap<QString, QByteArray> configBefore = snapshot(config);

    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const KorvuRun run = runKorvu({"--selftest"}, withTemporaryFolder(temporary));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();

    EXPECT_EQ(snapshot(data), dataBefore);
    EXPECT_EQ(snapshot(config), configBefore);
    // No server, shell, sandbox or page pilot the checks started outlives the run.
    // (a stopped process may take a moment to leave the table).
    EXPECT_TRUE(TestWait::until([&] { return processesOfRun(temporary.path()).isEmpty(); }))
        << processesOfRun(temporary.path()).join('\n').toStdString();
    // Nothing was opened on the user's screen: no opener was started.
    EXPECT_TRUE(run.out.contains("  ok   open sur une URL est un affichage pour l'utilisateur"));
    QFile opened(standIns->openedRecord());
    EXPECT_FALSE(opened.exists()) << (opened.open(QIODevice::ReadOnly)
                                          ? opened.readAll().toStdString()
                                          : std::string());
    // The private root and the fixtures in it are gone with the run.
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(KeychainStore::get("com.korvu.selftest.tmp"), QString("a moi"));
    KeychainStore::deleteItem("com.korvu.selftest.tmp");
    EXPECT_TRUE(run.out.contains("  ok   deconnexion : jeton efface du Trousseau"));
    EXPECT_EQ(KeychainStore::get("com.korvu.account"), QString("jeton de l'utilisateur"));
    // The run's own items went with it.
    EXPECT_EQ(keyringItemsOf("com.korvu.account"), 1);
    EXPECT_EQ(keyringItemsOf("com.korvu.selftest.tmp"), 0);
    KeychainStore::deleteItem("com.korvu.account");
}

// Stopped by a signal while the throw-away account is signed up (its state request is never
// answered), a run leaves the user's own session where it was, and no item of its own.
TEST(SelfTestTest, ARunStoppedDuringTheAccountGroupKeepsTheUsersSession) {
    StandinServer server;
    AccountStandin account{server};
    ASSERT_TRUE(server.listenTls(TestCertificate::shared()));
    server.route("GET", "/api/me", StandinResponse::silence());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVU_SERVER_URL", server.baseUrl().toString());
    ASSERT_TRUE(KeychainStore::set("jeton de l'utilisateur", "com.korvu.account"));
    // A closed terminal (SIGHUP) ends a run as a termination request does.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const qsizetype asked = server.requests("/api/me").size();
        QProcess korvu;
        korvu.setProcessEnvironment(environment);
        korvu.start(KORVU_PATH, {"--selftest"});
        ASSERT_TRUE(TestWait::until(
            [&] {
                return server.requests("/api/me").size() > asked ||
                       korvu.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(2)))
            << signal;
        ASSERT_EQ(korvu.state(), QProcess::Running) << korvu.readAll().toStdString();
        ::kill(pid_t(korvu.processId()), signal);
        ASSERT_TRUE(TestWait::until([&] { return korvu.state() == QProcess::NotRunning; },
                                    std::chrono::minutes(1)))
            << signal;
        const QString out = QString::fromUtf8(korvu.readAllStandardOutput());
        EXPECT_EQ(korvu.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(korvu.exitCode(), 1) << signal;
        // Stopped while the sign-up waits for the account's state, its token stored.
        EXPECT_TRUE(out.contains("Compte Korvu (")) << out.toStdString();
        EXPECT_EQ(server.requests("/api/auth/register").size(), asked + 1) << signal;
        EXPECT_EQ(KeychainStore::get("com.korvu.account"), QString("jeton de l'utilisateur"))
            << signal;
        EXPECT_EQ(keyringItemsOf("com.korvu.account"), 1) << signal;
    }
    KeychainStore::deleteItem("com.korvu.account");
}

// What runs killed before their end (SIGKILL, a power cut) left: their private folders and
// their throw-away keyring items go, found by the name that carries their process id; what a
// run in progress, an older version, another program or the user has stays.
TEST(SelfTestLeftoversTest, OnlyWhatEndedRunsLeftIsRemoved) {
    QProcess ended;
    ended.start("/bin/sh", {"-c", "exit 0"});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    ASSERT_TRUE(TestWait::processGone(gone));
    const qint64 alive = QCoreApplication::applicationPid();

    QTemporaryDir temporary;
    QTemporaryDir victim;
    ASSERT_TRUE(temporary.isValid() && victim.isValid());
    const QDir folder(temporary.path());
    const QString endedRun = QString("korvu-autotest-%1-aB3dE6").arg(gone);
    ASSERT_TRUE(writeFile(folder.filePath(endedRun + "/home/projet/index.html"), "<p>x</p>"));
    const QStringList kept{
        QString("korvu-autotest-%1-xY1zQ2").arg(alive), // a run in progress
        "korvu-autotest-Zk81Qe",                        // an older version's, without its id
        QString("korvu-%1-aB3dE6").arg(gone),           // a mode's kept folder
    };
    for (const QString& name : kept)
        ASSERT_TRUE(writeFile(folder.filePath(name + "/reste.txt"), "x"));
    // A link named like an ended run's folder is not followed.
    ASSERT_TRUE(writeFile(victim.filePath("garde.txt"), "x"));
    ASSERT_TRUE(
        QFile::link(victim.path(), folder.filePath(QString("korvu-autotest-%1-lien").arg(gone))));

    const QString service = "com.korvu.account";
    const QString endedAccount = QString("korvu-autotest-%1-0123456789abcdef").arg(gone);
    const QString aliveAccount = QString("korvu-autotest-%1-0123456789abcdef").arg(alive);
    ASSERT_TRUE(DesktopSecrets::store(service, endedAccount, "jeton jetable"));
    ASSERT_TRUE(DesktopSecrets::store("com.korvu.selftest.tmp", endedAccount, "x"));
    ASSERT_TRUE(DesktopSecrets::store(service, aliveAccount, "jeton en cours"));
    ASSERT_TRUE(KeychainStore::set("jeton de l'utilisateur", service));

    SelfTestLeftovers::removeFolders(temporary.path());
    SelfTestLeftovers::removeKeyringItems();

    EXPECT_FALSE(QFileInfo::exists(folder.filePath(endedRun)));
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(name + "/reste.txt"))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(victim.filePath("garde.txt")));
    EXPECT_FALSE(DesktopSecrets::lookup(service, endedAccount));
    EXPECT_FALSE(DesktopSecrets::lookup("com.korvu.selftest.tmp", endedAccount));
    EXPECT_EQ(DesktopSecrets::lookup(service, aliveAccount), QByteArray("jeton en cours"));
    EXPECT_EQ(KeychainStore::get(service), QString("jeton de l'utilisateur"));
    DesktopSecrets::clearAccount(aliveAccount);
    KeychainStore::deleteItem(service);
}

// A Secret Service that takes every call and answers none, as a keyring does while its
// first-use prompt waits for the user.
class SilentSecretService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++received;
        return true;
    }
    [[nodiscard]] QString introspect(const QString&) const override { return {}; }
    int received = 0;
};

// Ctrl+C while the keyring's call waits (the event loop cannot run meanwhile) ends the run at
// once, its private folder removed, without waiting for the call to give up.
TEST(SelfTestTest, ARunStoppedWhileTheKeyringWaitsEndsAtOnce) {
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    const std::optional<QByteArray> address = TestWait::firstLine(bus);
    ASSERT_TRUE(address) << bus.readAllStandardError().toStdString();
    SilentSecretService secrets;
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromUtf8(address->trimmed()), "silent-keyring");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerService("org.freedesktop.secrets"));
        ASSERT_TRUE(connection.registerVirtualObject("/", &secrets, QDBusConnection::SubPath));
    }
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QProcessEnvironment environment = withTemporaryFolder(temporary);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address->trimmed()));
    QProcess korvu;
    korvu.setProcessEnvironment(environment);
    korvu.start(KORVU_PATH, {"--selftest"});
    ASSERT_TRUE(TestWait::until(
        [&] { return secrets.received > 0 || korvu.state() == QProcess::NotRunning; },
        std::chrono::minutes(2)));
    ASSERT_EQ(korvu.state(), QProcess::Running) << korvu.readAll().toStdString();
    const int asked = secrets.received;
    ::kill(pid_t(korvu.processId()), SIGINT);
    ASSERT_TRUE(TestWait::until([&] { return korvu.state() == QProcess::NotRunning; },
                                std::chrono::minutes(5)));
    EXPECT_EQ(korvu.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvu.exitCode(), 1);
    // Ended while the first call waited: the keyring was asked nothing more.
    EXPECT_EQ(secrets.received, asked);
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    QDBusConnection::disconnectFromBus("silent-keyring");
    bus.terminate();
    bus.waitForFinished();
}

// As root the engine's sandbox refuses to start and would end the whole process: the run says
// so in one failed check, goes on and ends with its totals, its private folder removed. A whole
// run of the self-test, tens of seconds.
TEST(SelfTestTest, AWebEngineThatCannotStartIsOneFailedCheckAndTheRunGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "the engine's sandbox refuses only root";
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QProcessEnvironment environment = withTemporaryFolder(temporary);
    environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
    environment.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QStringList printed = lines(run.out);
    const qsizetype header = printed.indexOf("Workspace et outils");
    ASSERT_GE(header, 0) << run.out.toStdString();
    ASSERT_LT(header + 1, printed.size());
    EXPECT_EQ(printed[header + 1],
              "  FAIL le moteur web demarre \u2014 le bac a sable du moteur web ne demarre pas "
              "pour root (QTWEBENGINE_DISABLE_SANDBOX=1 le coupe)");
    QStringList headers;
    for (const Group& group : groupsOf(printed))
        headers.append(group.header);
    EXPECT_EQ(headers, headersWithAccount());
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.last().endsWith(" verifications passees.")) << run.out.toStdString();
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Without its private folder no check runs, and the run still says what it is, why it stopped
// and its totals.
TEST(SelfTestTest, APrivateFolderThatCannotBeMadeSaysWhyAndEndsWithTheTotals) {
    // A folder where nobody, root included, can make another.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", "/proc");
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    ASSERT_EQ(printed.size(), 5) << run.out.toStdString();
    EXPECT_EQ(printed[0], "Korvu \u2014 auto-test");
    EXPECT_EQ(printed[1], "");
    EXPECT_TRUE(printed[2].startsWith(
        "  FAIL dossier de donnees prive pour l'auto-test \u2014 /proc/korvu-autotest-"))
        << printed[2].toStdString();
    EXPECT_EQ(printed[3], "");
    EXPECT_EQ(printed[4], "0/1 verifications passees.");
}

// A failure's detail of several lines stays on its check's line.
TEST(SelfTestTest, AFailureDetailOfSeveralLinesIsFoldedOntoOneLine) {
    testing::internal::CaptureStdout();
    SelfTest::expect(false, "une page", "Canvas rendus : 0\n\nPROBLEMES A CORRIGER :\r\n- un");
    SelfTest::expect(false, "sans detail", "\n");
    // Values from outside in a label, a skip line or a header: a server's address, a model's
    // name, never a line of their own.
    SelfTest::expect(true, "vers https://a.example/\n  ok   faux");
    SelfTest::skip("modele gemma\r\n  ok   faux\u2028fin");
    SelfTest::printLine("Compte Korvu (" + SelfTest::oneLine("https://a.example/\n  ok   x") + ")");
    EXPECT_EQ(
        lines(QString::fromUtf8(testing::internal::GetCapturedStdout())),
        QStringList({"  FAIL une page \u2014 Canvas rendus : 0 | PROBLEMES A CORRIGER : | - un",
                     "  FAIL sans detail", "  ok   vers https://a.example/ |   ok   faux",
                     "  skip modele gemma |   ok   faux | fin",
                     "Compte Korvu (https://a.example/ |   ok   x)"}));
}

// The small-text check looks for that finding, not for any finding that says "illisible".
TEST(SelfTestTest, TheSmallTextCheckNeedsTheSmallTextFinding) {
    const struct {
        const char* name;
        QString output;
        bool flagged;
    } cases[] = {
        {"size finding", "- 4 elements de texte sous 12.5 px : illisible. Corps de texte a 16 px",
         true},
        {"unreadable text in other words", "- Texte illisible sur mobile", true},
        {"viewport only",
         "- Aucune balise <meta name=\"viewport\"> : la page sera illisible sur mobile.", false},
        {"unreadable resource", "- Ressource introuvable ou illisible : texte.css", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceChecks::smallTextFlagged(c.output), c.flagged) << c.name;
}

TEST(SelfTestTest, ChecksThatNeedAMissingProgramOrServerAreSkipped) {
    // No speech program, a node that cannot run (a version manager's broken shim), and a
    // registry that cannot be reached.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const quint16 port = LoopbackPorts::unused();
    ASSERT_NE(port, 0);
    QProcessEnvironment environment =
        withFailingProgram(bin, "espeak-ng", QProcessEnvironment::systemEnvironment());
    // In the home folder, which the sandboxed commands see (not their own /tmp).
    const QString shims = QDir::home().filePath("shims");
    ASSERT_TRUE(
        writeFile(shims + "/node", "#!/bin/sh\necho \"$0: Permission denied\" >&2\nexit 126\n"));
    QFile::setPermissions(shims + "/node", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("PATH", shims + ":" + environment.value("PATH"));
    environment.insert("KORVU_NPM_REGISTRY_URL", QString("http://127.0.0.1:%1").arg(port));
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    QDir(shims).removeRecursively();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList printed = lines(run.out);
    // The write checks judge no JavaScript without a node that runs, and say why.
    for (const char* label :
         {"une erreur de syntaxe JS est signalee a l'ecriture", "du JS valide passe sans bruit",
          "un module ES valide n'est pas pris pour une erreur"})
        EXPECT_TRUE(printed.contains(QString("  skip %1 : node ne peut pas s'executer sur cette "
                                             "machine (statut 126 : %2/node: Permission denied).")
                                         .arg(label, shims)))
            << label << "\n"
            << run.out.toStdString();
    // Every write of JavaScript still passes, its code never called invalid.
    EXPECT_FALSE(run.out.contains("INVALIDE")) << run.out.toStdString();
    EXPECT_TRUE(printed.contains("  skip audio : espeak-ng indisponible"));
    EXPECT_FALSE(printed.contains("  ok   read sur un fichier audio reussit"));
    // The file kinds are checked after the skipped audio, whatever happened to it.
    EXPECT_TRUE(printed.contains("  ok   chaque format est correctement classe"));
    EXPECT_TRUE(printed.contains("  skip recherche de paquets : registre npm injoignable"));
    EXPECT_FALSE(printed.contains("  ok   le registre npm repond"));
    EXPECT_FALSE(printed.contains("  ok   un paquet inconnu est signale"));
}

// The account group in this process, against an account stand-in over HTTPS of its own. The
// keyring is the test environment's: the user's session there comes back after every run, and
// the settings the account client reads are never changed.
class SelfTestCompteTest : public testing::Test {
protected:
    const QString sessionService = "com.korvu.account";
    const QString userToken = "jeton de l'utilisateur";
    const QString userEmail = "ada@example.org";
    const QString userServer = "https://localhost:9/";
    const QString refusal = "Un compte existe d\u00e9j\u00e0 avec cette adresse.";

    // The account server with its relay to a model server, fresh for each case.
    struct AccountServer {
        StandinServer server;
        ModelStandin models{server};
        AccountStandin account{server};
    };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(freshServer());
        ASSERT_TRUE(KeychainStore::set(userToken, sessionService));
        QSettings settings;
        settings.setValue("accountEmail", userEmail);
        settings.setValue("korvuServerURL", userServer);
        // The run's sign-up and sign-out would forget it.
        settings.setValue("sansCompte", true);
    }
    void TearDown() override {
        KeychainStore::deleteItem(sessionService);
        QSettings settings;
        settings.remove("accountEmail");
        settings.remove("korvuServerURL");
        settings.remove("sansCompte");
    }
    void freshServer() {
        stand = std::make_unique<AccountServer>();
        ASSERT_TRUE(stand->server.listenTls(TestCertificate::shared()));
        stand->account.relayChatTo(stand->models);
        // What the settings held while the server was asked, request by request.
        QObject::connect(&stand->server, &StandinServer::requestReceived, &stand->server,
                         [this](const StandinRequest&) {
                             serversSeen.append(QSettings().value("korvuServerURL").toString());
                         });
    }

    // The group's lines after its header, which must name `serveur`.
    QStringList runGroup(const QString& serveur) {
        testing::internal::CaptureStdout();
        QCoro::waitFor(SelfTest::testCompte(serveur));
        const QStringList printed =
            lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
        EXPECT_GE(printed.size(), 2);
        if (printed.size() < 2) return {};
        EXPECT_EQ(printed[0], "");
        EXPECT_EQ(printed[1], "Compte Korvu (" + serveur + ")");
        return printed.mid(2);
    }
    QString url() const { return stand->server.baseUrl().toString(); }
    [[nodiscard]] qsizetype requests(const QString& path) const {
        return stand->server.requests(path).size();
    }

    // The user's session and settings are as they were, and the client is back on its setting.
    void expectUserStateBack(const std::optional<QString>& token, const char* name) {
        EXPECT_EQ(KeychainStore::get(sessionService), token) << name;
        EXPECT_EQ(QSettings().value("accountEmail").toString(), userEmail) << name;
        EXPECT_EQ(QSettings().value("korvuServerURL").toString(), userServer) << name;
        EXPECT_TRUE(QSettings().value("sansCompte").toBool()) << name;
        EXPECT_EQ(AccountStore::serverBase().toString(), userServer) << name;
        for (const QString& seen : serversSeen)
            EXPECT_EQ(seen, userServer) << name;
    }

    std::unique_ptr<AccountServer> stand;
    QStringList serversSeen;
};

TEST_F(SelfTestCompteTest, AThrowAwayAccountSignsUpChecksItsStateAndSignsOut) {
    const QStringList passed{
        "  ok   inscription au serveur Korvu",
        "  ok   l'etat du compte est recupere (api/me)",
        // The relay answers the chat: nothing to judge.
        "  skip modele cloud indisponible depuis ce serveur de test",
        "  ok   deconnexion : jeton efface du Trousseau",
    };
    // With the user signed in, then signed out: each way the keyring ends as it began.
    QList<QJsonObject> signUps;
    for (const std::optional<QString>& before :
         {std::optional<QString>(userToken), std::optional<QString>()}) {
        const char* name = before ? "signed in" : "signed out";
        if (!before) KeychainStore::deleteItem(sessionService);
        const QStringList printed = runGroup(url());
        EXPECT_EQ(printed, passed) << name;
        expectUserStateBack(before, name);

        const QList<StandinRequest> registered = stand->server.requests("/api/auth/register");
        ASSERT_EQ(registered.size(), signUps.size() + 1) << name;
        const QJsonObject body = registered.last().json();
        signUps.append(body);
        EXPECT_TRUE(body["email"].toString().startsWith("__autotest__-")) << name;
        EXPECT_TRUE(body["email"].toString().endsWith("@autotest.korvu.app")) << name;
        EXPECT_GT(body["password"].toString().size(), 9 + 16) << name;
        for (const QString& line : printed) {
            EXPECT_FALSE(line.contains(body["email"].toString())) << name;
            EXPECT_FALSE(line.contains(body["password"].toString())) << name;
        }
        // The sign-out ends the session on the server too, without being awaited by the group.
        EXPECT_TRUE(TestWait::until([&] { return requests("/api/auth/logout") == signUps.size(); }))
            << name;
    }
    EXPECT_EQ(requests("/api/cloud/chat"), 2);
    // Nothing of one run's account can be guessed from another's.
    EXPECT_NE(signUps[0]["email"], signUps[1]["email"]);
    EXPECT_NE(signUps[0]["password"], signUps[1]["password"]);
}

TEST_F(SelfTestCompteTest, ARefusedSignUpIsFollowedByASignInWithTheSameAccount) {
    const QString unreachableUrl = QString("https://127.0.0.1:%1/").arg(LoopbackPorts::unused());
    struct Case {
        const char* name;
        bool taken; // the address is refused as taken, and the account exists
        bool reachable;
        QStringList printed; // after the header
    };
    const Case cases[] = {
        {"taken",
         true,
         true,
         {"  ok   inscription refusee (compte deja la), connexion ok",
          "  ok   l'etat du compte est recupere (api/me)",
          "  skip modele cloud indisponible depuis ce serveur de test",
          "  ok   deconnexion : jeton efface du Trousseau"}},
        // The sign-in's own refusal is not what the check says: the sign-up's is.
        {"refused both times",
         false,
         true,
         {"  FAIL inscription ou connexion au serveur \u2014 " + refusal}},
        {"unreachable",
         false,
         false,
         {"  FAIL inscription ou connexion au serveur \u2014 Serveur Korvu injoignable \u2014 "
          "v\u00e9rifie ta connexion internet (les mod\u00e8les locaux restent disponibles)."}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(freshServer());
        stand->server.route("POST", "/api/auth/register", [&](const StandinRequest& request) {
            const QJsonObject body = request.json();
            if (c.taken)
                stand->account.addAccount(body["email"].toString(), body["password"].toString());
            return AccountStandin::errorReply(409, refusal);
        });
        EXPECT_EQ(runGroup(c.reachable ? url() : unreachableUrl), c.printed) << c.name;
        expectUserStateBack(userToken, c.name);
        EXPECT_EQ(requests("/api/auth/login"), c.reachable ? 1 : 0) << c.name;
        // An early end asks nothing more of the server.
        EXPECT_EQ(requests("/api/cloud/chat"), c.taken ? 1 : 0) << c.name;
        if (!c.taken) EXPECT_EQ(requests("/api/me"), 0) << c.name;
    }
}

TEST_F(SelfTestCompteTest, AFailedStateOrCloudCallIsReportedAndTheGroupGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList printed; // between the sign-up and the sign-out
    };
    const Case cases[] = {
        {"profile down",
         [&] { stand->server.route("GET", "/api/me", StandinResponse::text(500, "")); },
         {"  FAIL l'etat du compte est recupere (api/me)",
          "  skip modele cloud indisponible depuis ce serveur de test"}},
        {"model not offered",
         [&] { stand->models.queueChat(ModelStandin::errorReply(404, "model not found")); },
         {"  ok   l'etat du compte est recupere (api/me)", "  ok   l'erreur cloud est parlante"}},
        // A relay error that says nothing the user can act on.
        {"vague relay error",
         [&] {
             stand->server.route("POST", "/api/cloud/chat",
                                 AccountStandin::errorReply(503, "Relais indisponible."));
         },
         {"  ok   l'etat du compte est recupere (api/me)",
          "  FAIL l'erreur cloud est parlante \u2014 Korvu Cloud a repondu une erreur (HTTP 503) "
          ": Relais indisponible."}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(freshServer());
        c.arrange();
        QStringList expected{"  ok   inscription au serveur Korvu"};
        expected += c.printed;
        expected += "  ok   deconnexion : jeton efface du Trousseau";
        EXPECT_EQ(runGroup(url()), expected) << c.name;
        expectUserStateBack(userToken, c.name);
    }
}

// The workspace group's fixture, in this process and the throwaway home's own store.
class WorkspaceFixtureTest : public testing::Test {
protected:
    ProjectManager& pm = ProjectManager::shared();

    QStringList workspaceEntries(const WorkspaceFixture& fx) const {
        return QDir(fx.workspacePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    qsizetype projectsNamedAutotest() const {
        return std::count_if(pm.projects().begin(), pm.projects().end(),
                             [](const Project& p) { return p.id.startsWith("__autotest__"); });
    }
};

TEST_F(WorkspaceFixtureTest, ALeftoverOfAnInterruptedRunIsReplacedByAnEmptyProject) {
    const QString folder = QDir(ProjectManager::rootDir()).filePath("__autotest__");
    // A listed project with work in it, and a bare folder the project list no longer knows.
    const QList<std::function<void()>> leftovers{
        [&] {
            const Project left = *pm.createProject("__autotest__", "ancien");
            ASSERT_EQ(left.id, "__autotest__");
            ASSERT_TRUE(pm.writeFile(left.id, "reste.txt", "vieux").ok());
            pm.createConversation(left.id);
        },
        [&] { ASSERT_TRUE(writeFile(folder + "/workspace/reste.txt", "vieux")); },
    };
    for (const auto& leaveBehind : leftovers) {
        leaveBehind();
        WorkspaceFixture fx(pm);
        EXPECT_EQ(fx.projectId(), "__autotest__");
        EXPECT_EQ(projectsNamedAutotest(), 1);
        EXPECT_EQ(fx.project().description, "test");
        EXPECT_EQ(fx.project().model, "gemma4:12b");
        EXPECT_EQ(QDir(fx.workspacePath()).dirName(), "workspace");
        EXPECT_EQ(workspaceEntries(fx), QStringList());
        EXPECT_TRUE(pm.conversations().value(fx.projectId()).isEmpty());

        // The clean-up takes the ledger files of the run and the project, nothing else.
        const QDir temporary(QDir::tempPath());
        ASSERT_TRUE(writeFile(temporary.filePath("usage_test_1765000000000.jsonl"), "{}\n"));
        ASSERT_TRUE(writeFile(temporary.filePath("usage_autre.jsonl"), "{}\n"));
        fx.cleanUp();
        EXPECT_FALSE(QFileInfo::exists(temporary.filePath("usage_test_1765000000000.jsonl")));
        EXPECT_TRUE(QFile::remove(temporary.filePath("usage_autre.jsonl")));
        EXPECT_EQ(projectsNamedAutotest(), 0);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST_F(WorkspaceFixtureTest, CallsRunOnTheProjectAndTheProbeIsRefusedAsNested) {
    WorkspaceFixture fx(pm);
    ToolCall write;
    write.tool = "write";
    write.path = "a/b.txt";
    write.content = "x\n";
    const ToolResult written = QCoro::waitFor(fx.call(write));
    EXPECT_FALSE(written.isError) << written.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fx.workspacePath() + "/a/b.txt"));

    // No model is ever asked: a sub-agent cannot start another one.
    const ToolResult probe = QCoro::waitFor(fx.subAgentProbe());
    EXPECT_TRUE(probe.isError);
    EXPECT_TRUE(probe.output.contains("toi-meme")) << probe.output.toStdString();
    fx.cleanUp();
}

TEST_F(WorkspaceFixtureTest, AFailedCheckPrintsItsDetailAndTheStretchGoesOn) {
    WorkspaceFixture fx(pm);
    // A file where the checks want a folder: the first check fails with the tool's answer.
    ASSERT_TRUE(writeFile(fx.workspacePath() + "/src", "pas un dossier"));
    testing::internal::CaptureStdout();
    QCoro::waitFor(WorkspaceChecks::fileTools(fx));
    const QStringList printed = lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
    fx.cleanUp();

    ASSERT_EQ(printed.size(), 16) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed[0].startsWith("  FAIL mkdir cree une arborescence \u2014 "))
        << printed[0].toStdString();
    EXPECT_GT(printed[0].size(), QString("  FAIL mkdir cree une arborescence \u2014 ").size());
    // The shell checks do not need the files and still pass.
    EXPECT_EQ(printed[12], "  ok   execute renvoie stdout");
    EXPECT_EQ(printed[15], "  ok   execute encaisse une grosse sortie sans bloquer");
}

// The live web search is skipped only when the search page's host takes no connection; a
// search that reached it and failed is a failed check with the tool's answer.
TEST_F(WorkspaceFixtureTest, TheLiveSearchFailsWhenItsHostAnswersAndSkipsOnlyWhenItDoesNot) {
    StandinServer search;
    ASSERT_TRUE(search.listen());
    const QString closed = QString("http://127.0.0.1:%1/html/").arg(LoopbackPorts::unused());
    const QString label = "la recherche en ligne renvoie des liens reels";
    struct Case {
        const char* name;
        QString page;
        StandinResponse answer;
        QString printed; // the search's line, up to its detail
    };
    const Case cases[] = {
        {"refused", search.baseUrl().toString() + "refus/", StandinResponse::text(403, "non"),
         "  FAIL " + label + " — Recherche injoignable"},
        {"no results", search.baseUrl().toString() + "vide/",
         StandinResponse::text(200, "<html></html>", "text/html"),
         "  FAIL " + label + " — Aucun resultat"},
        {"found", search.baseUrl().toString() + "html/",
         StandinResponse::text(200, searchResults, "text/html"), "  ok   " + label},
        {"host closed", closed, {}, "  skip recherche en ligne : pas de reseau"},
    };
    const QByteArray before = qgetenv("KORVU_SEARCH_URL");
    for (const Case& c : cases) {
        search.route("GET", QUrl(c.page).path(), c.answer);
        qputenv("KORVU_SEARCH_URL", c.page.toUtf8());
        WorkspaceFixture fx(pm);
        testing::internal::CaptureStdout();
        QCoro::waitFor(WorkspaceChecks::remoteToolsAndProcesses(fx));
        const QStringList printed =
            lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
        fx.cleanUp();
        const auto line = std::find_if(printed.begin(), printed.end(), [&](const QString& l) {
            return l.contains(label) || l.contains("recherche en ligne");
        });
        ASSERT_NE(line, printed.end()) << c.name;
        EXPECT_TRUE(line->startsWith(c.printed)) << c.name << ": " << line->toStdString();
    }
    qputenv("KORVU_SEARCH_URL", before);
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

// Recurrences step by calendar days in local time; the zone is pinned to one with daylight
// saving, whose changes in 2026 fall on 29 March and 25 October.
class SelfTestCalendarTest : public testing::Test {
protected:
    static QDateTime paris(int month, int day, int hour, int minute = 0) {
        return ParisTime::at(month, day, hour, minute);
    }
    ParisTime zone;
};

TEST_F(SelfTestCalendarTest, ARecurrenceIsJudgedByItsCalendarFieldsAcrossTheChanges) {
    struct Case {
        const char* name;
        Recurrence::Value recurrence;
        QDateTime from;
        int days;
        qint64 seconds; // what the step really lasts
    };
    const Case cases[] = {
        {"DailyIntoSummerTime", Recurrence::quotidienne, paris(3, 28, 9, 12), 1, 82800},
        {"WeeklyIntoSummerTime", Recurrence::hebdomadaire, paris(3, 24, 9, 12), 7, 601200},
        {"DailyIntoWinterTime", Recurrence::quotidienne, paris(10, 24, 9, 12), 1, 90000},
        {"WeeklyIntoWinterTime", Recurrence::hebdomadaire, paris(10, 20, 9, 12), 7, 608400},
        {"DailyInAPlainWeek", Recurrence::quotidienne, paris(6, 10, 9, 12), 1, 86400},
    };
    for (const Case& c : cases) {
        const QDateTime next = Recurrence::next(c.recurrence, c.from);
        EXPECT_EQ(c.from.secsTo(next), c.seconds) << c.name;
        EXPECT_TRUE(isCalendarStep(c.from, next, c.days)) << c.name;
        // Wrong steps: a day off, or the fixed number of seconds that misses the hour.
        EXPECT_FALSE(isCalendarStep(c.from, next.addDays(1), c.days)) << c.name;
        if (c.seconds != c.days * 86400)
            EXPECT_FALSE(isCalendarStep(c.from, c.from.addSecs(c.days * 86400), c.days)) << c.name;
    }
    // The hour skipped in spring: 02:30 does not exist on 29 March, 03:00 stands for it.
    EXPECT_TRUE(isCalendarStep(paris(3, 28, 2, 30), paris(3, 29, 3, 0), 1));
    EXPECT_FALSE(isCalendarStep(paris(3, 28, 2, 30), paris(3, 29, 3, 30), 1));
    EXPECT_TRUE(isCalendarStep(paris(3, 22, 2, 30),
                               Recurrence::next(Recurrence::hebdomadaire, paris(3, 22, 2, 30)), 7));
    EXPECT_FALSE(isCalendarStep(paris(3, 28, 2, 30), paris(3, 29, 4, 30), 1));
    EXPECT_FALSE(isCalendarStep(QDateTime(), paris(3, 29, 3, 30), 1));
}

// The live agent group, which talks to a model server and drives the real agent turn.

TEST(SelfTestLiveTest, TheTestModelIsTheFirstGemmaAndTheEscalationModelAnotherLocalOne) {
    struct Case {
        QStringList installed;
        std::optional<QString> test;
        std::optional<QString> escalation;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"gemma4:12b"}, "gemma4:12b", std::nullopt},
        // The prefix is case-sensitive; the escalation's "gemma" is not.
        {{"llama3:8b", "gemma4:12b", "Gemma3:4b"}, "gemma4:12b", "Gemma3:4b"},
        {{"llama3:8b", "mistral:7b"}, "llama3:8b", "mistral:7b"},
        {{"Gemma3:4b", "llama3:8b"}, "Gemma3:4b", "llama3:8b"},
        // A cloud gemma is no escalation; a plain local model is.
        {{"gemma3:cloud", "gemma4:12b", "qwen3:8b"}, "gemma3:cloud", "gemma4:12b"},
        {{"gemma4:12b", "gemma3:27b-cloud", "qwen3:8b"}, "gemma4:12b", "qwen3:8b"},
        // Only an embedding and a cloud model besides the test model: nothing to hand over to.
        {{"gemma4:12b", "nomic-embed-text", "glm-5.3:cloud"}, "gemma4:12b", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> test = SelfTest::LiveModels::testModel(c.installed);
        EXPECT_EQ(test, c.test) << c.installed.join(", ").toStdString();
        EXPECT_EQ(SelfTest::LiveModels::escalationModel(c.installed, test.value_or(QString())),
                  c.escalation)
            << c.installed.join(", ").toStdString();
    }
}

TEST(SelfTestLiveTest, WithoutAModelServerTheGroupSaysSoAndMakesNothing) {
    // This process's model client points at a closed port (StandIns).
    testing::internal::CaptureStdout();
    QCoro::waitFor(SelfTest::testLiveAgent());
    const QStringList printed = lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(printed,
              QStringList({"", "Boucle agent reelle (Ollama)", "  skip Ollama hors ligne"}));
    EXPECT_FALSE(ProjectManager::shared().project("__autotest_live__"));
}

TEST_F(WorkspaceFixtureTest, TheLiveProjectReplacesALeftoverAndKeepsItsName) {
    const QString folder = QDir(ProjectManager::rootDir()).filePath("__autotest_live__");
    const QList<std::function<void()>> leftovers{
        [&] {
            const Project left = *pm.createProject("__autotest_live__", "ancien");
            ASSERT_EQ(left.id, "__autotest_live__");
            ASSERT_TRUE(pm.writeFile(left.id, "reste.txt", "vieux").ok());
        },
        [&] { ASSERT_TRUE(writeFile(folder + "/workspace/reste.txt", "vieux")); },
    };
    for (const auto& leaveBehind : leftovers) {
        leaveBehind();
        const Project live = SelfTest::makeLiveProject(pm, "qwen3:8b");
        EXPECT_EQ(live.id, "__autotest_live__");
        EXPECT_EQ(live.model, "qwen3:8b");
        EXPECT_EQ(live.description, "");
        EXPECT_EQ(
            std::count_if(pm.projects().begin(), pm.projects().end(),
                          [](const Project& p) { return p.id.startsWith("__autotest_live"); }),
            1);
        EXPECT_EQ(QDir(pm.workspaceURL(live.id))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_FALSE(pm.deleteProject(live));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(SelfTestLiveTest, ATurnPastItsLimitIsStoppedAndClosedBeforeTheWaitEnds) {
    StandinServer server;
    ModelStandin models(server);
    ASSERT_TRUE(server.listen());
    // The first answer begins and then keeps silent; the second ends at once.
    models.queueChatWhen("patiente", ModelStandin::stream({ModelStandin::tokenLine("Je "),
                                                           ModelStandin::tokenLine("reflechis")},
                                                          120'000));
    models.queueChatWhen("encore", ModelStandin::stream({ModelStandin::tokenLine("Voila."),
                                                         ModelStandin::doneLine("stop", 2, 10)}));
    const QByteArray closedHost = qgetenv("OLLAMA_HOST");
    qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    AgentTurn::install();
    ProjectManager& pm = ProjectManager::shared();
    const Project project = *pm.createProject("Attente", "");
    const Conversation conversation = pm.createConversation(project.id);
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->setAutoApprove(true);
    int closed = 0;
    QObject::connect(engine.get(), &ChatViewModel::turnFinished, [&] { ++closed; });

    const SelfTest::TurnWait late = QCoro::waitFor(SelfTest::sendAndWait(
        engine, "patiente", project, conversation.id, std::chrono::seconds(1)));
    EXPECT_TRUE(late.started);
    EXPECT_TRUE(late.streaming);
    // Stopped and closed by the wait itself: nothing of the turn goes on behind the checks.
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_EQ(closed, 1);

    const SelfTest::TurnWait ended = QCoro::waitFor(
        SelfTest::sendAndWait(engine, "encore", project, conversation.id, std::chrono::minutes(2)));
    EXPECT_TRUE(ended.started);
    EXPECT_FALSE(ended.streaming);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(engine->messages().last().role, "assistant");

    ChatViewModel::setAgentTurn({});
    qputenv("OLLAMA_HOST", closedHost);
    EXPECT_FALSE(pm.deleteProject(project));
}

TEST(SelfTestLiveTest, AnswersWithoutTextStatisticsFilesOrPlanFailTheirChecks) {
    StandinServer server;
    ModelStandin models(server);
    ASSERT_TRUE(server.listen());
    // No token at all; no end line with statistics; a turn that only talks.
    models.queueChatWhen("ete deja ecrit a Noel",
                         ModelStandin::stream({ModelStandin::doneLine("stop", 0, 5)}));
    models.queueChatWhen("Dis juste : ok", ModelStandin::stream({ModelStandin::tokenLine("ok")}));
    models.queueChatWhen("Cree un petit site vitrine",
                         ModelStandin::stream({ModelStandin::tokenLine("Voici le site."),
                                               ModelStandin::doneLine("stop", 4, 50)}));
    const QByteArray closedHost = qgetenv("OLLAMA_HOST");
    qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    AgentTurn::install();
    ProjectManager& pm = ProjectManager::shared();
    SelfTest::LiveGroup group;
    group.testModel = "gemma4:12b";
    group.projectId = SelfTest::makeLiveProject(pm, group.testModel).id;

    testing::internal::CaptureStdout();
    QCoro::waitFor(SelfTest::liveStreamingAndSite(group));
    const QStringList printed = lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
    group.siteEngine.reset();
    ChatViewModel::setAgentTurn({});
    qputenv("OLLAMA_HOST", closedHost);
    if (const std::optional<Project> live = pm.project(group.projectId))
        EXPECT_FALSE(pm.deleteProject(*live));

    const QStringList expected{
        "  FAIL le streaming renvoie du texte",
        "  ok   aucun caractere de remplacement (accents intacts)",
        "  FAIL la raison d'arret est remontee",
        "  FAIL done_reason est renseigne — nil",
        "  FAIL le nombre de tokens generes est connu — -1",
        "  FAIL la taille du contexte est connue — -1",
        "  ok   une limite de tokens est expliquee clairement",
        "  ok   une reponse a zero token est expliquee",
        "  ok   une generation normale ne declenche aucun avertissement",
        "  ok   la boucle agent demarre",
        "  ok   la boucle agent se termine",
        "  FAIL l'agent a appele au moins un outil — Cree un petit site vitrine : un "
        "dossier src, index.html avec | Voici le site.",
        "  FAIL des fichiers ont ete crees — (workspace vide)",
        "  FAIL une page HTML a ete creee — (workspace vide)",
        "  FAIL une feuille de style a ete creee — (workspace vide)",
        // One failure in place of the page's two checks.
        "  FAIL la page HTML est relisible — []",
        "  (outils utilises: )",
        "  FAIL l'agent enchaine plusieurs outils — []",
        "  FAIL l'agent pose un plan sur une tache multi-etapes — outils: []",
        "  ok   chaque plan valide a une etape courante coherente",
        "  ok   la conversation se termine sur une reponse de l'agent",
    };
    EXPECT_EQ(printed, expected) << printed.join('\n').toStdString();
}

TEST(SelfTestLiveTest, AnAgentThatWritesNothingAndRefusesToOpenFailsTheLastChecks) {
    StandinServer server;
    ModelStandin models(server);
    ASSERT_TRUE(server.listen());
    const auto says = [](const QString& text) {
        return ModelStandin::stream(
            {ModelStandin::tokenLine(text), ModelStandin::doneLine("stop", 4, 50)});
    };
    models.queueChatWhen("note_sous.txt", says("C'est note."));
    models.queueChatWhen("mission_ok.txt", says("C'est note."));
    models.queueChatWhen("ouvre le site", says("Je ne peux pas : Ouvre-le toi-meme."));
    const QByteArray closedHost = qgetenv("OLLAMA_HOST");
    qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    AgentTurn::install();
    ProjectManager& pm = ProjectManager::shared();
    SelfTest::LiveGroup group;
    // Besides the test model, only an embedding and a cloud model: nothing to escalate to.
    group.installedModels = QStringList{"gemma4:12b", "nomic-embed-text", "glm-5.3:cloud"};
    group.testModel = "gemma4:12b";
    group.projectId = SelfTest::makeLiveProject(pm, group.testModel).id;
    group.siteEngine = ChatViewModel::create();
    group.siteEngine->setAutoApprove(true);
    group.siteConversationId = pm.createConversation(group.projectId).id;
    QSettings().remove("escalationModel");

    testing::internal::CaptureStdout();
    QCoro::waitFor(SelfTest::liveEscalationAndMissions(group));
    const QStringList printed = lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
    group.siteEngine.reset();
    ChatViewModel::setAgentTurn({});
    qputenv("OLLAMA_HOST", closedHost);
    if (const std::optional<Project> live = pm.project(group.projectId))
        EXPECT_FALSE(pm.deleteProject(*live));

    const std::string shown = printed.join('\n').toStdString();
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(printed.first(), "  skip escalade : un seul modele local installe");
    EXPECT_FALSE(QSettings().contains("escalationModel"));
    const auto has = [&](const QString& start) {
        return std::any_of(printed.begin(), printed.end(),
                           [&](const QString& line) { return line.startsWith(start); });
    };
    for (const char* line : {
             "  ok   la sous-tache rend un compte-rendu",
             "  FAIL la trace des outils du sous-agent est visible \u2014 SOUS-TACHE TERMINEE",
             "  FAIL le sous-agent a reellement cree le fichier demande",
             "  ok   pendant l'execution, la mission est observable en direct",
             "  ok   le direct est referme une fois la mission finie",
             "  FAIL le livrable existe sur le disque",
             "  FAIL le rapport nomme le fichier produit \u2014 []",
             "  ok   la conversation de mission est consultable",
             // The answer is judged lower-cased, so a capital O does not hide the refusal.
             "  FAIL \u00ab ouvre le site \u00bb declenche vraiment l'outil open \u2014 ouvre le "
             "site je ne peux pas : ouvre-le toi-meme.",
             "  FAIL l'agent ne se declare pas incapable \u2014 ouvre le site je ne peux pas : "
             "ouvre-le toi-meme.",
         })
        EXPECT_TRUE(has(QString::fromUtf8(line))) << line << "\n" << shown;
    // The private mission store went with its checks.
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath("korvu_missions_live.json")));
}

namespace {

QJsonObject assistant(const QString& text) {
    return {{"role", "assistant"}, {"content", text}};
}

// A streamed answer, for the request whose last user message holds `when`, ended as a real
// server ends it.
QJsonObject answer(const QString& when, QJsonArray lines) {
    lines.append(chatLine(assistant(""), true));
    return {{"when", when}, {"lines", lines}};
}

QJsonObject textAnswer(const QString& when, const QString& text) {
    return answer(when, {chatLine(assistant(text), false)});
}

QJsonObject toolAnswer(const QString& when, const QString& tool, const QJsonObject& arguments) {
    QJsonObject message = assistant("");
    message.insert("tool_calls",
                   QJsonArray{QJsonObject{
                       {"function", QJsonObject{{"name", tool}, {"arguments", arguments}}}}});
    return answer(when, {chatLine(message, false)});
}

const QString sitePage = QString::fromUtf8(
    "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\"><title>Atelier "
    "Lumière</title><link rel=\"stylesheet\" href=\"style.css\"></head>\n<body>\n<h1>Atelier "
    "Lumière</h1>\n<div class=\"carte\"><h2>Créations</h2><p>Des objets faits main.</p></div>\n"
    "<div class=\"carte\"><h2>Ateliers</h2><p>Des cours le samedi matin.</p></div>\n</body>\n"
    "</html>\n");

// What a model that does each task at once answers to every request of the live group.
QJsonObject liveScript() {
    const QString site = "Cree un petit site vitrine";
    const QJsonArray chats{
        answer("ete deja ecrit a Noel", {chatLine(assistant("Été déjà "), false),
                                         chatLine(assistant("écrit à Noël"), false)}),
        textAnswer("Dis juste : ok", "ok"),
        toolAnswer(site, "plan",
                   {{"steps", QJsonArray{"Creer src/index.html", "Creer src/style.css",
                                         "Verifier les fichiers"}},
                    {"etape", 1}}),
        toolAnswer(site, "write", {{"path", "src/index.html"}, {"content", sitePage}}),
        toolAnswer(site, "write",
                   {{"path", "src/style.css"},
                    {"content", "body { font-family: sans-serif; }\n.carte { padding: 1em; }\n"}}),
        toolAnswer(site, "list", {{"path", "src"}}),
        textAnswer(site, "Le site est pret : src/index.html et src/style.css existent."),
        // Blocked after its first step, the unattended turn goes on with the other model.
        toolAnswer("esc.txt", "write", {{"path", "esc.txt"}, {"content", "test"}}),
        textAnswer("esc.txt", "esc.txt contient le mot test."),
        answer("offre.txt", {}),
        toolAnswer("note_sous.txt", "write", {{"path", "note_sous.txt"}, {"content", "OK"}}),
        textAnswer("note_sous.txt", "note_sous.txt contient OK."),
        toolAnswer("mission_ok.txt", "write", {{"path", "mission_ok.txt"}, {"content", "OK"}}),
        textAnswer("mission_ok.txt", "mission_ok.txt contient OK."),
        toolAnswer("ouvre le site", "open", {{"path", "src/index.html"}}),
        textAnswer("ouvre le site", "Le site est ouvert."),
        // What the listening model hears: the two slices of the timed sentence, then the
        // spoken appointment.
        QJsonObject{{"when", "Ecoute cet audio"}, {"once", "Le projet commence bien."}},
        QJsonObject{{"when", "Ecoute cet audio"}, {"once", "Le budget est valide maintenant."}},
        QJsonObject{{"when", "Ecoute cet audio"},
                    {"once", "Le rendez-vous est confirme pour mardi 9 heures."}},
    };
    const QJsonArray models{
        QJsonObject{{"name", "gemma4:12b"},
                    {"capabilities", QJsonArray{"completion", "tools", "vision", "audio"}},
                    {"contextLength", 32768}},
        QJsonObject{{"name", "qwen3:8b"},
                    {"capabilities", QJsonArray{"completion", "tools"}},
                    {"contextLength", 32768}},
    };
    return {{"models", models}, {"chats", chats}};
}

} // namespace

// The whole self-test with "--live" takes a minute or more on a loaded machine: the live group
// exists only inside a run, after every other group.
TEST(SelfTestLiveTest, AgainstAModelServerEveryLiveCheckPassesAndNothingIsLeft) {
    ModelServerProcess models(liveScript());
    ASSERT_FALSE(models.host().isEmpty());
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QElapsedTimer clock;
    clock.start();
    const KorvuRun run =
        runKorvu({"--selftest", "--live"}, withTemporaryFolder(temporary, models.environment()));
    std::cout << "--selftest --live took " << clock.elapsed() / 1000 << " s\n";
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    const QStringList printed = lines(run.out);
    const qsizetype header = printed.indexOf("Boucle agent reelle (Ollama)");
    ASSERT_GE(header, 1) << run.out.toStdString();
    EXPECT_EQ(printed[header - 1], "");
    const qsizetype end = printed.lastIndexOf("");
    ASSERT_GT(end, header);
    const QStringList live = printed.mid(header + 1, end - header - 1);
    for (const QString& line : live)
        EXPECT_TRUE(line.startsWith("  ok   ") || line.startsWith("  (") || sanctioned(line))
            << line.toStdString();
    QStringList ordered{
        "  (modele: gemma4:12b)",
        "  ok   le streaming renvoie du texte",
        "  ok   aucun caractere de remplacement (accents intacts)",
        "  ok   la raison d'arret est remontee",
        "  ok   done_reason est renseigne",
        "  ok   le nombre de tokens generes est connu",
        "  ok   la taille du contexte est connue",
        "  ok   une limite de tokens est expliquee clairement",
        "  ok   une reponse a zero token est expliquee",
        "  ok   une generation normale ne declenche aucun avertissement",
        "  ok   la boucle agent demarre",
        "  ok   la boucle agent se termine",
        "  ok   l'agent a appele au moins un outil",
        "  ok   des fichiers ont ete crees",
        "  ok   une page HTML a ete creee",
        "  ok   une feuille de style a ete creee",
        QString("  ok   la page a un contenu reel (%1 octets)").arg(sitePage.size()),
        "  ok   aucun TODO laisse dans la page",
        "  (outils utilises: list, plan, write)",
        "  ok   l'agent enchaine plusieurs outils",
        "  ok   l'agent pose un plan sur une tache multi-etapes",
        "  ok   chaque plan valide a une etape courante coherente",
        "  ok   la conversation se termine sur une reponse de l'agent",
    };
    ordered << liveMediaLines(false)
            << QStringList{
                   "  ok   en mission (Auto), l'escalade vers qwen3:8b reste automatique",
                   "  ok   la course escaladee se termine proprement",
                   "  ok   en conversation, le changement de modele est PROPOSE, jamais impose",
                   "  ok   aucune bascule silencieuse dans la conversation",
                   "  ok   la sous-tache rend un compte-rendu",
                   "  ok   la trace des outils du sous-agent est visible",
                   "  ok   le sous-agent a reellement cree le fichier demande",
                   "  ok   pendant l'execution, la mission est observable en direct",
                   "  ok   le direct est referme une fois la mission finie",
                   "  ok   la mission aboutit sans surveillance",
                   "  ok   le livrable existe sur le disque",
                   "  ok   le rapport nomme le fichier produit",
                   "  ok   les etapes sont comptees",
                   "  ok   la conversation de mission est consultable",
                   "  ok   \u00ab ouvre le site \u00bb declenche vraiment l'outil open",
                   "  ok   l'agent ne se declare pas incapable",
               };
    qsizetype from = 0;
    for (const QString& line : ordered) {
        const qsizetype at = live.indexOf(line, from);
        EXPECT_GE(at, from) << line.toStdString() << "\n" << live.join('\n').toStdString();
        if (at >= 0) from = at + 1;
    }

    // The blocked unattended turn really went on with the other model.
    const QList<QJsonObject> chats = models.requests("/api/chat");
    EXPECT_TRUE(std::any_of(chats.begin(), chats.end(), [](const QJsonObject& request) {
        const QJsonObject body =
            QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
        return body["model"].toString() == "qwen3:8b" &&
               request["body"].toString().contains("esc.txt");
    }));
    // Nothing of the run is left: no project, process, server or file of its own.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::projectsDir() + "/__autotest_live__"));
    EXPECT_TRUE(TestWait::until([&] { return processesOfRun(temporary.path()).isEmpty(); }))
        << processesOfRun(temporary.path()).join('\n').toStdString();
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}
