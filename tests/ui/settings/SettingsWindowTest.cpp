/*
 * Checks the settings window at three levels: plain figure and model-snapping functions run over
 * tables of cases, the window's controllers run over real stores, and the QML sheet is driven by
 * mouse and keyboard in a real window. The fixture empties the settings and keychain entries, then
 * builds the window from its own stores, an adjustable clock and recorded links. StandinServer
 * instances on loopback play GitHub, the account server, the MCP server and the update feed. A
 * test seeds the stored state first, opens the window, acts on a controller or an item, waits for
 * network work with a time limit, then compares the controls with what was stored.
 */
#include "settings/window/SettingsWindow.h"

#include "QmlTestWindow.h"
#include "backends/github/RituelGitHub.h"
#include "backends/mcp/GitHubHosts.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/RecordFile.h"
#include "core/SettingsWrite.h"
#include "fixtures/AccountStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/CourrielStore.h"
#include "models/UsageStore.h"
#include "settings/updates/GestionnaireMaj.h"
#include "settings/updates/InstallationMaj.h"
#include "settings/window/AccountSettings.h"
#include "settings/window/ConnectorSettings.h"
#include "settings/window/GeneralSettings.h"
#include "settings/window/MailSettings.h"
#include "settings/window/ManagerUpdateSource.h"
#include "settings/window/ModelSettings.h"
#include "settings/window/UpdateSettings.h"
#include "settings/window/UpdateSource.h"
#include "settings/window/UsageFigures.h"
#include "settings/window/UsageSettings.h"
#include "store/AppSettings.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"
#include "support/AccessibleTree.h"
#include "ui/KeyGuardClock.h"

#include <QAccessible>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML module is registered only when its plugin class is referenced somewhere.
// Without these lines the `import Korvu.Settings` loaded by show() could not be resolved.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_UpdatesPlugin)

namespace {

// What the window hands the settings: the mail store drops its mails and its fetch.
void forgetMails(CourrielStore& store) {
    // The fetch goes before the list, so that the list is emptied with no fetch left to fill it
    // again.
    store.abandonnerReleve();
    store.setMails({});
}

// Keychain entry that holds the session token. signIn() writes the token here and expects the
// account page to find it, so the name has to be the one the account code reads.
const QString sessionService = QStringLiteral("com.korvu.account");

// A missing key and a stored empty text both come back as an empty QString. Where that difference
// matters, the tests also ask QSettings().contains().
QString setting(const QString& key) {
    return QSettings().value(key).toString();
}

// ---------------------------------------------------------------------------------------------
// Figures, as tables

TEST(UsageFiguresTest, DurationsPickTheirBandBeforeRounding) {
    // The unit is picked from the raw value and the rounding comes after. 59.7 is below 60, so it
    // stays in seconds and reads "60 s" rather than "1 min"; 3599 is below 3600, so its 59.98
    // minutes read "60 min" rather than "1.0 h".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0 s"},      {45, "45 s"},     {59.7, "60 s"},  {60, "1 min"},
                 {600, "10 min"}, {3599, "60 min"}, {3600, "1.0 h"}, {5400, "1.5 h"}};
    for (const auto& c : cases)
        EXPECT_EQ(UsageFigures::timeLabel(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Seven groups come in, largest first, where group n has n * 1500 tokens and n generations. Six
// rows come out, so m1 is the one dropped, and each share is measured against the first row rather
// than against the sum.
TEST(UsageFiguresTest, BreakdownShowsTheSixLargestScaledToTheFirst) {
    QList<std::pair<QString, UsageTotals>> groups;
    for (int n = 7; n >= 1; --n)
        groups.append({QStringLiteral("m%1").arg(n), UsageTotals{n, n * 1000, n * 500, 1}});
    const QList<UsageFigures::Row> rows = UsageFigures::breakdown(groups);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].key, QStringLiteral("m7"));
    EXPECT_DOUBLE_EQ(rows[0].fraction, 1.0);
    // The last row is m2 with 3000 tokens against the 10500 of m7, hence 2/7.
    EXPECT_DOUBLE_EQ(rows[5].fraction, 2.0 / 7.0);
    EXPECT_EQ(rows[5].key, QStringLiteral("m2"));

    const QList<UsageFigures::Row> pair =
        UsageFigures::breakdown({{QStringLiteral("Korvu Cime"), UsageTotals{2, 1500, 500, 3}}});
    // The detail adds the second and third totals, 1500 + 500 = 2000 tokens, and takes the number
    // of generations from the first.
    EXPECT_EQ(pair[0].detail, QStringLiteral("2.0 k tokens · 2 gen."));

    // A group without tokens keeps the scale at 1 and an empty share (the view draws 3 points).
    const QList<UsageFigures::Row> none =
        UsageFigures::breakdown({{QStringLiteral("vide"), UsageTotals{1, 0, 0, 0}}});
    // Dividing by the largest total would be 0 / 0 here; with the scale held at 1 the share is a
    // plain 0.
    EXPECT_DOUBLE_EQ(none[0].fraction, 0.0);
    EXPECT_EQ(none[0].detail, QStringLiteral("0 tokens · 1 gen."));
}

TEST(UsageFiguresTest, GaugeColoursAndRemainingCounts) {
    using Niveau = UsageFigures::Jauge::Niveau;
    // A ratio that falls exactly on a threshold belongs to the calmer level: 0.85 is still
    // attention and 0.6 still calme. The ratio is not capped, so 12000 of 10000 gives 1.2, while
    // the remaining count stops at 0. A limit of zero or less gives a ratio of 0 instead of a
    // division.
    const struct {
        const char* name;
        qint64 used;
        qint64 limit;
        double ratio;
        const char* restants;
        Niveau niveau;
    } cases[] = {
        {"nine tenths", 9000, 10000, 0.9, "1.0 k restants", Niveau::danger},
        {"exactly 0.85", 8500, 10000, 0.85, "1.5 k restants", Niveau::attention},
        {"seven tenths", 7000, 10000, 0.7, "3.0 k restants", Niveau::attention},
        {"exactly 0.6", 6000, 10000, 0.6, "4.0 k restants", Niveau::calme},
        {"beyond the limit", 12000, 10000, 1.2, "0 restants", Niveau::danger},
        {"no limit", 50, 0, 0, "0 restants", Niveau::calme},
        {"negative limit", 50, -3, 0, "0 restants", Niveau::calme},
    };
    for (const auto& c : cases) {
        const UsageFigures::Jauge jauge = UsageFigures::jauge(c.used, c.limit);
        EXPECT_DOUBLE_EQ(jauge.ratio, c.ratio) << c.name;
        EXPECT_EQ(jauge.restants, QString::fromUtf8(c.restants)) << c.name;
        EXPECT_EQ(jauge.niveau, c.niveau) << c.name;
    }
}

TEST(UsageFiguresTest, TimeLeftBeforeAWindowRefills) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    // Writes the moment with milliseconds, because dureeRestante() answers with an empty text for
    // a date that has no fractional seconds, as a case below shows.
    const auto at = [&](qint64 seconds) {
        return std::optional<QString>(now.addSecs(seconds).toString(Qt::ISODateWithMs));
    };
    // Durations are cut down, not rounded, and do not go below one minute: 150 s gives 2 min,
    // while 30 s and a moment already past both give 1 min. Hours are kept beyond a day, so 90,000
    // s reads 25 h 0 min, and by 49 hours the text has moved to days. 200,000 s is 55 h 33 min,
    // hence 2 j 7 h. An offset is converted first: 14:30 at +02:00 is 12:30 UTC, 30 minutes after
    // `now`.
    const struct {
        const char* name;
        std::optional<QString> reset;
        const char* text;
    } cases[] = {
        {"thirty seconds", at(30), "dans 1 min"},
        {"150 seconds", at(150), "dans 2 min"},
        {"36 hours", at(36 * 3600), "dans 36 h 0 min"},
        {"49 hours", at(49 * 3600), "dans 2 j 1 h"},
        {"200,000 seconds", at(200000), "dans 2 j 7 h"},
        {"90,000 seconds", at(90000), "dans 25 h 0 min"},
        {"a past moment", at(-600), "dans 1 min"},
        {"an offset instead of Z", QStringLiteral("2026-03-10T14:30:00.000+02:00"), "dans 30 min"},
        {"microseconds", QStringLiteral("2026-03-10T12:10:00.123456Z"), "dans 10 min"},
        {"without fractional seconds", QStringLiteral("2026-03-10T13:00:00Z"), ""},
        {"not a date", QStringLiteral("bientot"), ""},
        {"absent", std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsageFigures::dureeRestante(c.reset, now), QString::fromUtf8(c.text)) << c.name;
}

// Builds a ledger record for the period tests. The project is the same for all of them and the
// duration defaults to one second, since filtering is checked by date alone and the model name
// serves to recognise the record.
UsageEvent event(const QDateTime& date, const QString& model, qint64 prompt, qint64 generated,
                 double seconds = 1) {
    return {date, QStringLiteral("p"), model, prompt, generated, seconds};
}

// Separates the calendar day from the rolling week. With `now` at 00:00:30, a record from 23:59 is
// only 90 seconds old yet belongs to yesterday, so "today" leaves it out, while the week counts
// back 604800 seconds whatever the time of day.
TEST(UsageFiguresTest, PeriodsKeepTheirRecords) {
    // Half a minute after midnight, local time.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 0, 30));
    // Records run from oldest to newest. The first sits exactly on the edge of the week and is
    // excluded; the second, one second younger, is kept.
    const QList<UsageEvent> events = {
        event(now.addSecs(-604800), QStringLiteral("a"), 1, 1), // exactly 7 days: out
        event(now.addSecs(-604799), QStringLiteral("b"), 1, 1), // a second later: in
        event(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), QStringLiteral("c"), 1, 1),
        event(now.addSecs(-10), QStringLiteral("d"), 1, 1),
    };
    // Gives the model names in list order, so the comparisons below also fail if filtering changes
    // the order of the records.
    const auto models = [](const QList<UsageEvent>& list) {
        QStringList names;
        for (const UsageEvent& e : list)
            names << e.model;
        return names;
    };
    EXPECT_EQ(models(UsageFigures::filtered(events, UsagePeriod::today, now)), QStringList{"d"});
    EXPECT_EQ(models(UsageFigures::filtered(events, UsagePeriod::week, now)),
              QStringList({"b", "c", "d"}));
    EXPECT_EQ(models(UsageFigures::filtered(events, UsagePeriod::all, now)),
              QStringList({"a", "b", "c", "d"}));
}

