/*
 * Checks KeychainStore against a live Secret Service on the session bus, then with the bus address
 * unset, leading nowhere, or naming a bus without that service. Values go in through KeychainStore
 * or straight through libsecret, and come back through either, so the tests see both what the
 * class answers and what the keyring holds. The two fixtures share busInUse, which ties the
 * process to one bus address: a case that needs another address skips itself. The second fixture
 * also changes environment variables of the process and puts them back afterwards.
 */
#include "store/KeychainStore.h"

#include "support/Waiting.h"

#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// GLib keeps one session bus connection per process: once a case has talked to one bus, a
// case that needs another can only run in a process of its own (as CTest runs every case).
QString busInUse;

// The first address that is not empty wins for the life of the process. After
// claimBus("unix:path=/a"), the same address gives true again and "unix:path=/b" gives false. An
// empty address gives true while nothing is claimed, and claims nothing.
bool claimBus(const QString& bus) {
    if (busInUse.isEmpty()) busInUse = bus;
    return busInUse == bus;
}

// Schema-less access to the same items, as another tool on the desktop would see them.
const SecretSchema* anySchema() {
    // SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of lookups, so items stored under
    // another schema are found by their attributes alone. The entry with a null name ends the
    // attribute list.
    static const SecretSchema value = {"org.example.OtherTool",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

int itemCount(const QString& service) {
    const QByteArray name = service.toUtf8();
    // SECRET_SEARCH_ALL is what makes a duplicate visible: without it the search stops at the
    // first match and the count could not exceed 1. A failed search gives a null list, which
    // counts as 0.
    GList* items = secret_password_search_sync(anySchema(), SECRET_SEARCH_ALL, nullptr, nullptr,
                                               "service", name.constData(), nullptr);
    const int count = int(g_list_length(items));
    // The caller owns both the list and a reference to each item in it.
    g_list_free_full(items, g_object_unref);
    return count;
}

// Takes raw bytes with their length rather than a QString, so a test can also store content that
// is not valid text.
bool storeAsOtherTool(const QString& service, const QByteArray& bytes) {
    const QByteArray name = service.toUtf8();
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    const gboolean stored = secret_password_store_binary_sync(
        anySchema(), SECRET_COLLECTION_DEFAULT, "other tool", value, nullptr, nullptr, "service",
        name.constData(), "account", "default", nullptr);
    secret_value_unref(value);
    return stored;
}

} // namespace

/// Against the keyring of the test environment's session bus.
class KeychainStoreTest : public testing::Test {
protected:
    // Items are removed before a test rather than after it, so what an earlier test or run left
    // under these services does not count. A test that uses a service outside the list has to
    // delete its item itself.
    void SetUp() override {
        if (!claimBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")))
            GTEST_SKIP() << "needs a process of its own";
        // claimBus accepts an empty address while no bus is claimed, so the variable needs a check
        // of its own.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        for (const QString& service : services)
            KeychainStore::deleteItem(service);
    }

    // Tests pick services by index, so new entries belong at the end.
    const QStringList services = {
        QStringLiteral("com.korvu.account"), QStringLiteral("com.korvu.github"),
        QStringLiteral("com.korvu.courriel"), QStringLiteral("com.korvu.ollama-cloud")};
};

TEST_F(KeychainStoreTest, SetThenGetGivesTheValue) {
    EXPECT_TRUE(KeychainStore::set(QStringLiteral("token-1"), services[0]));
    EXPECT_EQ(KeychainStore::get(services[0]), QStringLiteral("token-1"));
    // Counted through libsecret, so this looks at the keyring itself and not at a value
    // KeychainStore might remember.
    EXPECT_EQ(itemCount(services[0]), 1);
}

TEST_F(KeychainStoreTest, SetTwiceKeepsOneItemWithTheSecondValue) {
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("first"), services[1]));
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("second"), services[1]));
    EXPECT_EQ(KeychainStore::get(services[1]), QStringLiteral("second"));
    EXPECT_EQ(itemCount(services[1]), 1);
}

TEST_F(KeychainStoreTest, NeverSetOrDeletedIsAbsent) {
    EXPECT_FALSE(KeychainStore::get(services[2]).has_value());
    KeychainStore::deleteItem(services[2]); // nothing to delete: silent
    ASSERT_TRUE(KeychainStore::set(QStringLiteral("mail password"), services[2]));
    KeychainStore::deleteItem(services[2]);
    EXPECT_FALSE(KeychainStore::get(services[2]).has_value());
    EXPECT_EQ(itemCount(services[2]), 0);
}

