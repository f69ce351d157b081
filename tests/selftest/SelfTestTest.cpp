// "--selftest" on the real program: its lines, its totals and exit status, and that a run
// leaves the user's data, temporary folder and keyring as they were.

#include "app/KorvuProgram.h"
#include "core/AppPaths.h"
#include "fixtures/StandinServer.h"
#include "missions/Mission.h"
#include "selftest/CalendarStep.h"
#include "store/KeychainStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <ctime>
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

// The programs a desktop hands an address or a file to, each a stand-in that writes down its
// arguments: anything the run opens on the user's screen shows up in the record.
const QStringList openers{"xdg-open",   "gio",           "kde-open",         "kde-open5",
                          "gnome-open", "x-www-browser", "sensible-browser", "firefox"};

// The processes whose temporary folder lies under `root`: what a run started with its private
// root there and left behind.
QList<qint64> processesUnder(const QString& root) {
    QList<qint64> found;
    const QByteArray marker = "TMPDIR=" + QFile::encodeName(root);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile environ("/proc/" + entry + "/environ");
        if (!environ.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& variable : environ.readAll().split('\0')) {
            if (variable.startsWith(marker)) found.append(pid);
        }
    }
    return found;
}

// The search page of the run: one result, served on the loopback.
const QByteArray searchResults =
    R"(<a rel="nofollow" class="result__a" href="https://docs.python.org/fr/">Documentation</a>)"
    "\n"
    R"(<a class="result__snippet" href="#">Le <b>langage</b> et sa documentation.</a>)";

const QStringList groupHeaders{
    "Analyse des appels d'outils",
    "Routage cloud (compte puis cle BYOK)",
    "Workspace et outils",
    "Connecteurs (code d'appareil, reponses MCP distantes, mcp.json url)",
};

} // namespace

// Every run gets the loopback stand-ins the checks that need the network use, and the
// recording openers first on its PATH. Each case runs the real program whole, once or twice,
// which takes 10 to 15 s a run: the checks drive git, python3, node and the web engine.
class SelfTestTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(search.listen());
        search.route("GET", "/html/", StandinResponse::text(200, searchResults, "text/html"));
        ASSERT_TRUE(bin.isValid());
        record = bin.filePath("opened.txt");
        for (const QString& program : openers) {
            ASSERT_TRUE(
                writeFile(bin.filePath(program), "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$*\" >> '" +
                                                     QFile::encodeName(record) + "'\n"));
            QFile::setPermissions(bin.filePath(program),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    [[nodiscard]] QProcessEnvironment
    standins(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const {
        base.insert("KORVU_SEARCH_URL", search.baseUrl().toString() + "html/");
        base.insert("PATH", bin.path() + ":" + base.value("PATH"));
        return base;
    }

    KorvuRun runSelfTest(const QProcessEnvironment& environment) {
        return runKorvu({"--selftest"}, standins(environment));
    }
    KorvuRun runSelfTest() { return runSelfTest(QProcessEnvironment::systemEnvironment()); }

    StandinServer search;
    QTemporaryDir bin;
    QString record;
};

TEST_F(SelfTestTest, EveryCheckPassesAndTheRunEndsWithItsTotals) {
    const KorvuRun run = runSelfTest();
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
        EXPECT_EQ(groups[i].checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : groups[i].checks)
            EXPECT_TRUE(line.startsWith("  ok   ")) << line.toStdString();
        total += sizes[i];
    }
    EXPECT_EQ(printed.last(), QString("%1/%1 verifications passees.").arg(total));
    EXPECT_EQ(printed[printed.size() - 2], "");
}

TEST_F(SelfTestTest, ChecksCarryTheirOwnLabels) {
    const QStringList printed = lines(runSelfTest().out);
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

TEST_F(SelfTestTest, ASecondRunPrintsTheSameLines) {
    const KorvuRun first = runSelfTest();
    const KorvuRun second = runSelfTest();
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.exitCode, second.exitCode);
}

TEST_F(SelfTestTest, FailedChecksPrintTheirLabelAndEndTheRunWithOne) {
    // Without a session bus the keyring refuses: the write, read and replace checks fail,
    // and the delete check still passes since no item is left.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    const KorvuRun run = runSelfTest(environment);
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

TEST_F(SelfTestTest, TheUsersDataTemporaryFolderAndKeyringAreLeftAsTheyWere) {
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
    const KorvuRun run = runSelfTest(withTemporaryFolder(temporary));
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

TEST_F(SelfTestTest, NothingIsOpenedOnScreenAndNoProcessOfTheRunOutlivesIt) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const KorvuRun run = runSelfTest(withTemporaryFolder(temporary));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList printed = lines(run.out);
    EXPECT_TRUE(printed.contains("  ok   open sur une URL est un affichage pour l'utilisateur"));
    EXPECT_TRUE(printed.contains("  ok   open peut viser une app precise"));
    // The openers write at once when started; the run has ended, so anything started is there.
    QFile opened(record);
    EXPECT_FALSE(opened.exists()) << (opened.open(QIODevice::ReadOnly)
                                          ? opened.readAll().toStdString()
                                          : std::string());
    // The background server, the MCP server and the shell commands of the run are gone (a
    // stopped process may take a moment to leave the table).
    EXPECT_TRUE(TestWait::until([&] { return processesUnder(temporary.path()).isEmpty(); }))
        << processesUnder(temporary.path()).size() << " processes left";
}

TEST_F(SelfTestTest, TheLiveSearchFailsWhenItsPageFails) {
    // Given a search page, the check is made and cannot turn into a skip.
    StandinServer broken;
    ASSERT_TRUE(broken.listen());
    broken.route("GET", "/html/", StandinResponse::text(500, "panne", "text/plain"));
    const KorvuRun run = runKorvu({"--selftest"}, [&] {
        QProcessEnvironment withBroken = standins();
        withBroken.insert("KORVU_SEARCH_URL", broken.baseUrl().toString() + "html/");
        return withBroken;
    }());
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    EXPECT_TRUE(std::any_of(printed.cbegin(), printed.cend(), [](const QString& line) {
        return line.startsWith("  FAIL la recherche en ligne renvoie des liens reels \u2014 ");
    })) << run.out.toStdString();
    EXPECT_EQ(printed.last(), "156/157 verifications passees.");
}

// Recurrences step by calendar days in local time; the zone is pinned to one with daylight
// saving, whose changes in 2026 fall on 29 March and 25 October.
class SelfTestCalendarTest : public testing::Test {
protected:
    void SetUp() override {
        previous = qgetenv("TZ");
        qputenv("TZ", "Europe/Paris");
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", previous);
        tzset();
    }
    static QDateTime paris(int month, int day, int hour, int minute = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
    }
    QByteArray previous;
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
    // The hour skipped in spring: 02:30 does not exist on 29 March, 03:30 stands for it.
    EXPECT_TRUE(isCalendarStep(paris(3, 28, 2, 30), paris(3, 29, 3, 30), 1));
    EXPECT_TRUE(isCalendarStep(paris(3, 22, 2, 30),
                               Recurrence::next(Recurrence::hebdomadaire, paris(3, 22, 2, 30)), 7));
    EXPECT_FALSE(isCalendarStep(paris(3, 28, 2, 30), paris(3, 29, 4, 30), 1));
    EXPECT_FALSE(isCalendarStep(QDateTime(), paris(3, 29, 3, 30), 1));
}