// Checks the pure decision behind ModelSettings: which of the two stored model names must move
// when the list of offered models changes. It reads and writes no settings, so the tests further
// down check the storing separately.
TEST(ModelSettingsTest, SnappingOntoTheOfferedModels) {
    using Snap = ModelSettings::Snap;
    // The first cloud choice is not the first name given here. glm-5.3-flash:cloud is offered
    // second but comes first among the choices, as it does in plain text order, where '-' sorts
    // before ':'.
    const QStringList family = {"glm-5.3:cloud", "glm-5.3-flash:cloud", "gemma4:12b"};
    // `moves` holds the new default, then the new escalation. An empty optional means that the
    // stored value stays as it is, so `{}` means that neither moves.
    const struct {
        const char* name;
        QStringList available;
        QString defaultModel;
        QString escalation;
        Snap moves;
    } cases[] = {
        {"no model of the family changes nothing",
         {"gemma4:12b", "qwen3:cloud"},
         "old:cloud",
         "older:cloud",
         {}},
        {"nothing offered changes nothing", {}, "old:cloud", "", {}},
        {"offered values stay", family, "glm-5.3:cloud", "glm-5.3-flash:cloud", {}},
        {"a cloud default outside the family takes the first cloud choice", family, "glm-4:cloud",
         "", Snap{QStringLiteral("glm-5.3-flash:cloud"), std::nullopt}},
        {"a local default stays when only cloud names are offered", family, "gemma4:12b", "", {}},
        {"an empty escalation stays automatic", family, "glm-5.3:cloud", "", {}},
        {"an escalation outside the family moves like the default", family, "glm-5.3:cloud",
         "glm-4:cloud", Snap{std::nullopt, QStringLiteral("glm-5.3-flash:cloud")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelSettings::snap(c.available, c.defaultModel, c.escalation), c.moves)
            << c.name;
}

// ---------------------------------------------------------------------------------------------
// The window's controllers, over real stores in the test's home

// An update manager over a feed on loopback: one GET of the feed record per check.
class FeedUpdates : public UpdateSource {
public:
    // Takes the address of the feed record. Nothing is requested until verifier() is called, so a
    // test can set up the feed's answer first.
    explicit FeedUpdates(QUrl feed)
        : m_feed(std::move(feed)) {}

    Etat etat() const override { return m_etat; }
    QString versionActuelle() const override { return QStringLiteral("1.4.2"); }
    std::optional<QString> statutVerif() const override { return m_statut; }
    QString versionDisponible() const override { return m_offered; }
    // A constant share, so that the view test can expect "40 %" and a bar filled to 0.4 of its
    // width.
    double progression() const override { return 0.4; }
    // Runs one check: the state turns to verification before the first suspension, so a caller
    // sees it as soon as the call returns. The reply then leads to disponible, to echec for a
    // check the user asked for, or back to inactif for an automatic one. There is no comparison
    // with the current version: any record that has a version is offered.
    QCoro::Task<> verifier(bool automatique) override {
        // A check during a download, or once an update is ready, would put the state back to
        // verification and lose that progress.
        if (m_etat == Etat::telechargement || m_etat == Etat::pret) co_return;
        // The coroutine can resume after the object is gone, for instance when a test ends during
        // a check. The guarded pointer turns null in that case.
        QPointer<FeedUpdates> self(this);
        set(Etat::verification);
        // The manager and the reply live in the coroutine's frame, so they survive the suspension.
        // The reply is declared second and is therefore destroyed before the manager that made it.
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_feed)));
        co_await reply.get();
        // Must come before any use of a member. The reply itself belongs to the frame and not to
        // the object.
        if (!self) co_return;
        const QJsonObject record = QJsonDocument::fromJson(reply->readAll()).object();
        // Both conditions are needed: the fixture's feed answers 500 with a body that still has a
        // version, so only the error check catches that case. A body that is not a JSON object
        // gives an empty record and fails the second check.
        if (reply->error() != QNetworkReply::NoError || !record.contains(u"version")) {
            // The text is stored before set(), because set() emits changed() and whoever listens
            // reads the text at that moment. The same order holds on the successful path below.
            m_statut = QStringLiteral("Vérification impossible.");
            set(automatique ? Etat::inactif : Etat::echec);
            co_return;
        }
        m_offered = record.value(u"version").toString();
        m_statut = QStringLiteral("Tu n'es pas à jour : la version ") + m_offered;
        set(Etat::disponible);
    }
    void telechargerEtInstaller() override {
        // Only an offered update can start. Nothing is really downloaded: the state stays at
        // telechargement until a test calls set().
        if (m_etat == Etat::disponible) set(Etat::telechargement);
    }
    // Public so that a test can force a state, such as leaving the download before asking for
    // another check.
    void set(Etat etat) {
        m_etat = etat;
        emit changed();
    }

private:
    QUrl m_feed;
    Etat m_etat = Etat::inactif;
    std::optional<QString> m_statut;
    QString m_offered;
};

// What the window would have opened on the desktop.
struct Opened {
    QList<QUrl> pages;
    QStringList folders;
    QStringList revealed;

    // The callbacks hold a pointer to this object, so it has to outlive the window that receives
    // them. The lists then tell which page or folder was asked for, in order and with repeats.
    SettingsLinks links() {
        return {[this](const QUrl& url) { pages << url; },
                [this](const QString& folder) { folders << folder; },
                [this](const QString& folder) { revealed << folder; }};
    }
};

class SettingsWindowTest : public testing::Test {
protected:
    // Settings and keychain entries outlive a single test, so both are emptied here and each test
    // starts from the defaults, whatever an earlier one left behind.
    void SetUp() override {
        QSettings().clear();
        for (const QString& service :
             {sessionService, GitHubHosts::tokenService, CourrielReglages::serviceMotDePasse})
            KeychainStore::deleteItem(service);
        // The ledger file does not exist yet. A test that needs a particular content writes the
        // file and replaces this store before the window is built.
        usage = std::make_unique<UsageStore>(home.filePath(QStringLiteral("usage.jsonl")));
        // Only the path is set; the config folder is not created, which leaves that to the code
        // under test or to the test that needs it.
        registry.setConfigOverride(home.filePath(QStringLiteral("config/mcp.json")));
        // The handler reads `feedStatus` when a request arrives, so a test can change the outcome
        // between two checks without setting a new route.
        feed.route("GET", "/feed.json", [this](const StandinRequest&) {
            return StandinResponse::json(feedStatus, {{QStringLiteral("version"), "1.5.0"}});
        });
        // The base address is asked for only once the server is listening, because the next line
        // needs the address it really listens on.
        ASSERT_TRUE(feed.listen());
        updates = std::make_unique<FeedUpdates>(feed.baseUrl().resolved(QUrl("feed.json")));
    }

    // Builds a window over the fixture's stores without opening it, for tests that check the steps
    // between construction and display. Calling it again replaces the previous window, which makes
    // references to the old one or its controllers invalid.
    SettingsWindow& make() {
        SettingsWindow::Services services;
        services.usage = usage.get();
        services.forgetMails = [this] { forgetMails(courriel); };
        services.rituel = &rituel;
        services.registry = &registry;
        // `source` has to be set before the window is built, since the choice is made here once.
        services.updates = source ? source : updates.get();
        services.links = opened.links();
        // The clock is read through the fixture at each call, so assigning `now` moves the time
        // for a window that is already open.
        services.now = [this] { return now; };
        window = std::make_unique<SettingsWindow>(services);
        return *window;
    }

    // The usual way in: open() reads the stored state and takes the tab and the offered models,
    // and shown() marks the window as visible, which is when stored models are snapped onto the
    // offered ones.
    SettingsWindow& opening(int onglet = 0, const QStringList& models = {}) {
        SettingsWindow& settings = make();
        settings.open(onglet, models);
        settings.shown();
        return settings;
    }

    // A signed-in account on the account server's stand-in.
    void signIn(const QJsonObject& profile = {}) {
        // The certificate has to be trusted before the account code makes its first TLS connection
        // to the server started on the next line.
        TestCertificate::trustInProcess();
        ASSERT_TRUE(accountServer.listenTls(TestCertificate::shared()));
        // The port changes from run to run, so the account code is pointed to the server through
        // the settings, after the server has started.
        QSettings().setValue(QStringLiteral("korvuServerURL"),
                             QStringLiteral("https://localhost:%1").arg(accountServer.port()));
        account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("secret"));
        // The same token is known to the server and stored in the keychain. If the two differed,
        // the server would refuse the session and the tests would see a sign-out.
        account.addSession(QStringLiteral("jeton"), QStringLiteral("ada@example.org"));
        account.setProfileExtra(QStringLiteral("ada@example.org"), profile);
        // Being signed in takes both the token, stored here, and the e-mail, stored on the next
        // line; a token alone does not count, as a later test checks.
        ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton"), sessionService));
        QSettings().setValue(QStringLiteral("accountEmail"), QStringLiteral("ada@example.org"));
    }

    // Members are destroyed in reverse order, so the window goes before the stores, servers and
    // links it points to. A new service the window uses belongs above `window`.
    QTemporaryDir home;
    // A constant moment makes remaining times exact. Tests that deal with records or replies dated
    // by the real clock replace it.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(15, 0));
    std::unique_ptr<UsageStore> usage;
    CourrielStore courriel;
    MCPRegistry registry;
    Opened opened;
    // The sign-in ritual opens its pages through the same list as the window, so `opened.pages`
    // holds both.
    RituelGitHub rituel{&registry, [this](const QUrl& url) { opened.pages << url; }};
    StandinServer feed;
    int feedStatus = 200;
    std::unique_ptr<FeedUpdates> updates;
    UpdateSource* source = nullptr; // in place of `updates` when set
    StandinServer accountServer;
    AccountStandin account{accountServer};
    std::unique_ptr<SettingsWindow> window;
    // The notification center is shared by the process, while this spy starts with the fixture, so
    // it counts only what is posted during the current test.
    QSignalSpy notifications{&NotificationCenter::shared(), &NotificationCenter::posted};

    // The first argument of the signal is the notification's name. Each comparison gives true or
    // false, which adds 1 or 0 to the count.
    [[nodiscard]] int posted(const QString& name) const {
        int count = 0;
        for (const QList<QVariant>& arguments : notifications)
            count += arguments.at(0).toString() == name;
        return count;
    }
};

// With the stores emptied, each control has to show its default: sandbox and folding on, mail off,
// the week as period. The final pattern selects keys that do not start with "korvu"; finding any
// means that merely opening the window wrote a setting.
TEST_F(SettingsWindowTest, OpensOnGeneralWithTheDefaultsWhenNothingIsStored) {
    SettingsWindow& settings = opening();
    EXPECT_EQ(settings.tab(), 0);
    EXPECT_EQ(settings.title(), QStringLiteral("General"));
    EXPECT_EQ(settings.subtitle(), QStringLiteral("Comportement de l'app et donnees."));
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("gemma4:12b"));
    EXPECT_EQ(settings.models()->escalation(), QString());
    EXPECT_EQ(settings.usage()->period(), int(UsagePeriod::week));
    EXPECT_TRUE(settings.general()->sandboxOn());
    EXPECT_TRUE(settings.general()->replierCodeOn());
    EXPECT_FALSE(settings.mail()->actif());
    EXPECT_EQ(settings.mail()->adresse(), QString());
    EXPECT_EQ(settings.mail()->motDePasse(), QString());
    EXPECT_EQ(settings.general()->blenderPath(), QString());
    EXPECT_EQ(settings.general()->blenderRemote(), QString());
    // Opening writes nothing.
    EXPECT_TRUE(QSettings().allKeys().filter(QRegularExpression("^(?!korvu)")).isEmpty())
        << QSettings().allKeys().join(u',').toStdString();
}

TEST_F(SettingsWindowTest, TheRequestedTabAndItsSidebarEntry) {
    SettingsWindow& settings = opening(SettingsWindow::ongletCompte);
    // Tab identifiers are not positions in the sidebar: mail is 3, the account 6 and updates 7,
    // and no tab has the number 5.
    EXPECT_EQ(settings.tab(), 6);
    EXPECT_EQ(settings.title(), QStringLiteral("Compte"));
    EXPECT_EQ(settings.subtitle(),
              QStringLiteral("Non connecte — les modeles locaux restent libres."));
    QSignalSpy moved(&settings, &SettingsWindow::tabChanged);
    // The requested tab also applies to a window that is already open, which moves from 6 to 3.
    settings.setOngletInitial(SettingsWindow::ongletCourriel);
    EXPECT_EQ(settings.tab(), 3);
    // One signal for one move; a second would make the views refresh twice.
    EXPECT_EQ(moved.count(), 1);
    settings.setTab(4);
    EXPECT_EQ(settings.title(), QStringLiteral("Utilisation"));
    EXPECT_EQ(settings.subtitle(), QStringLiteral("Tokens, generations et fenetres de contexte."));
    // An identifier of no tab shows the update tab's header, as its content does.
    settings.setTab(5);
    EXPECT_EQ(settings.title(), QStringLiteral("Mise a jour"));
    // Each opening starts from the settings again.
    settings.setTab(1);
    settings.open(0, {});
    EXPECT_EQ(settings.tab(), 0);
}

TEST_F(SettingsWindowTest, SwitchesAndFieldsAreWrittenAtOnce) {
    SettingsWindow& settings = opening();
    GeneralSettings& general = *settings.general();
    // Switches take a segment number, 0 for on and 1 for off, the reverse of the stored value:
    // choosing 1 stores false.
    general.chooseSandbox(1);
    EXPECT_EQ(QSettings().value("sandboxCommands"), QVariant(false));
    general.chooseReplierCode(1);
    EXPECT_EQ(QSettings().value("replierCodeLong"), QVariant(false));
    general.chooseSandbox(0);
    EXPECT_EQ(QSettings().value("sandboxCommands"), QVariant(true));
    // Each call stands for the field's content after a keystroke, and each is stored at once. The
    // last one is two spaces, which must be kept as typed, not trimmed.
    for (const QString& typed : {QStringLiteral("m"), QStringLiteral("mo"), QStringLiteral("  ")}) {
        general.setBlenderRemote(typed);
        EXPECT_EQ(setting("blenderRemote"), typed);
    }
    // Reopened, the window reads what was stored.
    settings.open(0, {});
    EXPECT_TRUE(general.sandboxOn());
    EXPECT_FALSE(general.replierCodeOn());
    EXPECT_EQ(general.blenderRemote(), QStringLiteral("  "));
}