TEST_F(KeychainStoreTest, EmptyAndNonAsciiValuesComeBackAsStored) {
    ASSERT_TRUE(KeychainStore::set(QString(), services[0]));
    const auto empty = KeychainStore::get(services[0]);
    // An empty secret must stay distinct from an absent one: the optional holds a value, and that
    // value is empty.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    // This text is 17 UTF-16 units but 21 bytes in UTF-8, so a length taken in the wrong unit
    // would cut it short.
    const QString text = QStringLiteral("pässwörd \U0001F511 \n end");
    ASSERT_TRUE(KeychainStore::set(text, services[0]));
    EXPECT_EQ(KeychainStore::get(services[0]), text);
}

TEST_F(KeychainStoreTest, ServicesAreSeparateItems) {
    for (const QString& service : services)
        ASSERT_TRUE(KeychainStore::set(service + QStringLiteral("-secret"), service));
    KeychainStore::deleteItem(services[1]);
    EXPECT_FALSE(KeychainStore::get(services[1]).has_value());
    for (const QString& service : {services[0], services[2], services[3]})
        EXPECT_EQ(KeychainStore::get(service), service + QStringLiteral("-secret"));
}

TEST_F(KeychainStoreTest, ItemsOfAnotherToolAreReadAndReplaced) {
    const QString service = QStringLiteral("mcp-server-token");
    ASSERT_TRUE(storeAsOtherTool(service, "user's token"));
    EXPECT_EQ(KeychainStore::get(service), QStringLiteral("user's token"));

    ASSERT_TRUE(KeychainStore::set(QStringLiteral("ours"), service));
    // A count of 2 would mean that set added an item beside the other tool's instead of replacing
    // it.
    EXPECT_EQ(itemCount(service), 1);
    EXPECT_EQ(KeychainStore::get(service), QStringLiteral("ours"));
    KeychainStore::deleteItem(service);
}

// A secret read often is asked of the Secret Service once a session: a change made by another
// tool afterwards is not seen until the next start, what this process sets or deletes is at
// once, and a run account of its own starts from nothing known.
TEST_F(KeychainStoreTest, AKeptSecretIsReadOnceAndFollowsThisProcesssChanges) {
    // Never read nor written by this process before.
    const QString service = QStringLiteral("com.korvu.kept");
    ASSERT_TRUE(storeAsOtherTool(service, "first key"));
    // Asked about a service that is never read, to show that isKept does not answer true for just
    // any name.
    EXPECT_FALSE(KeychainStore::isKept(QStringLiteral("com.korvu.never-read")));
    EXPECT_EQ(KeychainStore::kept(service), QStringLiteral("first key"));
    EXPECT_TRUE(KeychainStore::isKept(service));

    ASSERT_TRUE(storeAsOtherTool(service, "changed elsewhere"));
    EXPECT_EQ(KeychainStore::kept(service), QStringLiteral("first key")) << "asked again";
    // get goes to the keyring and sees the new value, while kept still answers with the one from
    // its first read.
    EXPECT_EQ(KeychainStore::get(service), QStringLiteral("changed elsewhere"));

    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<QString> kept;
    };
    // The order matters: the steps build on one another, and the last leaves an empty secret
    // stored, which the checks after endRunAccount rely on. An ASSERT inside a lambda leaves only
    // that lambda, so the loop still runs both comparisons after a failed change.
    const std::vector<Case> cases = {
        {"set here", [&] { ASSERT_TRUE(KeychainStore::set(QStringLiteral("ours"), service)); },
         QStringLiteral("ours")},
        {"deleted here", [&] { KeychainStore::deleteItem(service); }, std::nullopt},
        {"set again", [&] { ASSERT_TRUE(KeychainStore::set(QString(), service)); }, QString()},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(KeychainStore::kept(service), c.kept) << c.name;
        EXPECT_EQ(KeychainStore::get(service), c.kept) << c.name;
    }

    // Kept for the user's account are not the run account's.
    KeychainStore::useRunAccount(QStringLiteral("kept-run"));
    // isKept has to come before kept, because a kept call that reads a value makes isKept true, as
    // seen above.
    EXPECT_FALSE(KeychainStore::isKept(service));
    EXPECT_FALSE(KeychainStore::kept(service).has_value());
    KeychainStore::endRunAccount();
    EXPECT_FALSE(KeychainStore::isKept(service));
    // Read anew from the user's account: the empty secret of the last step is still there,
    // untouched by the run account.
    EXPECT_EQ(KeychainStore::kept(service), QString());
    KeychainStore::deleteItem(service);
}