// Each setting a tab writes, with the settings folder's place taken by a plain file: the write
// says why it failed, the control shows what is stored, and the program reads the same.
struct UnsavedCase {
    const char* name;
    // The settings key the change would write. The test looks for it in QSettings and in the text
    // of the file, and must find it in neither.
    QString key;
    std::function<void(SettingsWindow&)> change;
    // Called once, after the change. A case without a control in the window can do its write here
    // and leave `change` empty, as the pins do.
    std::function<QString(SettingsWindow&)> failure;
    // What the tab shows after the change, and what the program's readers take from the file.
    std::function<QVariant(SettingsWindow&)> shown;
    std::function<QVariant()> read;
};

class SettingsWindowUnsaved : public SettingsWindowTest,
                              public testing::WithParamInterface<UnsavedCase> {};

// Runs each case through the same steps: compare the shown and stored values, make the folder
// impossible to write, apply the change, then check the message, the control, the settings and
// finally the file itself.
TEST_P(SettingsWindowUnsaved, TheTabSaysSoAndShowsWhatIsStored) {
    const UnsavedCase& c = GetParam();
    SettingsWindow& settings = opening(0, {"glm-5.3:cloud", "gemma4:12b"});
    const QVariant before = c.shown(settings);
    // Control and readers must agree beforehand, otherwise the later comparisons with `before`
    // would prove nothing.
    ASSERT_EQ(before, c.read());

    // A plain file with the folder's name makes every attempt to create the folder fail, whatever
    // the user's rights. Removing the write permission would not stop a process that runs as root.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    c.change(settings);
    EXPECT_EQ(
        c.failure(settings),
        "Le reglage n'a pas ete enregistre : le fichier des reglages n'a pas pu etre ecrit (" +
            QSettings().fileName() + ").");
    EXPECT_EQ(c.shown(settings), before);
    // QSettings keeps a change in memory when it cannot write it. The refused key must be gone
    // from there too, or the program would go on reading a value that is not stored.
    EXPECT_FALSE(QSettings().contains(c.key));
    EXPECT_EQ(c.read(), before);

    // Once the folder can be made, nothing of the refused change is left to be written.
    ASSERT_TRUE(QFile::remove(folder));
    // A sync writes whatever is still pending, now that the folder can be created again. A change
    // left in memory would reach the file here.
    QSettings().sync();
    QFile written(QSettings().fileName());
    // A file that was not created counts as empty text, which is a valid outcome: there was
    // nothing to write.
    const QByteArray text = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    EXPECT_FALSE(text.contains(c.key.toUtf8())) << text.toStdString();
}

// Each change has to differ from the default, or nothing would show whether it was refused: the
// sandbox starts on and is switched off with 1, the mail starts off and is switched on with 0. The
// names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Writes, SettingsWindowUnsaved,
    testing::Values(
        UnsavedCase{"sandbox", "sandboxCommands",
                    [](SettingsWindow& s) { s.general()->chooseSandbox(1); },
                    [](SettingsWindow& s) { return s.general()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.general()->sandboxOn()); },
                    [] { return QVariant(AppSettings::sandboxEnabled()); }},
        UnsavedCase{"folding", "replierCodeLong",
                    [](SettingsWindow& s) { s.general()->chooseReplierCode(1); },
                    [](SettingsWindow& s) { return s.general()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.general()->replierCodeOn()); },
                    [] { return QVariant(AppSettings::replierCodeLong()); }},
        UnsavedCase{"blenderPath", "blenderPath",
                    [](SettingsWindow& s) { s.general()->setBlenderPath("/opt/blender"); },
                    [](SettingsWindow& s) { return s.general()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.general()->blenderPath()); },
                    [] { return QVariant(QSettings().value("blenderPath").toString()); }},
        UnsavedCase{"blenderRemote", "blenderRemote",
                    [](SettingsWindow& s) { s.general()->setBlenderRemote("ada@atelier"); },
                    [](SettingsWindow& s) { return s.general()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.general()->blenderRemote()); },
                    [] { return QVariant(QSettings().value("blenderRemote").toString()); }},
        UnsavedCase{"defaultModel", "defaultModel",
                    [](SettingsWindow& s) { s.models()->chooseDefault("glm-5.3:cloud"); },
                    [](SettingsWindow& s) { return s.models()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.models()->defaultModel()); },
                    [] { return QSettings().value("defaultModel", "gemma4:12b"); }},
        UnsavedCase{"escalationModel", "escalationModel",
                    [](SettingsWindow& s) { s.models()->chooseEscalation("glm-5.3:cloud"); },
                    [](SettingsWindow& s) { return s.models()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.models()->escalation()); },
                    [] { return QVariant(QSettings().value("escalationModel").toString()); }},
        UnsavedCase{"mailSwitch", CourrielReglages::cleActif,
                    [](SettingsWindow& s) { s.mail()->chooseActif(0); },
                    [](SettingsWindow& s) { return s.mail()->saveFailure(); },
                    [](SettingsWindow& s) { return QVariant(s.mail()->actif()); },
                    [] { return QVariant(CourrielReglages::actif()); }},
        UnsavedCase{
            "mailAddress", CourrielReglages::cleAdresse,
            [](SettingsWindow& s) { s.mail()->setAdresse("ada@example.org"); },
            [](SettingsWindow& s) { return s.mail()->saveFailure(); },
            [](SettingsWindow& s) { return QVariant(s.mail()->adresse()); },
            [] { return QVariant(QSettings().value(CourrielReglages::cleAdresse).toString()); }},
        UnsavedCase{"githubClientID", "githubClientID",
                    [](SettingsWindow& s) {
                        // Filling the field stores nothing; submitting does, so the write that
                        // fails is the second call. This case compares no control: `shown` gives
                        // an invalid QVariant, which equals the value of a key that is not set.
                        s.connectors()->setClientIDField("Iv1.abc");
                        s.connectors()->submitClientID();
                    },
                    [](SettingsWindow& s) { return s.connectors()->saveFailure(); },
                    [](SettingsWindow&) { return QVariant(); },
                    [] { return QSettings().value("githubClientID"); }},
        UnsavedCase{
            "pins", "pinnedConversations", [](SettingsWindow&) {},
            [](SettingsWindow&) {
                // togglePin() makes the write and returns an optional text, which unsavedLine()
                // turns into the sentence the test expects. A pin is stored as project and
                // conversation joined by '|', here "p|chat_1".
                return SettingsWrite::unsavedLine(
                    AppSettings::togglePin("p", "chat_1").value_or(QString()));
            },
            [](SettingsWindow&) { return QVariant(AppSettings::isPinned("p", "chat_1")); },
            [] { return QVariant(AppSettings::pinnedConversations().contains("p|chat_1")); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, BlenderRowFollowsTheLocationAndTheRemote) {
    SettingsWindow& settings = opening();
    GeneralSettings& general = *settings.general();
    // The result depends on the machine. The texts and the download page for a missing Blender are
    // checked only where none is found; the rest of the test brings its own file and runs
    // everywhere.
    const bool installedHere = general.blenderDetecte();
    if (!installedHere) {
        EXPECT_TRUE(general.blenderHelp().contains(QStringLiteral("three.js")));
        // Spaces alone count as a remote for the help text.
        general.setBlenderRemote(QStringLiteral(" "));
        EXPECT_TRUE(general.blenderHelp().startsWith(QStringLiteral("Absent de cet ordinateur")));
        general.installBlender();
        EXPECT_EQ(opened.pages, QList<QUrl>{QUrl(GeneralSettings::downloadPage)});
    }
    const QString blender = home.filePath(QStringLiteral("blender"));
    // A one-line script with its execute bit set is enough for blenderDetecte() to report the
    // location as found, so the test needs no real Blender.
    QFile file(blender);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeUser);
    // Created after the earlier edits to the remote field, so the count of 1 belongs to
    // setBlenderPath() alone.
    QSignalSpy changed(&general, &GeneralSettings::changed);
    general.setBlenderPath(blender);
    EXPECT_EQ(setting("blenderPath"), blender);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(general.blenderDetecte());
    EXPECT_EQ(general.blenderHelp(),
              QStringLiteral("Trouve ici : ") + blender +
                  QStringLiteral(". L'agent modelise en 3D en ecrivant des scripts Python, sans "
                                 "jamais ouvrir l'interface."));
    general.revealProjects();
    EXPECT_EQ(opened.revealed.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(opened.revealed.first())) << "the folder is never created";
}

TEST_F(SettingsWindowTest, ModelChoicesAndTheAutomaticEscalation) {
    QSettings().setValue("escalationModel", "glm-5.3:cloud");
    // qwen3:cloud is offered too, but appears in neither list of choices: only names of the family
    // are proposed, plus the local default currently in use. Nothing is stored for the default, so
    // that is gemma4:12b.
    SettingsWindow& settings =
        opening(1, {"glm-5.3:cloud", "glm-5.3-flash:cloud", "gemma4:12b", "qwen3:cloud"});
    ModelSettings& models = *settings.models();
    // The local default stays offered, last, under its own name.
    EXPECT_EQ(models.defaultChoices(),
              QStringList({"glm-5.3-flash:cloud", "glm-5.3:cloud", "gemma4:12b"}));
    // The leading empty name stands for the automatic escalation, and label() gives it its visible
    // text.
    EXPECT_EQ(models.escalationChoices(),
              QStringList({"", "glm-5.3-flash:cloud", "glm-5.3:cloud"}));
    EXPECT_EQ(ModelSettings::label(QString()), QStringLiteral("Automatique (conseille)"));
    EXPECT_EQ(ModelSettings::label(QStringLiteral("gemma4:12b")), QStringLiteral("gemma4:12b"));

    // Going back to automatic removes the key. Storing an empty text would leave the same choice
    // recorded in two different ways.
    models.chooseEscalation(QString());
    EXPECT_FALSE(QSettings().contains("escalationModel")) << "no empty text is left behind";
    models.chooseEscalation(QStringLiteral("glm-5.3-flash:cloud"));
    EXPECT_EQ(setting("escalationModel"), QStringLiteral("glm-5.3-flash:cloud"));
    models.chooseDefault(QStringLiteral("glm-5.3:cloud"));
    EXPECT_EQ(setting("defaultModel"), QStringLiteral("glm-5.3:cloud"));
    // gemma4:12b is still offered, yet it leaves the choices, because the default chosen above is
    // now a cloud model.
    settings.open(1, {"glm-5.3:cloud", "gemma4:12b"});
    EXPECT_EQ(models.defaultChoices(), QStringList{"glm-5.3:cloud"}) << "no local model now";
}

TEST_F(SettingsWindowTest, ModelsAreSnappedWhenShownAndWhenTheListChanges) {
    QSettings().setValue("defaultModel", "glm-4:cloud");
    QSettings().setValue("escalationModel", "glm-4-flash:cloud");
    // Uses make() rather than opening(), so that open() and shown() can be checked as separate
    // steps.
    SettingsWindow& settings = make();
    settings.open(1, {"gemma4:12b"});
    settings.shown();
    // No model of the family: nothing moves.
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("glm-4:cloud"));
    EXPECT_EQ(setting("defaultModel"), QStringLiteral("glm-4:cloud"));

    // The new list has one cloud name of the family, so both stored values, which it does not
    // offer, move to that name and the new values are written.
    settings.setAvailableModels({"gemma4:12b", "glm-5.3:cloud"});
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("glm-5.3:cloud"));
    EXPECT_EQ(settings.models()->escalation(), QStringLiteral("glm-5.3:cloud"));
    EXPECT_EQ(setting("defaultModel"), QStringLiteral("glm-5.3:cloud"));
    EXPECT_EQ(setting("escalationModel"), QStringLiteral("glm-5.3:cloud"));

    // Opened again with the family already offered: snapped when shown, not before.
    settings.hidden();
    // Changed directly in the settings while the window is hidden; the next open() has to read it
    // again. "autre:cloud" is not offered, so it must be replaced, but only once the window is
    // shown.
    QSettings().setValue("defaultModel", "autre:cloud");
    settings.open(1, {"glm-5.3-flash:cloud"});
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("autre:cloud"));
    settings.shown();
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("glm-5.3-flash:cloud"));

    // The window's own order: the sheet is shown before the state is read. The snap waits for
    // the stored values, and a local default that nothing local replaces stays.
    settings.hidden();
    // Stores a local default that none of the lists offered below contains, to check that a local
    // choice is kept while the cloud escalation follows the list.
    QSettings().setValue("defaultModel", "gemma4:12b");
    // Shown before open() has read the state. Snapping now would work on the values of the
    // previous opening and could overwrite the default just stored.
    settings.shown();
    EXPECT_EQ(setting("defaultModel"), QStringLiteral("gemma4:12b"));
    // The window already counts as shown, so open() itself brings the snap. The escalation takes
    // the one cloud name offered, and takes the other when setAvailableModels() replaces the list
    // below.
    settings.open(1, {"glm-5.3:cloud"});
    EXPECT_EQ(settings.models()->defaultModel(), QStringLiteral("gemma4:12b"));
    EXPECT_EQ(setting("defaultModel"), QStringLiteral("gemma4:12b"));
    EXPECT_EQ(setting("escalationModel"), QStringLiteral("glm-5.3:cloud"));
    settings.setAvailableModels({"glm-5.3-flash:cloud"});
    EXPECT_EQ(setting("escalationModel"), QStringLiteral("glm-5.3-flash:cloud"));
}

TEST_F(SettingsWindowTest, MailSwitchAddressAndKeyInTheSecretService) {
    SettingsWindow& settings = opening(3);
    MailSettings& mail = *settings.mail();
    // Turning the mail on stores the switch without a reset notification; only turning it off
    // posts one.
    mail.chooseActif(0);
    EXPECT_EQ(QSettings().value("courrielActif"), QVariant(true));
    EXPECT_EQ(posted(NotificationName::courrielReinitialisee), 0);
    mail.chooseActif(1);
    EXPECT_EQ(QSettings().value("courrielActif"), QVariant(false));
    EXPECT_EQ(posted(NotificationName::courrielReinitialisee), 1);
    // Already off, yet it posts again: the notification follows the choice and not a change of
    // value.
    mail.chooseActif(1);
    EXPECT_EQ(posted(NotificationName::courrielReinitialisee), 2) << "off again posts again";

    // There is nothing to delete at first. The address alone is enough to make the configuration
    // deletable, with no key stored and the switch off.
    EXPECT_FALSE(mail.supprimable());
    mail.setAdresse(QStringLiteral("moi@example.org"));
    EXPECT_EQ(setting("courrielAdresse"), QStringLiteral("moi@example.org"));
    EXPECT_TRUE(mail.supprimable());

    // The key is typed in groups separated by spaces. The spaces are taken out for the keychain
    // but stay in the field, so the text does not change while the user is typing.
    mail.setMotDePasse(QStringLiteral("abcd efgh ijkl mnop"));
    EXPECT_EQ(KeychainStore::get(CourrielReglages::serviceMotDePasse),
              QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(mail.motDePasse(), QStringLiteral("abcd efgh ijkl mnop")) << "kept as typed";
    EXPECT_EQ(mail.trousseauErreur(), QString());
    // An emptied field removes the keychain entry instead of storing an empty key.
    mail.setMotDePasse(QString());
    EXPECT_FALSE(KeychainStore::get(CourrielReglages::serviceMotDePasse).has_value());

    // A new window shows the stored key, masked by the view.
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("cle"), CourrielReglages::serviceMotDePasse));
    // The entry was written straight to the keychain, so finding it in the field shows that open()
    // reads the keychain again.
    settings.open(3, {});
    EXPECT_EQ(mail.motDePasse(), QStringLiteral("cle"));
    EXPECT_FALSE(mail.actif());
    EXPECT_EQ(mail.adresse(), QStringLiteral("moi@example.org"));
}

TEST_F(SettingsWindowTest, DeletingTheMailConfigurationAfterConfirmation) {
    QSettings().setValue("courrielActif", true);
    QSettings().setValue("courrielAdresse", "moi@example.org");
    // Seeded to show the limit of the deletion: the categories belong to the mail store and must
    // still be there at the end.
    QSettings().setValue(CourrielStore::cleCategories, QStringList{"Factures"});
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("cle"), CourrielReglages::serviceMotDePasse));
    Courriel old;
    old.sujet = QStringLiteral("ancien");
    // One mail in the store makes it visible whether it was emptied; make() hands the window a
    // callback that does so through forgetMails().
    courriel.setMails({old});
    SettingsWindow& settings = opening(3);
    MailSettings& mail = *settings.mail();

    // The first request is cancelled. Switch, address, key, mails and notifications are then
    // checked one by one, since a cancelled deletion must leave every one of them as it was.
    mail.demanderSuppression();
    EXPECT_TRUE(mail.showSupprimer());
    mail.annulerSuppression();
    EXPECT_FALSE(mail.showSupprimer());
    EXPECT_TRUE(mail.actif());
    EXPECT_EQ(setting("courrielAdresse"), QStringLiteral("moi@example.org"));
    EXPECT_EQ(KeychainStore::get(CourrielReglages::serviceMotDePasse), QStringLiteral("cle"));
    EXPECT_EQ(courriel.mails().size(), 1);
    EXPECT_EQ(posted(NotificationName::courrielReinitialisee), 0);

    mail.demanderSuppression();
    // Only this call deletes. It clears the address and the key, turns the switch off, empties the
    // mail store and posts a single reset notification.
    mail.confirmerSuppression();
    EXPECT_FALSE(mail.showSupprimer());
    EXPECT_FALSE(mail.actif());
    EXPECT_EQ(mail.adresse(), QString());
    EXPECT_EQ(mail.motDePasse(), QString());
    EXPECT_FALSE(mail.supprimable());
    // The switch is stored as false rather than removed: a missing key would give an invalid
    // QVariant, which is not equal to false.
    EXPECT_EQ(QSettings().value("courrielActif"), QVariant(false));
    EXPECT_EQ(setting("courrielAdresse"), QString());
    EXPECT_FALSE(KeychainStore::get(CourrielReglages::serviceMotDePasse).has_value());
    EXPECT_TRUE(courriel.mails().isEmpty());
    EXPECT_EQ(posted(NotificationName::courrielReinitialisee), 1);
    EXPECT_EQ(QSettings().value(CourrielStore::cleCategories).toStringList(),
              QStringList{"Factures"})
        << "the learned categories stay";
}

TEST_F(SettingsWindowTest, OpeningTheMailAreaClosesTheWindowFirst) {
    SettingsWindow& settings = opening(3);
    QStringList order;
    // Both connections end with this object. The notification center outlives the test, so without
    // it a later notification would call a lambda whose `order` no longer exists. It is declared
    // after `order` and so is destroyed first.
    QObject context;
    QObject::connect(&settings, &SettingsWindow::dismissRequested, &context,
                     [&] { order << "dismiss"; });
    QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted, &context,
                     [&](const QString& name) { order << name; });
    // The order matters: the window asks to be closed before the notification that opens the mail
    // area, so the mail area does not open behind it.
    settings.mail()->ouvrirMessagerie();
    EXPECT_EQ(order, QStringList({"dismiss", NotificationName::ouvrirCourriel}));
    settings.mail()->createKey();
    EXPECT_EQ(opened.pages, QList<QUrl>{QUrl(MailSettings::keyPage)});
}

TEST_F(SettingsWindowTest, ConnectorsFileLoginAndDisconnection) {
    StandinServer github;
    ASSERT_TRUE(github.listen());
    // Both addresses lead GitHub requests to the local server. They are set for the whole process,
    // so they are removed again at the end of the test.
    qputenv("KORVU_GITHUB_URL", github.baseUrl().toString().toUtf8());
    qputenv("KORVU_GITHUB_API_URL", github.baseUrl().toString().toUtf8());
    // One answer is queued for one lookup; the request count further down checks that no second
    // one is made.
    github.enqueue("GET", "/user", StandinResponse::json(200, {{"login", "octo"}}));
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("gho_jeton"), GitHubHosts::tokenService));
    QSettings().setValue("githubClientID", "Iv1.abc");
    // Leaves a status from an earlier sign-in, so that the disconnection can be seen to clear it.
    rituel.setMessage(QStringLiteral("GitHub connecte"));

    SettingsWindow& settings = opening(2);
    ConnectorSettings& connectors = *settings.connectors();
    EXPECT_TRUE(connectors.connecte());
    EXPECT_EQ(connectors.connecteText(), QStringLiteral("Connecte"));
    // Fills the field from the settings at once and starts the login lookup, whose answer comes
    // later through the event loop. Until then the text is only "Connecte", without a name.
    connectors.appear();
    EXPECT_EQ(connectors.clientIDField(), QStringLiteral("Iv1.abc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectors.githubLogin().has_value(); }, 10000));
    EXPECT_EQ(connectors.connecteText(), QStringLiteral("Connecte — octo"));
    EXPECT_EQ(rituel.login(), QStringLiteral("octo"));
    EXPECT_EQ(github.requests("/user").first().header("Authorization"), "Bearer gho_jeton");
    connectors.appear();
    EXPECT_EQ(github.requests("/user").size(), 1) << "a known login is not looked up again";

    // Typing alone stores nothing; Return stores the text as typed, empty included.
    connectors.setClientIDField(QString());
    // Editing the field alone must not touch the stored value; that happens on submit.
    EXPECT_EQ(setting("githubClientID"), QStringLiteral("Iv1.abc"));
    connectors.submitClientID();
    // setting() gives an empty text for a missing key as well, so contains() is what proves that
    // the empty text was stored.
    EXPECT_TRUE(QSettings().contains("githubClientID"));
    EXPECT_EQ(setting("githubClientID"), QString());

    // Disconnecting removes the token and clears both the login and the status the ritual kept, so
    // the tab cannot go on showing the old name.
    connectors.deconnecter();
    EXPECT_FALSE(KeychainStore::get(GitHubHosts::tokenService).has_value());
    EXPECT_FALSE(connectors.connecte());
    EXPECT_FALSE(rituel.login().has_value());
    EXPECT_EQ(connectors.statut(), QString());

    const QString mcp = home.filePath(QStringLiteral("config/mcp.json"));
    EXPECT_TRUE(connectors.mcpHelp().contains(QStringLiteral("Korvu (") + mcp + u')'));
    // Neither the file nor its folder exists yet. The first call creates both, with an empty set
    // of servers, before it opens the folder.
    connectors.ouvrirMcp();
    QFile file(mcp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"serveurs\": {}}"));
    file.close();
    // Replaces the content with one that has a server, as a user would, so that the second call
    // can be seen to leave an existing file alone.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"serveurs\": {\"a\": {}}}");
    file.close();
    connectors.ouvrirMcp();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"serveurs\": {\"a\": {}}}")) << "never overwritten";
    // The folder is opened on each call, whether or not the file had to be created.
    EXPECT_EQ(opened.folders, QStringList({home.filePath("config"), home.filePath("config")}));
    qunsetenv("KORVU_GITHUB_URL");
    qunsetenv("KORVU_GITHUB_API_URL");
}

// No MCP connection outlives a disconnection: the next use opens a fresh one.
TEST_F(SettingsWindowTest, DisconnectingGitHubStopsTheMcpServers) {
    StandinServer mcp;
    ASSERT_TRUE(mcp.listen());
    // Plays a small JSON-RPC server. Each reply repeats the request's id, by which a client
    // matches it to its call; tools/list gets one tool, and any other method gets an empty result.
    mcp.route("POST", "/mcp/", [](const StandinRequest& request) {
        const QJsonObject message = request.json();
        QJsonObject result;
        if (message.value("method") == "tools/list")
            result = {{"tools", QJsonArray{QJsonObject{{"name", "outil"}}}}};
        return StandinResponse::json(
            200, {{"jsonrpc", "2.0"}, {"id", message.value("id")}, {"result", result}});
    });
    // The configuration is written before the registry is first asked for a connection, and the
    // fixture does not create its folder.
    QDir().mkpath(home.filePath("config"));
    QFile config(home.filePath("config/mcp.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QJsonDocument(
            QJsonObject{
                {"serveurs",
                 QJsonObject{
                     {"local",
                      QJsonObject{{"url", mcp.baseUrl().resolved(QUrl("mcp/")).toString()}}}}}})
            .toJson());
    config.close();
    // QCoro::waitFor() runs an event loop until the task is done, so the server in this same
    // process can answer meanwhile.
    ASSERT_TRUE(QCoro::waitFor(registry.connection(QStringLiteral("local"))));
    // The number of requests the first connection took. Comparing counts shows whether a
    // connection was reused without relying on how many messages setting one up takes. The name
    // hides the fixture's `opened` inside this test.
    const qsizetype opened = mcp.requests("/mcp/").size();
    ASSERT_GT(opened, 0);
    ASSERT_TRUE(QCoro::waitFor(registry.connection(QStringLiteral("local"))));
    EXPECT_EQ(mcp.requests("/mcp/").size(), opened) << "kept while connected";

    SettingsWindow& settings = opening(2);
    settings.connectors()->deconnecter();
    // The registry must not give back the connection from before the disconnection. More requests
    // than before mean that it set up a new one.
    ASSERT_TRUE(QCoro::waitFor(registry.connection(QStringLiteral("local"))));
    EXPECT_GT(mcp.requests("/mcp/").size(), opened) << "a fresh connection after the stop";
}