TEST_F(KeychainStoreTest, BytesThatAreNotUtf8ReadAsAbsent) {
    // The byte 0xff cannot occur in UTF-8, so the item exists but has no text to give.
    ASSERT_TRUE(storeAsOtherTool(services[3], QByteArray("\xff\xfe\x80", 3)));
    EXPECT_FALSE(KeychainStore::get(services[3]).has_value());
}

/// Without a reachable Secret Service: nothing is read, nothing is stored, nothing crashes,
/// and no secret lands anywhere else.
struct NoServiceCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    enum Bus {
        unset,
        leadsNowhere,
        withoutSecretService
    } bus;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoServiceCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const NoServiceCase& c, std::ostream* out) {
    *out << c.name;
}

class KeychainStoreNoServiceTest : public testing::TestWithParam<NoServiceCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Filled before the first change to the environment, because TearDown also runs when SetUp
        // skips or fails an assertion.
        saved = {{"DBUS_SESSION_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS")},
                 {"XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR")},
                 {"DISPLAY", qgetenv("DISPLAY")}};
        // A runtime folder without a bus socket and no display to autolaunch a bus on.
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        qunsetenv("DISPLAY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");

        QString address;
        switch (GetParam().bus) {
        case NoServiceCase::unset:
            return;
        case NoServiceCase::leadsNowhere:
            address = QStringLiteral("unix:path=%1/no-bus-here").arg(home.path());
            break;
        case NoServiceCase::withoutSecretService:
            address = startBareBus();
            ASSERT_FALSE(address.isEmpty());
            break;
        }
        // home is a new folder for each test, so its address never equals one claimed earlier.
        // When the whole suite runs in one process, a case that comes after the session bus was
        // claimed gets false here and skips.
        if (!claimBus(address)) GTEST_SKIP() << "needs a process of its own";
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            // A null value means the variable was not set before, so it is removed rather than set
            // to an empty string.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            // Waits for the daemon to be gone before home, which holds its socket and
            // configuration, is deleted.
            bus.waitForFinished();
        }
    }

    // A session bus that knows no services at all, so nothing can be activated on it.
    QString startBareBus() {
        const QString config = home.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(
            QStringLiteral(
                "<busconfig><type>session</type>"
                "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
                .arg(home.path())
                .toUtf8());
        // Flushes the buffered text, so the daemon finds the whole configuration when it starts.
        file.close();
        // With --nofork the daemon stays the direct child that TearDown can kill. The address has
        // to be printed because unix:dir lets the daemon choose the socket's name inside the
        // folder.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
        const auto address = TestWait::firstLine(bus);
        // The empty string makes the assertion in SetUp fail, so the test does not go on without
        // its bus.
        if (!address) return {};
        return QString::fromUtf8(*address);
    }

    // Declared before bus, so it is destroyed after it.
    QTemporaryDir home;
    QProcess bus;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_P(KeychainStoreNoServiceTest, GetAnswersNothingAndSetFails) {
    const QString service = QStringLiteral("com.korvu.account");
    EXPECT_FALSE(KeychainStore::get(service).has_value());
    EXPECT_FALSE(KeychainStore::set(QStringLiteral("secret"), service));
    // Has no result to check: the test just needs it to return without a service to talk to.
    KeychainStore::deleteItem(service);
    EXPECT_FALSE(KeychainStore::get(service).has_value());
    // Nothing was written to the home or runtime folder instead.
    EXPECT_TRUE(QDir(home.path())
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("secret"), Qt::CaseInsensitive)
                    .isEmpty());
}

// The lambda names the tests after the case, giving for instance
// GetAnswersNothingAndSetFails/noSessionBus instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Buses, KeychainStoreNoServiceTest,
    testing::Values(NoServiceCase{"noSessionBus", NoServiceCase::unset},
                    NoServiceCase{"busAddressLeadsNowhere", NoServiceCase::leadsNowhere},
                    NoServiceCase{"busWithoutSecretService", NoServiceCase::withoutSecretService}),
    [](const auto& info) { return std::string(info.param.name); });