TEST_F(SettingsWindowTest, CancellingTheGitHubSignInKeepsItsLastStatus) {
    StandinServer github;
    ASSERT_TRUE(github.listen());
    qputenv("KORVU_GITHUB_URL", github.baseUrl().toString().toUtf8());
    QSettings().setValue("githubClientID", "Iv1.abc");
    // The code is given with an interval of 60 seconds between polls, far longer than the test, so
    // the sign-in is still waiting when it is cancelled.
    github.route("POST", "/login/device/code", [](const StandinRequest&) {
        return StandinResponse::json(200,
                                     {{"device_code", "d"},
                                      {"user_code", "ABCD-1234"},
                                      {"verification_uri", "https://github.exemple/login/device"},
                                      {"interval", 60}});
    });
    // A poll that does come is told that the user has not confirmed yet, which keeps the sign-in
    // open instead of ending it.
    github.route("POST", "/login/oauth/access_token", [](const StandinRequest&) {
        return StandinResponse::json(200, {{"error", "authorization_pending"}});
    });
    SettingsWindow& settings = opening(2);
    ConnectorSettings& connectors = *settings.connectors();
    connectors.connecter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectors.attente(); }, 10000));
    EXPECT_EQ(connectors.userCode(), QStringLiteral("ABCD-1234"));
    // The page named in the help takes its host from the configured GitHub address and not from
    // verification_uri, whose host here is different.
    EXPECT_TRUE(connectors.githubHelp().startsWith(
        QStringLiteral("En attente de ta confirmation — la page ") + github.baseUrl().host() +
        QStringLiteral("/login/device s'est ouverte")));
    // Set just before cancelling, so the check below shows that annuler() stops the ritual but
    // leaves its last message readable.
    rituel.setMessage(QStringLiteral("dernier statut"));
    connectors.annuler();
    EXPECT_FALSE(connectors.attente());
    EXPECT_FALSE(connectors.connecte());
    EXPECT_FALSE(rituel.isRunning());
    EXPECT_EQ(connectors.statut(), QStringLiteral("dernier statut"));
    qunsetenv("KORVU_GITHUB_URL");
}

TEST_F(SettingsWindowTest, AccountCounterAndLimitsFromTheAccountServer) {
    // Three hours after the fixture's clock, written in UTC with milliseconds. As that clock does
    // not move, the text is exactly 3 h 0 min.
    const QString reset = now.toUTC().addSecs(3 * 3600).toString(Qt::ISODateWithMs);
    // The second window has no resetAt on purpose: its gauge still shows, with a note whose
    // duration is empty.
    signIn({{"used", 1200},
            {"limit", 5000},
            {"remaining", 3800},
            {"fenetre4h", QJsonObject{{"used", 9000}, {"limit", 10000}, {"resetAt", reset}}},
            {"fenetre5j", QJsonObject{{"used", 6000}, {"limit", 10000}}}});
    SettingsWindow& settings = opening(6);
    AccountSettings& compte = *settings.account();
    EXPECT_TRUE(compte.signedIn());
    EXPECT_EQ(compte.email(), QStringLiteral("ada@example.org"));
    // Signed in but with no figures yet already counts as progress, before any request is made.
    EXPECT_EQ(compte.limitsState(), QStringLiteral("progress"));
    compte.appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000));
    EXPECT_EQ(compte.counterText(), QStringLiteral("1200/5000"));
    EXPECT_FALSE(compte.counterDanger());
    EXPECT_EQ(compte.counterHelp(),
              QStringLiteral("Se réinitialise chaque mois. Le local ne compte pas."));
    EXPECT_EQ(settings.subtitle(), QStringLiteral("ada@example.org · 1200/5000 tokens ce mois-ci"));

    // The usage tab finds the figures there and asks nothing more.
    compte.fetchLimits();
    // appear() has made the one request. fetchLimits() finds the figures already there, so going
    // from the account page to the usage page costs no second one.
    EXPECT_EQ(accountServer.requests("/api/me").size(), 1);
    EXPECT_EQ(compte.limitsState(), QStringLiteral("gauges"));
    const QVariantMap four = compte.gauge4h();
    // 10000 - 9000 = 1000 tokens left, and 0.9 of the limit is in the danger range. The other
    // window sits at exactly 0.6 and stays calm.
    EXPECT_EQ(four.value("restants").toString(), QStringLiteral("1.0 k restants"));
    EXPECT_EQ(four.value("niveau").toInt(), int(UsageFigures::Jauge::Niveau::danger));
    EXPECT_EQ(four.value("note").toString(), QStringLiteral("recharge dans 3 h 0 min"));
    EXPECT_EQ(compte.gauge5j().value("note").toString(), QStringLiteral("renouvellement "));
    EXPECT_EQ(compte.gauge5j().value("niveau").toInt(), int(UsageFigures::Jauge::Niveau::calme));

    compte.seDeconnecter();
    EXPECT_FALSE(compte.signedIn());
    EXPECT_FALSE(compte.hasInfo());
    EXPECT_FALSE(KeychainStore::get(sessionService).has_value());
    EXPECT_EQ(compte.limitsState(), QStringLiteral("note"));
}

TEST_F(SettingsWindowTest, UsedUpMonthShowsTheLimitInTheDangerColour) {
    // The month is used up, with `remaining` already below zero. Only the first window is sent,
    // and empty, so the limits section has no pair of gauges to draw.
    signIn({{"used", 5000}, {"limit", 5000}, {"remaining", -2}, {"fenetre4h", QJsonObject{}}});
    SettingsWindow& settings = opening(6);
    AccountSettings& compte = *settings.account();
    compte.appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000));
    EXPECT_TRUE(compte.counterDanger());
    EXPECT_EQ(compte.counterHelp(),
              QStringLiteral("Limite du mois atteinte : attends le mois prochain. Les modèles "
                             "locaux restent libres et illimités."));
    // A reply with one window only shows the note, not a single gauge.
    EXPECT_EQ(compte.limitsState(), QStringLiteral("note"));
}

TEST_F(SettingsWindowTest, RefusedSessionLeadsToNotSignedInWithTheNotice) {
    signIn();
    // The token stays in the keychain and the e-mail in the settings; only the server stops
    // accepting the session. The window therefore opens signed in and learns of the refusal from
    // its first request.
    account.expireSessions();
    SettingsWindow& settings = opening(4);
    AccountSettings& compte = *settings.account();
    compte.fetchLimits();
    // Read before the event loop runs again, so this is the state while the request is under way.
    EXPECT_EQ(compte.limitsState(), QStringLiteral("progress"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !compte.signedIn(); }, 10000));
    EXPECT_FALSE(compte.limiteVerifEchec()) << "signed out: the note, not the retry link";
    EXPECT_EQ(compte.limitsState(), QStringLiteral("note"));
    EXPECT_EQ(compte.accountMessage(), QStringLiteral("Ta session a expiré — reconnecte-toi."));
    // One refused request gives one notification, which the rest of the program can act on once.
    EXPECT_EQ(posted(NotificationName::sessionExpiree), 1);
}

TEST_F(SettingsWindowTest, FailedLimitsFetchOffersTheRetry) {
    signIn({{"fenetre4h", QJsonObject{{"used", 1}, {"limit", 10}}},
            {"fenetre5j", QJsonObject{{"used", 2}, {"limit", 10}}}});
    // A queued answer serves a single request and comes before the profile set by signIn(). The
    // first fetch fails with 500, and the retry gets the normal figures.
    accountServer.enqueue("GET", "/api/me", StandinResponse::json(500, {{"error", "panne"}}));
    SettingsWindow& settings = opening(4);
    AccountSettings& compte = *settings.account();
    compte.fetchLimits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.limiteVerifEchec(); }, 10000));
    EXPECT_EQ(compte.limitsState(), QStringLiteral("retry"));
    EXPECT_TRUE(compte.signedIn());
    // The retry replaces the link with the progress state in the same call, so a second press has
    // no link to land on.
    compte.retryLimits();
    EXPECT_EQ(compte.limitsState(), QStringLiteral("progress")) << "the link goes at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000));
    EXPECT_EQ(compte.limitsState(), QStringLiteral("gauges"));
}

// The usage page shown while the account page's fetch is under way waits on that fetch: when
// it fails, the retry link shows, and no second request is made meanwhile.
TEST_F(SettingsWindowTest, ALimitsSectionWaitingOnTheAccountPagesFailedFetchOffersTheRetry) {
    signIn({{"fenetre4h", QJsonObject{{"used", 1}, {"limit", 10}}},
            {"fenetre5j", QJsonObject{{"used", 2}, {"limit", 10}}}});
    bool released = false;
    StandinResponse held;
    held.status = 500;
    // The body is held back until `released` turns true, which lets the test act while the request
    // is under way. The lambda refers to the local variable, so the variable has to live as long
    // as the reply may still be pending.
    held.pieces = {{R"({"error":"panne"})", 0, [&released] { return released; }}};
    accountServer.enqueue("GET", "/api/me", held);
    SettingsWindow& settings = opening(6);
    AccountSettings& compte = *settings.account();
    compte.appear();
    // Waits until the server has the request, so that the next call really meets a fetch in
    // progress and not one about to start.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return accountServer.requests("/api/me").size() == 1; }, 10000));
    // Must join the fetch of the account page: it shows the progress state and sends nothing
    // itself.
    compte.fetchLimits();
    EXPECT_EQ(compte.limitsState(), QStringLiteral("progress"));
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.limiteVerifEchec(); }, 10000));
    EXPECT_EQ(compte.limitsState(), QStringLiteral("retry"));
    // Counted after the failure, before the retry: both pages were served by the same request.
    EXPECT_EQ(accountServer.requests("/api/me").size(), 1);
    compte.retryLimits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000));
    EXPECT_EQ(compte.limitsState(), QStringLiteral("gauges"));
}

// The profile asked for before a sign-out arrives after it: nothing of that account comes back,
// neither in the settings nor on the pages. The same with a sign-in to another account
// meanwhile: that one gets its own profile.
TEST_F(SettingsWindowTest, AProfileThatArrivesAfterASignOutIsDropped) {
    const QJsonObject limits{{"used", 10},
                             {"limit", 50},
                             {"remaining", 40},
                             {"fenetre4h", QJsonObject{{"used", 1}, {"limit", 10}}},
                             {"fenetre5j", QJsonObject{{"used", 2}, {"limit", 10}}}};
    // The first round stays signed out; the second signs in to another account before the late
    // reply arrives. Both use the same held reply.
    for (const bool signInAgain : {false, true}) {
        const std::string name = signInAgain ? "signed in to another account" : "signed out";
        // signIn() starts the server again, so it is closed between rounds. The requests are
        // cleared because each round waits for the count to reach exactly one.
        accountServer.close();
        accountServer.clearRequests();
        signIn(limits);
        bool released = false;
        StandinResponse held;
        held.headers = {{"Content-Type", "application/json"}};
        QJsonObject profile = limits;
        // The e-mail makes the late reply a complete profile, able to bring the old account back
        // if it were not dropped.
        profile.insert("email", "ada@example.org");
        held.pieces = {{QJsonDocument(profile).toJson(QJsonDocument::Compact), 0,
                        [&released] { return released; }}};
        accountServer.enqueue("GET", "/api/me", held);
        // Each round gets a window of its own, which replaces the one from the round before.
        SettingsWindow& settings = opening(4);
        AccountSettings& compte = *settings.account();
        compte.fetchLimits();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return accountServer.requests("/api/me").size() == 1; }, 10000))
            << name;
        // Signs out while the reply is still held; from here on, whatever it brings belongs to an
        // account that is no longer in use.
        compte.seDeconnecter();
        if (signInAgain) {
            account.addAccount(QStringLiteral("bob@example.org"), QStringLiteral("secret"));
            account.addSession(QStringLiteral("jeton-bob"), QStringLiteral("bob@example.org"));
            account.setProfileExtra(QStringLiteral("bob@example.org"), limits);
            // Takes the place of the first account's token under the same keychain service, as a
            // new sign-in does.
            ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton-bob"), sessionService));
            QSettings().setValue(QStringLiteral("accountEmail"), QStringLiteral("bob@example.org"));
            // Showing and closing the sign-in sheet makes the page read the stored account again,
            // here without going through the form.
            compte.setShowConnexion(true);
            compte.setShowConnexion(false);
        }
        // Created after the sign-out, so the signals of the sign-out itself are not counted.
        QSignalSpy changed(&compte, &AccountSettings::changed);
        released = true;
        // Waiting for a signal after the release gives the late reply time to be handled. Without
        // it, the checks below could pass simply because nothing had arrived yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 10000)) << name;
        if (!signInAgain) {
            EXPECT_FALSE(QSettings().contains(QStringLiteral("accountEmail"))) << name;
            EXPECT_FALSE(compte.signedIn()) << name;
            EXPECT_FALSE(compte.hasInfo()) << name;
            EXPECT_EQ(compte.limitsState(), QStringLiteral("note")) << name;
            // The remaining checks concern the second account, which this round does not have.
            continue;
        }
        // The other account's profile follows: its e-mail, never the old one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000)) << name;
        EXPECT_EQ(compte.email(), QStringLiteral("bob@example.org")) << name;
        EXPECT_EQ(QSettings().value(QStringLiteral("accountEmail")).toString(),
                  QStringLiteral("bob@example.org"))
            << name;
        // The last request carries the new token, so the figures shown come from the new session
        // and not from the reply that was held.
        EXPECT_EQ(accountServer.requests("/api/me").last().header("Authorization"),
                  "Bearer jeton-bob")
            << name;
        EXPECT_EQ(compte.limitsState(), QStringLiteral("gauges")) << name;
    }
}

// The sheet closes once the sign-in's answer is stored, while its profile is still on the
// way: the account page shows the account at once, then its profile.
TEST_F(SettingsWindowTest, ASignInStoredBeforeItsSheetClosesShowsAtOnce) {
    TestCertificate::trustInProcess();
    ASSERT_TRUE(accountServer.listenTls(TestCertificate::shared()));
    QSettings().setValue(QStringLiteral("korvuServerURL"),
                         QStringLiteral("https://localhost:%1").arg(accountServer.port()));
    account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("secret-123"));
    account.setProfileExtra(QStringLiteral("ada@example.org"),
                            {{"used", 3}, {"limit", 9}, {"remaining", 6}});
    // Holds only the first profile reply, the one asked for by the sign-in itself. The page's own
    // request later gets the profile set above, with the same figures.
    bool released = false;
    StandinResponse held;
    held.headers = {{"Content-Type", "application/json"}};
    held.pieces = {{R"({"email":"ada@example.org","used":3,"limit":9,"remaining":6})", 0,
                    [&released] { return released; }}};
    accountServer.enqueue("GET", "/api/me", held);
    SettingsWindow& settings = opening(6);
    AccountSettings& compte = *settings.account();
    EXPECT_FALSE(compte.signedIn());
    compte.seConnecter();
    // What the sheet's form does, for a form that goes with the sheet.
    auto form = std::make_unique<QObject>();
    // The form is passed as the object the sign-in works for. The task starts at once and is kept
    // here, so that its result can be read after the form is gone.
    auto signingIn = AccountStore::signIn(QStringLiteral("ada@example.org"),
                                          QStringLiteral("secret-123"), form.get());
    // The profile is requested only after the sign-in has been answered, so its arrival at the
    // server marks the moment when the account is stored and its figures are not yet known.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return accountServer.requests("/api/me").size() == 1; }, 10000));
    // Destroys the form while its sign-in is still waiting for the profile, as closing the sheet
    // does.
    form.reset();
    compte.setShowConnexion(false);
    // Read with the profile still held, so the page relies on the stored account alone.
    EXPECT_TRUE(compte.signedIn());
    EXPECT_EQ(compte.email(), QStringLiteral("ada@example.org"));
    released = true;
    // The sign-in must end normally with its Info even though its form no longer exists. Waiting
    // for it also keeps `released` alive until the held reply has been used.
    EXPECT_TRUE(std::holds_alternative<AccountStore::Info>(QCoro::waitFor(std::move(signingIn))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return compte.hasInfo(); }, 10000));
    EXPECT_EQ(compte.counterText(), QStringLiteral("3/9"));
}

TEST_F(SettingsWindowTest, NotSignedInMakesNoRequest) {
    // A token without an e-mail is not a sign-in.
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton"), sessionService));
    // Tried from the usage page and from the account page, since either could start a request.
    SettingsWindow& settings = opening(4);
    settings.account()->fetchLimits();
    settings.account()->appear();
    EXPECT_FALSE(settings.account()->signedIn());
    EXPECT_EQ(settings.account()->limitsState(), QStringLiteral("note"));
    // The request count is what proves it: an attempt that was sent and then refused would also
    // end with the note.
    EXPECT_TRUE(accountServer.requests("/api/me").isEmpty());
}

TEST_F(SettingsWindowTest, UsageCardsAndRowsFollowThePeriodAndTheLedger) {
    SettingsWindow& settings = opening(4);
    UsageSettings& tab = *settings.usage();
    // The rest of the test counts the ledger's records, so it has to start from none.
    ASSERT_TRUE(tab.empty());
    EXPECT_EQ(tab.cards().at(0).toMap().value("value"), QStringLiteral("0"));
    EXPECT_EQ(tab.cards().at(3).toMap().value("value"), QStringLiteral("0 s"));

    // Two records through the ledger: the tab follows at once.
    QSignalSpy changed(&tab, &UsageSettings::changed);
    // The ledger tells the tab of each record, so two records give two signals and nothing has to
    // be reloaded.
    usage->record("p", "glm-5.3:cloud", StreamStats{std::nullopt, 500, 1000}, 40);
    usage->record("p", "gemma4:12b", StreamStats{std::nullopt, 10, 20}, 5);
    EXPECT_EQ(changed.count(), 2);
    // The ledger dates its records now; the tab's clock is an hour after the last one.
    now = QDateTime::currentDateTime().addSecs(3600);
    const QVariantList cards = tab.cards();
    EXPECT_EQ(cards.at(0).toMap().value("value"), QStringLiteral("2"));
    // The second card adds the last figures of the two StreamStats, 1000 + 20 = 1020, shown as 1.0
    // k. The third card adds the middle ones, 500 + 10, and the fourth adds 40 + 5 seconds.
    EXPECT_EQ(cards.at(1).toMap().value("value"), QStringLiteral("1.0 k"));
    EXPECT_EQ(cards.at(2).toMap().value("value"), QStringLiteral("510"));
    EXPECT_EQ(cards.at(3).toMap().value("value"), QStringLiteral("45 s"));
    const QVariantList rows = tab.rows();
    ASSERT_EQ(rows.size(), 2);
    // A cloud model of the family is listed under its public name, while a local one keeps its
    // own.
    EXPECT_EQ(rows.at(0).toMap().value("key"), QStringLiteral("Korvu Cime"));
    EXPECT_EQ(rows.at(0).toMap().value("detail"), QStringLiteral("1.5 k tokens · 1 gen."));
    EXPECT_EQ(rows.at(1).toMap().value("key"), QStringLiteral("gemma4:12b"));
    // The largest row sets the scale: 30 tokens against 1500.
    EXPECT_DOUBLE_EQ(rows.at(1).toMap().value("fraction").toDouble(), 30.0 / 1500.0);

    // A week later only "Tout" keeps them.
    now = now.addDays(8);
    // The tab filters again at each read, so moving the clock is enough to empty the week; no
    // signal is needed.
    EXPECT_TRUE(tab.empty());
    // Period 2 is everything and 0 is today; the tab opened on the week, which is 1.
    tab.setPeriod(2);
    EXPECT_EQ(tab.cards().at(0).toMap().value("value"), QStringLiteral("2"));
    tab.setPeriod(0);
    EXPECT_TRUE(tab.empty());
}

TEST_F(SettingsWindowTest, UpdateTabChecksOnceOnAppearAndOffersTheAction) {
    SettingsWindow& settings = opening(7);
    UpdateSettings& tab = *settings.updates();
    EXPECT_EQ(tab.versionTitle(), QStringLiteral("Korvu 1.4.2"));
    EXPECT_FALSE(tab.hasStatut());
    EXPECT_EQ(tab.etat(), QStringLiteral("inactif"));
    tab.appear();
    // Read before the reply can arrive: the check has started within appear() itself.
    EXPECT_EQ(tab.etat(), QStringLiteral("verification"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.etat() == "disponible"; }, 10000));
    EXPECT_EQ(tab.installLabel(), QStringLiteral("Installer 1.5.0"));
    EXPECT_TRUE(tab.hasStatut());
    // A report is already there, so showing the tab again starts no second check.
    tab.appear();
    EXPECT_EQ(feed.requests("/feed.json").size(), 1) << "a check has reported: none again";

    tab.installer();
    EXPECT_EQ(tab.etat(), QStringLiteral("telechargement"));

    feedStatus = 500;
    // verifier() does nothing during a download, so the state has to leave it first for the next
    // check to run.
    updates->set(UpdateSource::Etat::inactif);
    // Asked for by the user, so a failure ends in echec, where an automatic check would go back to
    // inactif.
    tab.verifier();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.etat() == "echec"; }, 10000));
    EXPECT_EQ(tab.statutVerif(), QStringLiteral("Vérification impossible."));
}

TEST_F(SettingsWindowTest, WithoutAnUpdateManagerTheTabShowsTheVersionAlone) {
    // Leaves the update manager and the clock unset, which make() always provides, to check that
    // the window works without them.
    SettingsWindow::Services services;
    services.usage = usage.get();
    services.forgetMails = [this] { forgetMails(courriel); };
    services.rituel = &rituel;
    services.registry = &registry;
    services.links = opened.links();
    SettingsWindow settings(services);
    settings.open(7, {});
    // Both calls must do nothing without a manager: the state stays inactif and no report appears.
    settings.updates()->appear();
    settings.updates()->verifier();
    EXPECT_EQ(settings.updates()->versionTitle(), QStringLiteral("Korvu 0"));
    EXPECT_EQ(settings.updates()->etat(), QStringLiteral("inactif"));
    EXPECT_FALSE(settings.updates()->hasStatut());
}

// Without a Secret Service the key cannot be kept: the row says so and nothing else moves.
TEST(MailKeyringTest, ARefusedKeyLeavesTheSettingsAndSaysWhy) {
    // The keychain reaches the Secret Service on the session bus of its first call.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // A write that succeeds means that the keychain connected to a real service earlier in this
    // process, so the bus address set above had no effect and the refusal cannot be produced.
    if (KeychainStore::set(QStringLiteral("sonde"), QStringLiteral("com.korvu.test")))
        GTEST_SKIP() << "the keychain was reached before; run this case in its own process";
    QSettings().clear();
    QSettings().setValue("courrielActif", true);
    QSettings().setValue("courrielAdresse", "moi@example.org");
    CourrielStore store;
    // Built directly, without the window, since only the keychain, the settings and the reset
    // callback are involved.
    MailSettings mail([&store] { forgetMails(store); }, {});
    mail.load();
    mail.setMotDePasse(QStringLiteral("abcd"));
    EXPECT_EQ(mail.trousseauErreur(), MailSettings::refusEnregistrement);
    // The refused key changes neither the switch nor the address; the notice is the only effect.
    EXPECT_TRUE(mail.actif());
    EXPECT_EQ(setting("courrielAdresse"), QStringLiteral("moi@example.org"));
    EXPECT_EQ(QSettings().value("courrielActif"), QVariant(true));
    // A key typed again once the keyring answers clears the notice; here it still refuses.
    mail.setMotDePasse(QStringLiteral("abcde"));
    EXPECT_EQ(mail.trousseauErreur(), MailSettings::refusEnregistrement);
}

// ---------------------------------------------------------------------------------------------
// The views, in a real window

class SettingsViewTest : public SettingsWindowTest {
protected:
    // Opens the settings on a tab and shows them in a real window, ready for input. Returns null
    // when the QML does not load, so callers assert on the result before they look for items.
    QQuickItem* show(int onglet) {
        SettingsWindow& settings = opening(onglet, {"glm-5.3:cloud", "glm-5.3-flash:cloud"});
        QQuickItem* sheet = view.load("import Korvu.Settings\nSettingsSheet {}");
        if (!sheet) return nullptr;
        // The sheet gets its settings after loading, so its bindings first run without any and
        // then again with this window.
        sheet->setProperty("settings", QVariant::fromValue(&settings));
        // Key presses reach an item only in an active window, so the helper asks for activation
        // and waits for it.
        view.window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.window()));
        // Clicks aim at the rows where the sidebar has laid them out.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Until the layout has run, the rows can all lie at the same height and a click
                // would land on the wrong one. The last row lying below the first shows that it
                // has run.
                QQuickItem* first = item("tab0");
                QQuickItem* last = item("tab7");
                return first && last && last->y() > first->y();
            },
            5000));
        return sheet;
    }

    QQuickItem* item(const QString& name) {
        return QmlTestWindow::findItem(view.window()->contentItem(), name);
    }

    // Presses Tab until the item has the focus; false when a round of the chain misses it.
    bool tabTo(QQuickItem* target) {
        // The bound ends the loop when the item cannot take the focus; otherwise Tab would go
        // round the chain without end.
        for (int i = 0; i < 60 && view.window()->activeFocusItem() != target; ++i)
            QTest::keyClick(view.window(), Qt::Key_Tab);
        return view.window()->activeFocusItem() == target;
    }

    // Saved for a look when KORVU_SCREENSHOT_DIR names a folder.
    void screenshot(const QString& name) {
        // Without the variable nothing is saved and no time is lost. With it, the short wait lets
        // the last change be drawn before the picture is taken.
        const QString folder = qEnvironmentVariable("KORVU_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QTest::qWait(50);
        view.grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    QString text(const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }

    // The size matters: the general page is taller than this, and the scrolling test depends on
    // it. As a member of the derived fixture, the view is destroyed before the settings window it
    // displays.
    QmlTestWindow view{840, 560};
};

TEST_F(SettingsViewTest, SidebarRowsChangeTheHeaderAndThePage) {
    QQuickItem* sheet = show(0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text("tabTitle"), QStringLiteral("General"));
    screenshot("settings-general");
    // The list ends with the first tab, so returning to a page already visited is checked as well.
    // There is no row 5.
    const struct {
        int id;
        const char* title;
        const char* shot;
    } tabs[] = {{1, "Modeles", "settings-models"},       {2, "Connecteurs", "settings-connectors"},
                {3, "Courriel", "settings-mail"},        {4, "Utilisation", "settings-usage"},
                {6, "Compte", "settings-account"},       {7, "Mise a jour", "settings-update"},
                {0, "General", "settings-general-again"}};
    for (const auto& tab : tabs) {
        QQuickItem* row = item(QStringLiteral("tab%1").arg(tab.id));
        ASSERT_TRUE(row) << tab.title;
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(row));
        EXPECT_EQ(window->tab(), tab.id);
        EXPECT_EQ(text("tabTitle"), QString::fromUtf8(tab.title));
        EXPECT_TRUE(row->property("selected").toBool());
        // Waits for the check's report only so that the picture shows the finished page. The
        // result is ignored because the tab's own tests cover it.
        if (tab.id == 7)
            (void)QTest::qWaitFor([&] { return window->updates()->hasStatut(); }, 10000);
        screenshot(QString::fromUtf8(tab.shot));
    }
}

// While the update downloads, the update tab shows the update gauge, 180 wide, without title.
TEST_F(SettingsViewTest, TheUpdateTabShowsTheGaugeWhileDownloading) {
    // Showing the tab starts the check by itself, so the test only waits for the update to be
    // offered before it installs.
    ASSERT_TRUE(show(7));
    UpdateSettings& tab = *window->updates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.etat() == "disponible"; }, 10000));
    tab.installer();
    QQuickItem* gauge = item("updateGauge");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gauge && gauge->isVisible(); }, 5000));
    EXPECT_FALSE(gauge->property("titre").toBool());
    // 48 of these 180 points are kept beside the bar for the percentage, which leaves a bar of
    // 132.
    EXPECT_EQ(gauge->width(), 180);
    EXPECT_EQ(gauge->property("texte").toString(), QStringLiteral("40 %"));
    QQuickItem* fill = QmlTestWindow::findVisibleItem(gauge, "remplissage");
    ASSERT_TRUE(fill);
    // The untitled bar, beside its percentage (the titled one is hidden and as wide as the gauge).
    EXPECT_EQ(fill->parentItem()->width(), 180 - 48);
    // The fill should settle at 0.4 * 132 = 52.8. The test waits for the width and allows half a
    // point, so it does not depend on the fill being there at the first frame.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return qAbs(fill->width() - fill->parentItem()->width() * 0.4) < 0.5; }, 5000))
        << fill->width();
    screenshot("settings-update-download");
}

// An install that fails says why on the tab itself, in place of the last check's report that
// it would otherwise leave standing beside "Réessayer". The real update manager, over an
// installed tree, installing from a feed whose package cannot be downloaded.
TEST_F(SettingsViewTest, AFailedInstallSaysWhyOnTheUpdateTab) {
    // Lays out the folders and the version file by which the installation is recognised; the
    // assertion on estBundleInstalle() below checks that this is enough.
    const QString tree = home.filePath(QStringLiteral("korvu"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/share/korvu")));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    QFile version(tree + QStringLiteral("/share/korvu/version"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write("1.4.2\n");
    version.close();
    // Set for the whole process before the manager is built, and removed at the end so that later
    // tests do not see it.
    qputenv("KORVU_UPDATE_PUBKEY", QByteArray(32, 'k').toBase64());
    // The record offers a version newer than the installed 1.4.2, so the check succeeds, but its
    // package address has no route on this server, so the download that follows fails.
    feed.route("GET", "/mise-a-jour.json", [this](const StandinRequest&) {
        return StandinResponse::json(
            200,
            {{QStringLiteral("version"), "2.0"},
             {QStringLiteral("url"), feed.baseUrl().resolved(QUrl("/absent.tar.gz")).toString()},
             {QStringLiteral("sha256"), QString(64, u'0')}});
    });
    // The manager finds its feed through this setting, which therefore has to be stored before the
    // tab starts a check.
    QSettings().setValue(QStringLiteral("korvuMajURL"),
                         feed.baseUrl().resolved(QUrl("/mise-a-jour.json")).toString());
    GestionnaireMaj manager(InstallationMaj::depuis(tree));
    ASSERT_TRUE(manager.estBundleInstalle());
    ManagerUpdateSource managed(manager);
    // Takes the place of the simple update source when show() builds the window, so it has to be
    // set before that call.
    source = &managed;

    ASSERT_TRUE(show(7));
    QQuickItem* install = item("installUpdate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return install && install->isVisible(); }, 10000));
    // Before the install, the report of the check shows and the failure row does not; the same two
    // items are expected the other way round at the end.
    EXPECT_TRUE(item("checkResult")->isVisible());
    EXPECT_FALSE(item("updateFailure")->isVisible());
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(install));
    // Waits on the manager itself, so that the view is examined only once the install has really
    // ended.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return manager.etat() == GestionnaireMaj::Etat::echec; }, 15000));
    ASSERT_FALSE(manager.messageEchec().isEmpty());
    QQuickItem* failure = item("updateFailure");
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 5000));
    // The row must show the manager's own reason, not a general sentence.
    EXPECT_EQ(failure->property("help").toString(), manager.messageEchec());
    EXPECT_FALSE(item("checkResult")->isVisible()) << "the check's report is not the outcome";
    EXPECT_TRUE(item("retryUpdates")->isVisible());
    screenshot("settings-update-failed-install");
    qunsetenv("KORVU_UPDATE_PUBKEY");
}

TEST_F(SettingsViewTest, TheKeyboardTurnsTheSandboxOff) {
    ASSERT_TRUE(show(0));
    QQuickItem* sandbox = item("sandboxSwitch");
    ASSERT_TRUE(sandbox);
    // The search starts from the switch because other controls name their segments the same way.
    QQuickItem* actif = QmlTestWindow::findItem(sandbox, "segment0");
    ASSERT_TRUE(tabTo(actif));
    // The arrow key moves the choice within the switch, from 0 (on) to 1 (off), and stores it at
    // once without a confirming key.
    QTest::keyClick(view.window(), Qt::Key_Right);
    EXPECT_EQ(QSettings().value("sandboxCommands"), QVariant(false));
    EXPECT_EQ(sandbox->property("selection").toInt(), 1);
    // Typed into the remote field, each keystroke is stored.
    QQuickItem* remote = item("blenderRemoteField");
    ASSERT_TRUE(tabTo(remote));
    QTest::keyClick(view.window(), Qt::Key_A);
    QTest::keyClick(view.window(), Qt::Key_B);
    EXPECT_EQ(setting("blenderRemote"), QStringLiteral("ab"));
    screenshot("settings-general-edited");
}

// The settings folder's place taken by a plain file: the sandbox switch pressed to "Coupe"
// goes back to "Actif", and the tab says why.
TEST_F(SettingsViewTest, TheSandboxSwitchGoesBackAndSaysWhyWhenTheFileRefuses) {
    ASSERT_TRUE(show(0));
    // Done after the tab is shown, so the window opened normally and only the write that follows
    // can fail.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QQuickItem* sandbox = item("sandboxSwitch");
    ASSERT_TRUE(sandbox);
    ASSERT_TRUE(tabTo(QmlTestWindow::findItem(sandbox, "segment0")));
    QTest::keyClick(view.window(), Qt::Key_Right);
    // The selection has to return to what is stored. A switch left on 1 would show the sandbox as
    // off while it still runs.
    EXPECT_EQ(sandbox->property("selection").toInt(), 0);
    EXPECT_TRUE(AppSettings::sandboxEnabled());
    QQuickItem* failure = item("generalFailure");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->property("text").toString().startsWith(
        "Le reglage n'a pas ete enregistre : le fichier des reglages n'a pas pu etre ecrit ("));
    screenshot("settings-general-refused");
    // The plain file has to go, or the settings of every later test in this process would fail to
    // be written.
    ASSERT_TRUE(QFile::remove(folder));
}

TEST_F(SettingsViewTest, AControlReachedByTabBelowThePageScrollsIntoView) {
    ASSERT_TRUE(show(0));
    QQuickItem* remote = item("blenderRemoteField");
    ASSERT_TRUE(remote);
    // Computed afresh at each call, since scrolling moves the field in the window without changing
    // its position on the page.
    const auto bottomInWindow = [&] { return remote->mapToScene({0, remote->height()}).y(); };
    // The field lies below the visible part of the page at this size, until Tab reaches it.
    ASSERT_GT(bottomInWindow(), view.window()->height());
    // Reaching the field with Tab is the only action here; the scrolling has to follow from the
    // focus.
    ASSERT_TRUE(tabTo(remote));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bottomInWindow() <= view.window()->height(); }, 2000))
        << bottomInWindow();
}

TEST_F(SettingsViewTest, MailDeletionGoesThroughTheConfirmation) {
    // Created before the dialog exists. Further down, pastGuard() has to succeed before Return is
    // pressed on the confirming button.
    KeyGuardClock keyClock;
    QSettings().setValue("courrielActif", true);
    QSettings().setValue("courrielAdresse", "moi@example.org");
    ASSERT_TRUE(show(3));
    QQuickItem* remove = item("deleteMail");
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    ASSERT_TRUE(tabTo(remove));
    QTest::keyClick(view.window(), Qt::Key_Space);
    QQuickItem* dialog = item("mailDeleteConfirmation");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
    // The focus starts on the cancelling button, so a key pressed too quickly cancels instead of
    // deleting.
    EXPECT_EQ(view.window()->activeFocusItem(), item("cancelMailDelete"));
    screenshot("settings-mail-confirmation");
    // Escape answers "Annuler": nothing changes.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    EXPECT_FALSE(window->mail()->showSupprimer());
    EXPECT_EQ(setting("courrielAdresse"), QStringLiteral("moi@example.org"));
    // The next Return relies on this: it is pressed with no further Tab and has to open the dialog
    // again.
    EXPECT_EQ(view.window()->activeFocusItem(), remove) << "the focus comes back";

    QTest::keyClick(view.window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
    QTest::keyClick(view.window(), Qt::Key_Tab);
    EXPECT_EQ(view.window()->activeFocusItem(), item("confirmMailDelete"));
    // The dialog has only just opened again, so the test gets past the key guard before it presses
    // the key that deletes.
    ASSERT_TRUE(keyClock.pastGuard());
    QTest::keyClick(view.window(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(setting("courrielAdresse"), QString());
    EXPECT_EQ(QSettings().value("courrielActif"), QVariant(false));
    // With the address and the key gone and the switch off, nothing is left to delete, so the
    // button cannot be used again.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(item("mailAddressField")->property("text").toString(), QString());
    EXPECT_EQ(item("mailSwitch")->property("selection").toInt(), 1);
    screenshot("settings-mail-deleted");
}

TEST_F(SettingsViewTest, AccountAndLimitsAgainstTheAccountServer) {
    // Uses the real clock. The extra 30 seconds cover the time the test takes before the remaining
    // time is read.
    const QString reset =
        QDateTime::currentDateTimeUtc().addSecs(3 * 3600 + 30).toString(Qt::ISODateWithMs);
    signIn({{"used", 1200},
            {"limit", 5000},
            {"remaining", 3800},
            {"fenetre4h", QJsonObject{{"used", 9000}, {"limit", 10000}, {"resetAt", reset}}},
            {"fenetre5j", QJsonObject{{"used", 7000}, {"limit", 10000}}}});
    // The fixture's constant date would be far from the reset time above, so the window's clock is
    // moved to the present as well.
    now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(show(6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("counter") == "1200/5000"; }, 10000));
    EXPECT_EQ(item("counter")->property("color").value<QColor>(), QColor("#E6E8EC"));
    EXPECT_EQ(text("accountEmail"), QStringLiteral("ada@example.org"));
    screenshot("settings-account-signed-in");
    QQuickItem* usageRow = item("tab4");
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(usageRow));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item("gauge4h") && item("gauge4h")->isVisible(); }, 5000));
    QQuickItem* four = item("gauge4h");
    EXPECT_EQ(QmlTestWindow::findItem(four, "gaugeRemaining")->property("text").toString(),
              QStringLiteral("1.0 k restants"));
    EXPECT_EQ(QmlTestWindow::findItem(four, "gaugeBar")->property("color").value<QColor>(),
              QColor("#E8685F"));
    QQuickItem* five = item("gauge5j");
    // 7000 of 10000 is 0.7, in the attention range, while the first window at 0.9 has the danger
    // colour. Only the bar takes the attention colour: the remaining count keeps the ordinary text
    // colour, the same as the counter's.
    EXPECT_EQ(QmlTestWindow::findItem(five, "gaugeBar")->property("color").value<QColor>(),
              QColor("#E2B14F"));
    EXPECT_EQ(QmlTestWindow::findItem(five, "gaugeRemaining")->property("color").value<QColor>(),
              QColor("#E6E8EC"));
    // Moving from the account page to the usage page used the figures already there.
    EXPECT_EQ(accountServer.requests("/api/me").size(), 1);
    screenshot("settings-usage-limits");

    // The server refuses the session: the tab shows the not-signed-in row and the notice.
    account.expireSessions();
    // Asks the server again although figures are shown, which is how the page learns that the
    // session has expired.
    window->account()->retryLimits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->account()->signedIn(); }, 10000));
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(item("tab6")));
    EXPECT_TRUE(item("notSignedIn")->isVisible());
    EXPECT_TRUE(item("accountNotice")->isVisible());
    EXPECT_EQ(text("accountNotice"), QStringLiteral("Ta session a expiré — reconnecte-toi."));
    screenshot("settings-account-expired");
}

// "Se déconnecter" pressed while the account page's profile is on its way: when it arrives,
// the account stays signed out, and the usage tab shows the signed-out note, not its limits.
TEST_F(SettingsViewTest, ASignOutWhileTheProfileIsOnItsWayLeavesNothingShown) {
    const QJsonObject limits{{"fenetre4h", QJsonObject{{"used", 1}, {"limit", 10}}},
                             {"fenetre5j", QJsonObject{{"used", 2}, {"limit", 10}}}};
    signIn(limits);
    bool released = false;
    StandinResponse held;
    held.headers = {{"Content-Type", "application/json"}};
    QJsonObject profile = limits;
    // With an e-mail in it, the late reply could sign the account back in if it were applied.
    profile.insert("email", "ada@example.org");
    held.pieces = {{QJsonDocument(profile).toJson(QJsonDocument::Compact), 0,
                    [&released] { return released; }}};
    accountServer.enqueue("GET", "/api/me", held);
    ASSERT_TRUE(show(6));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return accountServer.requests("/api/me").size() == 1; }, 10000));
    QQuickItem* signOut = item("signOut");
    // The button shows while the profile is still on its way, so signing out does not have to wait
    // for it.
    ASSERT_TRUE(signOut && signOut->isVisible());
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(signOut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("notSignedIn")->isVisible(); }, 5000));
    // Starts after the sign-out has been shown, so the first signal counted comes from the
    // released reply.
    QSignalSpy changed(window->account(), &AccountSettings::changed);
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 10000));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("accountEmail")));
    EXPECT_TRUE(item("notSignedIn")->isVisible());
    EXPECT_FALSE(item("accountCard")->isVisible());
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(item("tab4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("limitsNote")->isVisible(); }, 5000));
    EXPECT_FALSE(item("limitGauges")->isVisible());
    screenshot("settings-usage-signed-out-late-profile");
}

TEST_F(SettingsViewTest, UsageTabRefiltersWithThePicker) {
    // Each model gets a different total, from 1100 to 1700 tokens, so the order is certain and the
    // smallest is the one without a row.
    for (int n = 0; n < 7; ++n)
        usage->record("p", QStringLiteral("modele-%1").arg(n),
                      StreamStats{std::nullopt, 100 * (n + 1), 1000}, 30);
    // Three days after the records: inside the week shown at first, but outside today, which is
    // chosen below.
    now = QDateTime::currentDateTime().addDays(3);
    ASSERT_TRUE(show(4));
    EXPECT_FALSE(item("usageEmpty")->isVisible());
    // Rows are numbered from 0, so modelRow5 is the sixth. The card above still counts all seven
    // generations, including the one without a row.
    EXPECT_TRUE(item("modelRow5"));
    EXPECT_FALSE(item("modelRow6")) << "six rows at most";
    EXPECT_EQ(QmlTestWindow::findItem(item("statCard0"), "statValue")->property("text"),
              QStringLiteral("7"));
    screenshot("settings-usage-week");
    QQuickItem* picker = item("periodPicker");
    QQuickItem* today = QmlTestWindow::findItem(picker, "segment0");
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(today));
    EXPECT_TRUE(item("usageEmpty")->isVisible());
    EXPECT_EQ(QmlTestWindow::findItem(item("statCard0"), "statValue")->property("text"),
              QStringLiteral("0"));
    screenshot("settings-usage-today");
}

// The ledger holds a line in Latin-1: the tab says it could not be read and where its bytes are
// kept, as an alert; the next answer starts a file of its own.
TEST_F(SettingsViewTest, TheUsageTabSaysItsLedgerCouldNotBeRead) {
    const QString ledger = home.filePath(QStringLiteral("usage.jsonl"));
    // In Latin-1 the byte e9 is an accented letter, but here it is not valid UTF-8. The hex escape
    // ends by itself, since the 'g' that follows is not a hex digit.
    const QByteArray latin1 = "{\"date\":\"2026-12-01T08:00:00Z\",\"project\":\"p\",\"model\":"
                              "\"l\xe9ger\",\"promptTokens\":10,\"generatedTokens\":2,"
                              "\"seconds\":1}\n";
    {
        // The inner block closes the file, so its content is on disk before the store reads it.
        QFile file(ledger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(latin1);
    }
    // Replaces the store from SetUp(), which was made before this file existed. It has to happen
    // before show(), because the window keeps a pointer to the store.
    usage = std::make_unique<UsageStore>(ledger);
    ASSERT_TRUE(show(4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("usageFailure")->isVisible(); }, 5000));
    const QString said = text("usageFailure");
    EXPECT_TRUE(said.startsWith(
        QStringLiteral("Le journal d'utilisation n'a pas pu etre lu : sa copie est gardee dans ")))
        << said.toStdString();
    // Exactly one copy, equal to the original byte for byte: the unreadable line must not be lost
    // or converted.
    const QStringList copies = RecordFile::keptCopies(ledger);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(said.contains(copies.first()));
    QFile copy(copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), latin1);
    // The role is checked as well as the text, so that a screen reader announces the problem and
    // does not leave it to be found.
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(item("usageFailure"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    usage->record("p", QStringLiteral("modele"), StreamStats{std::nullopt, 100, 1000}, 3);
    // Only the new record is there, so the unreadable line is no longer in the ledger and does not
    // prevent further writes.
    EXPECT_EQ(UsageStore::load(ledger).size(), 1);
    screenshot("settings-usage-unreadable");
}

TEST_F(SettingsViewTest, ConnectorsTabShowsTheCodeWhileTheSignInWaits) {
    StandinServer github;
    ASSERT_TRUE(github.listen());
    qputenv("KORVU_GITHUB_URL", github.baseUrl().toString().toUtf8());
    QSettings().setValue("githubClientID", "Iv1.abc");
    // With 60 seconds between polls, the tab stays on the code until the test cancels.
    github.route("POST", "/login/device/code", [](const StandinRequest&) {
        return StandinResponse::json(200,
                                     {{"device_code", "d"},
                                      {"user_code", "WXYZ-9876"},
                                      {"verification_uri", "https://github.exemple/login/device"},
                                      {"interval", 60}});
    });
    github.route("POST", "/login/oauth/access_token", [](const StandinRequest&) {
        return StandinResponse::json(200, {{"error", "authorization_pending"}});
    });
    ASSERT_TRUE(show(2));
    QQuickItem* connect = item("connectGitHub");
    ASSERT_TRUE(connect && connect->isVisible());
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(connect));
    // The code appears only after the server has answered, so its text marks the start of the
    // waiting state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("userCode") == "WXYZ-9876"; }, 10000));
    EXPECT_FALSE(connect->isVisible());
    screenshot("settings-connectors-waiting");
    QQuickItem* cancel = item("cancelGitHub");
    // Cancels by keyboard, which also shows that the button can be reached with Tab while the
    // sign-in waits.
    ASSERT_TRUE(tabTo(cancel));
    QTest::keyClick(view.window(), Qt::Key_Space);
    EXPECT_TRUE(connect->isVisible());
    qunsetenv("KORVU_GITHUB_URL");
}

// Every control of every tab reaches a screen reader with a role and a name.
bool reactsToAClick(const QQuickItem* item) {
    // Decides whether an item takes clicks, from its class and its handlers and not from a list of
    // names, so a control added later is covered too. The types are compared by name because Qt
    // Quick keeps these classes private.
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea") ||
        item->inherits("QQuickTextField"))
        return true;
    // Tap handlers are not items, so childItems() would not list them; they are found among the
    // QObject children. A disabled one does not count, since its item does not react.
    for (const QObject* child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) return true;
    return false;
}

TEST_F(SettingsViewTest, EveryControlOfEveryTabIsNamed) {
    // Gives the mail page something to delete, which enables its button. The walk below skips
    // disabled items, so the button would not be checked otherwise.
    QSettings().setValue("courrielAdresse", "moi@example.org");
    ASSERT_TRUE(show(0));
    // Turns accessibility on before the tree is read, since no screen reader does so here.
    QAccessible::setActive(true);
    for (int id : {0, 1, 2, 3, 4, 6, 7}) {
        window->setTab(id);
        QTest::qWait(20);
        // Keeps the objects that have both a usable role and a name that is more than spaces. The
        // walk then only has to look each control up.
        QSet<QObject*> named;
        for (const AccessibleTree::Node& node : AccessibleTree::nodes(view.window()))
            if (node.role != QAccessible::NoRole && node.role != QAccessible::Client &&
                !node.name.trimmed().isEmpty())
                named.insert(node.object);
        int checked = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            // Goes through the items depth first. A hidden or disabled item is skipped with all
            // that lies under it, so pages that are not shown do not count towards this tab.
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible() || !child->isEnabled()) continue;
                if (reactsToAClick(child)) {
                    ++checked;
                    EXPECT_TRUE(named.contains(child))
                        << "tab " << id << ": " << child->metaObject()->className() << " \""
                        << child->objectName().toStdString() << "\" has no role or no name";
                }
                walk(child);
            }
        };
        walk(view.window()->contentItem());
        // Keeps the test from passing on an empty page. The sidebar alone has seven rows, so a
        // total above 7 means that the page added controls of its own.
        EXPECT_GT(checked, 7) << "tab " << id;
    }
}

} // namespace
