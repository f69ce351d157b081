#include "StubNotifications.h"
#include "fixtures/StandinServer.h"
#include "settings/updates/GestionnaireMaj.h"
#include "settings/updates/InstallationMaj.h"
#include "settings/updates/SignatureMaj.h"
#include "support/FileSizeLimit.h"
#include "support/Waiting.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using Etat = GestionnaireMaj::Etat;

// A download that failed says why.
QString echecTelechargement(const QString& cause) {
    // The tests compare the whole sentence, so the cause has to match to the letter: "le serveur
    // répond HTTP 404" gives "Téléchargement impossible (le serveur répond HTTP 404) — réessaie
    // plus tard."
    return QStringLiteral("Téléchargement impossible (") + cause +
           QStringLiteral(") — réessaie plus tard.");
}
// A wrong digest, a wrong or absent signature and a body of the wrong length all end in this one
// sentence. A case that expects it therefore does not show which of the checks refused the
// package.
const QString altere = QStringLiteral("Le fichier téléchargé est altéré — installation annulée.");

// An Ed25519 key pair made for the test; the public half is handed to the program the way a
// test does it, through KORVU_UPDATE_PUBKEY.
class ReleaseKey {
public:
    ReleaseKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        // Keygen allocates the key only when the pointer it is given is null, so m_key has to
        // start as nullptr. The context serves the generation alone and can be freed straight
        // after.
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    // The object is the one owner of the key, so it must not be copied: two copies would free the
    // same pointer.
    ~ReleaseKey() { EVP_PKEY_free(m_key); }

    [[nodiscard]] QByteArray publicKey() const {
        QByteArray raw(32, 0);
        // The size goes in as the room in the buffer and comes out as the length written. A raw
        // Ed25519 public key is 32 bytes, so the buffer is filled exactly.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }
    // The callers pass the 32 raw bytes of the package's SHA-256, not the package and not its hex
    // form. The 64-byte signature leaves as Base64 so that it fits in a JSON string.
    [[nodiscard]] QString sign(const QByteArray& data) const {
        QByteArray signature(64, 0);
        size_t size = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 does its own hashing: the digest argument has to be null, and the data is signed
        // in one call instead of being fed in pieces.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return QString::fromLatin1(signature.toBase64());
    }

private:
    EVP_PKEY* m_key = nullptr;
};

// A tree as `cmake --install` lays it out, whose program records its version in the file that
// KORVU_TEST_RELANCES names each time it starts.
void makeTree(const QString& root, const QString& version) {
    // The ASSERT macros need a function that returns void, and a failure leaves this function
    // only; the caller goes on with an incomplete tree.
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/share/korvu");
    QDir().mkpath(root + "/lib");
    QFile program(root + "/bin/korvu");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script finds the version file from its own path, so the line it appends tells which tree
    // it was started from. That is how the tests tell the new program from the old one after a
    // swap.
    program.write("#!/bin/sh\ncat \"$(dirname \"$0\")/../share/korvu/version\" >> "
                  "\"$KORVU_TEST_RELANCES\"\n");
    program.close();
    // The mode is set before packing, and tar carries it along, so the unpacked program can be
    // started too.
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    QFile file(root + "/share/korvu/version");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(version.toUtf8() + "\n");
}

QByteArray packTree(const QString& root) {
    QProcess tar;
    // Packing "." from inside the root puts bin, share and lib at the top of the archive, with no
    // enclosing folder. The archive goes to standard output and is read from memory, so no package
    // file is left in the home folder.
    tar.start("tar", {"-c", "-z", "-f", "-", "-C", root, "."});
    tar.waitForFinished(30000);
    return tar.readAllStandardOutput();
}

QString versionIn(const QString& root) {
    QFile file(root + "/share/korvu/version");
    // A missing file gives an empty string, which differs from every version the tests expect, so
    // a lost tree fails the comparison.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Gives each test its own home folder, server, key and an installed tree at version 1.9. The
// helpers are meant to be used in the order feed, check, install, waitForEnd.
class UpdateManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Settings outlive a test, so what an earlier one stored is dropped before the feed's
        // address is written.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        QSettings().setValue("korvuMajURL",
                             server.baseUrl().resolved(QUrl("/mise-a-jour.json")).toString());
        qputenv("KORVU_UPDATE_PUBKEY", key.publicKey().toBase64());
        qputenv("KORVU_TEST_RELANCES", QFile::encodeName(home.filePath("relances.txt")));
        prefix = home.filePath("korvu");
        makeTree(prefix, "1.9");
    }
    void TearDown() override {
        if (old.state() != QProcess::NotRunning) {
            old.kill();
            old.waitForFinished();
        }
    }

    // Tests that need another tree or key change it before calling this, so that the manager sees
    // the final state from its start.
    std::unique_ptr<GestionnaireMaj> manager(const QString& root) {
        auto made = std::make_unique<GestionnaireMaj>(InstallationMaj::depuis(root));
        return made;
    }

    // Publishes a record without serving any package. The digest is computed from the given bytes
    // unless one is passed, while size and signature are left out of the JSON when not given. A
    // call such as feed("2.0", 10, "x") announces ten bytes for a one-byte package, which is
    // enough for tests that only check.
    void feed(const QString& version, std::optional<qint64> taille = std::nullopt,
              const QByteArray& package = {}, std::optional<QString> signature = std::nullopt,
              std::optional<QString> digest = std::nullopt) {
        QJsonObject record{
            {"version", version},
            {"url", server.baseUrl().resolved(QUrl("/paquet.tar.gz")).toString()},
            {"sha256",
             digest.value_or(QString::fromLatin1(
                 QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()))}};
        // JSON numbers are doubles in Qt, which hold whole numbers exactly up to 2^53, far beyond
        // the size of a test package.
        if (taille) record.insert("taille", double(*taille));
        if (signature) record.insert("signature", *signature);
        server.route("GET", "/mise-a-jour.json", StandinResponse::json(200, record));
    }

    // A package of a 2.0 tree, signed, its record in the feed, offered by a check.
    QByteArray offerNewTree(GestionnaireMaj& maj, const QString& version = "2.0") {
        const QString tree = home.filePath("nouvelle");
        makeTree(tree, version);
        const QByteArray package = packTree(tree);
        // The signature covers the raw digest, whereas the record carries the same digest in hex.
        feed(version, package.size(), package,
             key.sign(QCryptographicHash::hash(package, QCryptographicHash::Sha256)));
        server.route("GET", "/paquet.tar.gz",
                     StandinResponse::text(200, package, "application/gzip"));
        check(maj, false);
        // The bytes are returned for tests that go on to serve the same package in another way,
        // for instance held back until they let it go.
        return package;
    }

    static void check(GestionnaireMaj& maj, bool automatique) {
        // The wait below ends as soon as the state is not verification, so it relies on that state
        // being entered before this call returns. Otherwise it would end at once on the old state.
        maj.lancerVerification(automatique);
        ASSERT_TRUE(QTest::qWaitFor([&] { return maj.etat() != Etat::verification; }, 15000));
    }

    static void waitForEnd(GestionnaireMaj& maj) {
        // Either end satisfies the wait, so the caller still has to assert which one it got. A
        // failed wait leaves only this helper, not the test.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return maj.etat() == Etat::echec || maj.etat() == Etat::pret; }, 30000));
    }

    // Each start appends one line, so comparing with "2.0" also proves a single start: two would
    // read "2.0", a line break, "2.0".
    QString relaunched() const {
        QFile file(home.filePath("relances.txt"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    // The process the swap waits for, standing in for this program.
    void standInForTheOldProcess(GestionnaireMaj& maj, std::function<void()> beforeQuit = {}) {
        // The sleep only has to outlast the download and the unpacking; its process is killed by
        // the quit callback or by TearDown.
        old.start("sleep", {"120"});
        ASSERT_TRUE(old.waitForStarted());
        maj.setProcessusRemplace(old.processId());
        maj.setQuitter([this, beforeQuit] {
            // The hook runs while the old process is still alive, hence while the script is still
            // waiting. Whatever it changes is in place before the swap begins.
            if (beforeQuit) beforeQuit();
            quitAsked = true;
            old.kill();
        });
    }

    // Declared first, so destroyed last: the server and the process are gone before the folder
    // they use is removed.
    QTemporaryDir home;
    QString prefix;
    StandinServer server;
    ReleaseKey key;
    QProcess old;
    bool quitAsked = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Versions and the feed record

struct OrderCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    QString a;
    QString b;
    bool newer;
};

// Without this, GoogleTest would print a failing parameter as raw bytes. It is found through the
// type's namespace, so it has to stay in the same one.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, ComparesNumberByNumber) {
    // The answer is strict: two equal versions give false whichever comes first, which is why the
    // 1.2 and 1.2.0 pair is tried both ways.
    EXPECT_EQ(GestionnaireMaj::plusRecente(GetParam().a, GetParam().b), GetParam().newer);
}

// Pieces that are not numbers are dropped before comparing. "1..2" becomes 1.2, which is above
// 1.1; "1.2b.3" becomes 1.3, above 1.2; "beta" has no number left and counts as 0, so it is not
// newer than "0" while "1.0" is newer than it. As text, "1.10" would sort before "1.9"; as
// numbers, 10 is above 9.
INSTANTIATE_TEST_SUITE_P(Cases, VersionOrder,
                         testing::Values(OrderCase{"TenAfterNine", "1.10", "1.9", true},
                                         OrderCase{"NineBeforeTen", "1.9", "1.10", false},
                                         OrderCase{"TrailingZeroEqual", "1.2.0", "1.2", false},
                                         OrderCase{"TrailingZeroEqualBack", "1.2", "1.2.0", false},
                                         OrderCase{"BetaSuffixDropped", "2.0-beta", "1.9", true},
                                         OrderCase{"BetaNeverNewer", "beta", "0", false},
                                         OrderCase{"AgainstBeta", "1.0", "beta", true},
                                         OrderCase{"EmptyPiecesDropped", "1..2", "1.1", true},
                                         OrderCase{"MixedPieceDropped", "1.2b.3", "1.2", true},
                                         OrderCase{"Same", "3.1.4", "3.1.4", false}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return info.param.name;
                         });

TEST(InfoMajTest, DecodesTheRecord) {
    const auto info = InfoMaj::fromJson(QJsonObject{{"version", "1.4.2"},
                                                    {"url", "https://x/p.tar.gz"},
                                                    {"sha256", "AB"},
                                                    {"taille", 42},
                                                    {"notes", QJsonValue::Null},
                                                    {"autre", 1}});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->taille, 42);
    // A null in the JSON reads as no notes at all, and the unknown key "autre" does not make the
    // record invalid.
    EXPECT_FALSE(info->notes);
    EXPECT_EQ(InfoMaj::fromJson(info->toJson()), info);
    // Each key is removed from an otherwise complete record, so the refusal can come only from
    // that key.
    for (const char* missing : {"version", "url", "sha256"}) {
        QJsonObject object = info->toJson();
        object.remove(missing);
        EXPECT_FALSE(InfoMaj::fromJson(object)) << missing;
    }
}

TEST(InstallationMajTest, ABuildFolderIsNoInstall) {
    QTemporaryDir dir;
    makeTree(dir.path(), "1.0");
    EXPECT_TRUE(InstallationMaj::depuis(dir.path()).installee());
    QFile::remove(dir.filePath("share/korvu/version"));
    EXPECT_FALSE(InstallationMaj::depuis(dir.path()).installee());
    // Puts the version file back, so that the include folder added next is the only thing that can
    // turn the answer to false.
    makeTree(dir.path(), "1.0");
    QDir().mkpath(dir.filePath("include"));
    EXPECT_FALSE(InstallationMaj::depuis(dir.path()).installee())
        << "a shared prefix is never moved aside";
}

// ---------------------------------------------------------------------------------------------
// The check

struct CheckCase {
    const char* name;
    QString installed; // empty: a development build
    QString published;
    Etat etat;
    QString statut;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture to the parameter, so every case starts with a fresh server, settings and home
// folder.
class CheckOutcome : public UpdateManagerTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOutcome, SetsTheStateAndTheSentence) {
    const CheckCase& c = GetParam();
    const QString root = home.filePath("c");
    makeTree(root, c.installed.isEmpty() ? "x" : c.installed);
    // The version file is what makes the tree an install; without it the same tree counts as a
    // development build.
    if (c.installed.isEmpty()) QFile::remove(root + "/share/korvu/version");
    auto maj = manager(root);
    feed(c.published, 10, "x");
    check(*maj, false);
    EXPECT_EQ(maj->etat(), c.etat);
    EXPECT_EQ(maj->statutVerif(), c.statut);
    // The version is exposed only together with an offer. The development build is told in the
    // sentence that 2.0 exists, but this field stays empty.
    EXPECT_EQ(maj->versionDisponible(), c.etat == Etat::disponible ? c.published : QString());
}

// Equal names the installed 1.2 and not the published 1.2.0, and Ahead follows from "beta"
// counting as 0. The sentences are compared in full, so any change of wording has to be made here
// as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckOutcome,
    testing::Values(
        CheckCase{"Newer", "1.9", "1.10", Etat::disponible,
                  "Tu n'es pas à jour : la version 1.10 est disponible et tu utilises la 1.9."},
        CheckCase{"Equal", "1.2", "1.2.0", Etat::inactif,
                  "Tu es à jour : la version 1.2 est la plus récente publiée."},
        CheckCase{"Ahead", "1.0", "beta", Etat::inactif,
                  "Tu es en avance : ta version 1.0 dépasse la beta publiée en ligne."},
        CheckCase{"DevelopmentBuild", "", "2.0", Etat::inactif,
                  "Version 2.0 disponible en ligne — le téléchargement automatique est réservé à "
                  "l'app installée (ce binaire est une version de développement)."}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(UpdateManagerTest, AFailedCheckIsAFailureOnlyWhenAskedFor) {
    auto maj = manager(prefix);
    EXPECT_FALSE(maj->statutConnu());
    // The server answers 200, but the record has no sha256 and so cannot be decoded. That is
    // treated like no answer at all.
    server.route("GET", "/mise-a-jour.json",
                 StandinResponse::json(200, {{"version", "2.0"}, {"url", "https://x/p"}}));
    const QString sentence = "Vérification impossible : le serveur de mise à jour n'a pas "
                             "répondu. Réessaie dans un instant.";
    // An automatic check still records the sentence but leaves the state at inactif, so nothing is
    // reported as a failure to a user who asked for nothing.
    check(*maj, true);
    EXPECT_EQ(maj->etat(), Etat::inactif);
    EXPECT_EQ(maj->statutVerif(), sentence);
    check(*maj, false);
    EXPECT_EQ(maj->etat(), Etat::echec);
    EXPECT_EQ(maj->messageEchec(), "Serveur de mise à jour injoignable.");
    // With the server closed, the failure now comes from the connection instead of the content,
    // and the state has to be the same.
    server.close();
    check(*maj, false);
    EXPECT_EQ(maj->etat(), Etat::echec);
}

TEST_F(UpdateManagerTest, OnlyAnAutomaticCheckNotifiesAndTheSameVersionReplacesItsNotification) {
    StubNotifications notifications;
    ASSERT_TRUE(notifications.enService());
    auto maj = manager(prefix);
    feed("2.0", 10, "x");
    // The check that was asked for finds the offer without notifying; the first notification
    // expected below is the automatic check's.
    check(*maj, false);
    ASSERT_EQ(maj->etat(), Etat::disponible);
    check(*maj, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.recues().size() == 1; }, 10000));
    const StubNotifications::Recue first = notifications.recues().first();
    EXPECT_EQ(first.titre, "Korvu 2.0 est disponible");
    EXPECT_EQ(first.corps, "Ouvre Korvu et clique « Installer » dans la barre latérale : l'app se "
                           "met à jour et redémarre toute seule.");
    EXPECT_EQ(first.identifiant, "korvu-maj-2.0");
    // In the desktop notification protocol a replaced id of 0 asks for a new notification.
    EXPECT_EQ(first.remplace, 0u);
    // The notification's id comes back with the reply, ahead of the answer to a later call on
    // the same connection; the next one replaces it.
    const QDBusMessage later = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "GetCapabilities"),
        QDBus::BlockWithGui);
    ASSERT_EQ(later.type(), QDBusMessage::ReplyMessage);
    // The blocking call has brought the earlier reply in, but its handler runs only when events
    // are processed. Without this the next check could be sent before the manager knows the id to
    // replace.
    QCoreApplication::processEvents();
    check(*maj, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.recues().size() == 2; }, 10000));
    EXPECT_EQ(notifications.recues()[1].remplace, 1u);
}

TEST_F(UpdateManagerTest, ADevelopmentBuildIsVersionZero) {
    QFile::remove(prefix + "/share/korvu/version");
    auto maj = manager(prefix);
    // Zero lies below any published version with a number above zero, so such a build still learns
    // of newer ones.
    EXPECT_EQ(maj->versionActuelle(), "0");
    EXPECT_FALSE(maj->estBundleInstalle());
}

// ---------------------------------------------------------------------------------------------
// Download and install

TEST_F(UpdateManagerTest, AGoodPackageReplacesTheTreeAndRelaunchesTheNewVersion) {
    auto maj = manager(prefix);
    offerNewTree(*maj);
    ASSERT_EQ(maj->etat(), Etat::disponible);
    // Set before installer(), so that the process id and the quit callback are known by the time
    // the install is ready to use them.
    standInForTheOldProcess(*maj);
    maj->installer();
    EXPECT_EQ(maj->etat(), Etat::telechargement);
    waitForEnd(*maj);
    ASSERT_EQ(maj->etat(), Etat::pret) << maj->messageEchec().toStdString();
    // The path is kept now, since the folder is expected to be gone once the swap is over.
    const QString work = maj->dossierPrive();
    // Qt gives each class of user one hex digit, and 0x0077 covers the group and all others. A
    // zero result means that neither can read, write or enter the folder.
    EXPECT_EQ(QFileInfo(work).permissions() & 0x0077, 0) << "private to the user";
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitAsked; }, 5000));
    // The script waits for the old process, swaps, and starts the new program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relaunched().isEmpty(); }, 20000));
    EXPECT_EQ(relaunched(), "2.0");
    EXPECT_EQ(versionIn(prefix), "2.0");
    // Looked at right after the relaunch, with no further wait, so the cleanup is expected to be
    // finished by the time the new program has written its line.
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(QDir(home.path()).entryList({".korvu-*"}, QDir::AllEntries | QDir::Hidden).size(), 0)
        << "no copy or backup left beside the tree";
}

TEST_F(UpdateManagerTest, ACopyFailureRestoresAndRelaunchesTheOldTree) {
    // Here the manager does its part and reaches pret; the failure comes later, in the script. By
    // then the program has quit, so the only signs of the recovery are the old version in the tree
    // and in the relaunch file.
    auto maj = manager(prefix);
    offerNewTree(*maj);
    // The new tree is gone when the script comes to copy it.
    standInForTheOldProcess(*maj,
                            [&] { QDir(maj->dossierPrive() + "/arbre").removeRecursively(); });
    maj->installer();
    waitForEnd(*maj);
    ASSERT_EQ(maj->etat(), Etat::pret);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relaunched().isEmpty(); }, 20000));
    EXPECT_EQ(relaunched(), "1.9");
    EXPECT_EQ(versionIn(prefix), "1.9");
    EXPECT_TRUE(QFileInfo(prefix + "/bin/korvu").isExecutable());
}

TEST_F(UpdateManagerTest, EachBadDownloadFailsWithTheTreeUntouched) {
    const QString tree = home.filePath("nouvelle");
    makeTree(tree, "2.0");
    const QByteArray package = packTree(tree);
    const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    const QString goodDigest = QString::fromLatin1(digest.toHex());
    const QString goodSignature = key.sign(digest);

    // One row is a record and the response served for it, with the exact message expected. All
    // rows are published as version 2.0, so each is offered before it fails.
    struct Case {
        const char* name;
        StandinResponse download;
        std::optional<qint64> taille;
        QString digest;
        QString signature;
        QString message;
        // Files of the install stop growing past this size, as on a full disk.
        std::optional<rlim_t> fileLimit = std::nullopt;
    };
    StandinResponse cut;
    cut.pieces = {{package.left(package.size() / 2)}};
    cut.cutAfterPieces = true;
    // What the server promises for it, and the record says too.
    const qint64 cutPromise = package.size() / 2 + 65536;
    StandinResponse chunked;
    chunked.pieces = {{package.left(1000)}, {package.mid(1000)}};
    // The record's package first, then more without end.
    StandinResponse endless;
    endless.pieces = {{package}};
    endless.endless = StandinResponse::Piece{QByteArray(65536, 'k')};
    // Each row breaks one thing and keeps the rest valid, so its message points to one cause.
    // BadSignature is a proper signature from a different key. NotAPackage has the right size of
    // 15 bytes, digest and signature, so it passes these checks and fails only when unpacked.
    // LongerThanItsRecord adds 7 bytes to a good package. PastTheCeiling announces one byte more
    // than the largest size accepted, though the body itself is small.
    const QList<Case> cases{
        {"DigestMismatch", StandinResponse::text(200, package), package.size(), QString(64, '0'),
         goodSignature, altere},
        {"BadSignature", StandinResponse::text(200, package), package.size(), goodDigest,
         ReleaseKey().sign(digest), altere},
        {"NoSignature", StandinResponse::text(200, package), package.size(), goodDigest, QString(),
         altere},
        {"MissingSize", chunked, std::nullopt, goodDigest, goodSignature,
         echecTelechargement("taille du paquet inconnue")},
        {"PartialContent", StandinResponse::text(206, package), package.size(), goodDigest,
         goodSignature, echecTelechargement("le serveur répond HTTP 206")},
        {"NotModified", StandinResponse::text(304, ""), package.size(), goodDigest, goodSignature,
         echecTelechargement("le serveur répond HTTP 304")},
        {"NotFound", StandinResponse::text(404, "introuvable"), package.size(), goodDigest,
         goodSignature, echecTelechargement("le serveur répond HTTP 404")},
        {"ConnectionCut", cut, cutPromise, goodDigest, goodSignature,
         echecTelechargement(QString("téléchargement arrêté après %1 octets sur %2")
                                 .arg(package.size() / 2)
                                 .arg(cutPromise))},
        {"DiskFull", StandinResponse::text(200, package), package.size(), goodDigest, goodSignature,
         echecTelechargement("écriture impossible : " + qt_error_string(EFBIG)),
         rlim_t(package.size() / 2)},
        {"NotAPackage", StandinResponse::text(200, "pas une archive"), 15,
         QString::fromLatin1(
             QCryptographicHash::hash("pas une archive", QCryptographicHash::Sha256).toHex()),
         key.sign(QCryptographicHash::hash("pas une archive", QCryptographicHash::Sha256)),
         echecTelechargement("paquet illisible")},
        // A body past the record's size is not the package it describes, however it ends.
        {"EndlessBody", endless, package.size(), goodDigest, goodSignature, altere},
        {"LongerThanItsRecord", StandinResponse::text(200, package + "en trop"), package.size(),
         goodDigest, goodSignature, altere},
        {"EndlessWithoutASize", endless, std::nullopt, goodDigest, goodSignature,
         echecTelechargement("taille du paquet inconnue")},
        {"PastTheCeiling", StandinResponse::text(200, package), GestionnaireMaj::tailleMaximale + 1,
         goodDigest, goodSignature, altere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto maj = manager(prefix);
        QJsonObject record{{"version", "2.0"},
                           {"url", server.baseUrl().resolved(QUrl("/paquet.tar.gz")).toString()},
                           {"sha256", c.digest}};
        if (c.taille) record.insert("taille", double(*c.taille));
        if (!c.signature.isEmpty()) record.insert("signature", c.signature);
        server.route("GET", "/mise-a-jour.json", StandinResponse::json(200, record));
        server.route("GET", "/paquet.tar.gz", c.download);
        check(*maj, false);
        // The check goes by the record alone and makes the offer even when size or signature is
        // absent; the refusal belongs to installer().
        ASSERT_EQ(maj->etat(), Etat::disponible);
        bool quit = false;
        maj->setQuitter([&] { quit = true; });
        {
            // The limit is made only for the row that asks for one, and lasts until the install
            // has ended. The closing brace lifts it, so that the checks and the next row can write
            // files normally.
            std::optional<FileSizeLimit> full;
            if (c.fileLimit) full.emplace(*c.fileLimit);
            maj->installer();
            waitForEnd(*maj);
        }
        EXPECT_EQ(maj->etat(), Etat::echec);
        EXPECT_EQ(maj->messageEchec(), c.message) << maj->messageEchec().toStdString();
        EXPECT_FALSE(quit);
        EXPECT_EQ(versionIn(prefix), "1.9");
        // This looks at the system's temporary folder, not at the test's home, so a folder left
        // there by another test would fail it as well.
        EXPECT_EQ(QDir::temp().entryList({"korvu-maj-*"}, QDir::Dirs).size(), 0)
            << "the private folder is removed";
        // From the failure, a new check brings the offer back.
        check(*maj, false);
        EXPECT_EQ(maj->etat(), Etat::disponible);
    }
}

TEST_F(UpdateManagerTest, ProgressIsPublishedPerPieceAndCappedBelowOne) {
    auto maj = manager(prefix);
    // Two whole pieces of plain bytes. They are no archive, so the install goes on to fail after
    // the digest has matched; waitForEnd accepts that end, and only the progress matters here.
    const QByteArray body(2 * GestionnaireMaj::tailleMorceau, 'k');
    feed("2.0", body.size(), body,
         key.sign(QCryptographicHash::hash(body, QCryptographicHash::Sha256)));
    StandinResponse slow;
    for (int i = 0; i < 2; ++i)
        slow.pieces.append(
            {body.mid(i * GestionnaireMaj::tailleMorceau, GestionnaireMaj::tailleMorceau), 20});
    server.route("GET", "/paquet.tar.gz", slow);
    check(*maj, false);
    QList<double> seen;
    QObject::connect(maj.get(), &GestionnaireMaj::etatChanged, [&] {
        // The signal fires for other states too, and those values are left out of the list.
        if (maj->etat() == Etat::telechargement) seen.append(maj->progression());
    });
    maj->installer();
    waitForEnd(*maj);
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), 0);
    // One piece out of two gives 0.5. The second would give 1 but is shown as 0.99, and 1 itself
    // comes only after the digest check.
    EXPECT_DOUBLE_EQ(seen[1], 0.5);
    EXPECT_TRUE(seen.contains(0.99)) << "a whole body stays at 99 % until it is checked";
    EXPECT_EQ(seen.last(), 1) << "the digest matched";
}

// A feed that never ends is no record, even one that begins as a good record: the check stops
// reading it and says the server did not answer.
TEST_F(UpdateManagerTest, AnEndlessFeedIsNoRecord) {
    auto maj = manager(prefix);
    StandinResponse endless;
    endless.pieces = {{QJsonDocument(QJsonObject{{"version", "2.0"},
                                                 {"url", "https://korvu.app/paquet.tar.gz"},
                                                 {"sha256", QString(64, 'a')}})
                           .toJson()}};
    // Blanks, which a JSON reader skips after the record; each piece counted as it is sent.
    int sent = 0;
    // The callback decides whether the piece may go out. It always agrees, so only the client can
    // put an end to the body.
    endless.endless = StandinResponse::Piece{QByteArray(65536, ' '), 0, [&sent] {
                                                 ++sent;
                                                 return true;
                                             }};
    server.route("GET", "/mise-a-jour.json", endless);
    check(*maj, false);
    EXPECT_EQ(maj->etat(), Etat::echec);
    EXPECT_EQ(maj->messageEchec(), "Serveur de mise à jour injoignable.");
    // Once the connection is closed the server has nobody to send to, so the callback is no longer
    // run and the count is final. It also holds a reference to a local variable that ends with
    // this test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 10000))
        << "the reply was abandoned";
    // A few pieces past the limit at most (what the server wrote ahead), not all it could send.
    EXPECT_LT(sent, 500);
}

// The release key is the built-in one; the environment names another only in a build made for
// tests (this one), so that whoever sets a release program's environment cannot pick it.
TEST(SignatureMajTest, TheEnvironmentNamesTheKeyOnlyInABuildForTests) {
    // Both values have the 32 bytes of an Ed25519 public key and differ in every byte, so the
    // result shows which source was chosen.
    const QByteArray integree(32, 'i');
    const QByteArray environnement(32, 'e');
    // Each row gives the built-in key, the value from the environment and whether this build may
    // listen to it. When it may not, the environment is ignored even if there is no built-in key
    // to fall back on. In the last row "cle" decodes to two bytes, which cannot be a key, so the
    // result is empty.
    const struct {
        const char* name;
        QByteArray integree;
        QByteArray environnement;
        bool accepte;
        QByteArray cle;
    } cases[] = {
        {"release build, key in the environment", integree.toBase64(), environnement.toBase64(),
         false, integree},
        {"release build without a key", "", environnement.toBase64(), false, {}},
        {"test build, key in the environment", integree.toBase64(), environnement.toBase64(), true,
         environnement},
        {"test build, empty environment", integree.toBase64(), "", true, integree},
        {"not a key", "", "cle", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignatureMaj::cleChoisie(c.integree, c.environnement, c.accepte), c.cle)
            << c.name;
    // This build is made for tests: the key the fixture put in the environment is taken.
    qputenv("KORVU_UPDATE_PUBKEY", environnement.toBase64());
    EXPECT_EQ(SignatureMaj::clePublique(), environnement);
    // The variable belongs to the whole process and this test has no fixture to reset it; the
    // fixture tests set their own in SetUp.
    qunsetenv("KORVU_UPDATE_PUBKEY");
}

TEST_F(UpdateManagerTest, ACheckThatEndsDuringADownloadChangesNothing) {
    auto maj = manager(prefix);
    const QByteArray package = offerNewTree(*maj);
    bool released = false;
    StandinResponse heldPackage;
    // The package is held back so that the state stays at telechargement for as long as the test
    // needs.
    heldPackage.pieces = {{package, 0, [&] { return released; }}};
    server.route("GET", "/paquet.tar.gz", heldPackage);
    // Two checks under way; the second answers only once the install has begun, with a feed
    // that would otherwise drop the offer.
    StandinResponse late;
    late.headers = {{"Content-Type", "application/json"}};
    // Version 1.0 is older than the installed 1.9, so if this answer were taken into account it
    // would withdraw the offer. It is released only when the state shows the download has begun.
    late.pieces = {{R"({"version":"1.0","url":"https://x/p","sha256":"00"})", 0,
                    [&] { return maj->etat() == Etat::telechargement; }}};
    // Queued for a single request: the automatic check takes it, and the check after it gets the
    // regular 2.0 record.
    server.enqueue("GET", "/mise-a-jour.json", late);
    maj->lancerVerification(true);
    // Request 1 was made by offerNewTree, so this check is number 2. Waiting for it here makes
    // sure that it, and not the next check, takes the late answer.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requests("/mise-a-jour.json").size() == 2; }, 10000));
    maj->lancerVerification(false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requests("/mise-a-jour.json").size() == 3; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return maj->etat() == Etat::disponible; }, 10000));
    standInForTheOldProcess(*maj);
    maj->installer();
    ASSERT_EQ(maj->etat(), Etat::telechargement);
    const QString statut = maj->statutVerifTexte();
    // The late answer arrives and is dropped.
    QTest::qWait(300);
    EXPECT_EQ(maj->etat(), Etat::telechargement);
    EXPECT_EQ(maj->statutVerifTexte(), statut);
    // A check asked for now does nothing at all.
    maj->lancerVerification(false);
    // Read without running the event loop, so the call itself must have left the state alone.
    EXPECT_EQ(maj->etat(), Etat::telechargement);
    released = true;
    waitForEnd(*maj);
    EXPECT_EQ(maj->etat(), Etat::pret);
}

TEST_F(UpdateManagerTest, WithoutAKeyAnUpdateIsShownButNotInstalled) {
    qputenv("KORVU_UPDATE_PUBKEY", "");
    auto maj = manager(prefix);
    offerNewTree(*maj);
    ASSERT_EQ(maj->etat(), Etat::disponible);
    maj->installer();
    // No wait is needed: the refusal comes inside installer() itself, and the last line confirms
    // that the package was never requested.
    EXPECT_EQ(maj->etat(), Etat::echec);
    EXPECT_TRUE(maj->messageEchec().contains("clé"));
    EXPECT_TRUE(server.requests("/paquet.tar.gz").isEmpty());
}

TEST_F(UpdateManagerTest, ADevelopmentBuildAsksForAManualReplacement) {
    auto maj = manager(prefix);
    offerNewTree(*maj);
    // Removed only after the first manager has its offer. The second manager, built on the same
    // tree, then sees a development build.
    QFile::remove(prefix + "/share/korvu/version");
    auto dev = manager(prefix);
    EXPECT_FALSE(dev->estBundleInstalle());
    // Its own check would offer nothing, so the record is borrowed from the other manager to try
    // the install directly.
    dev->telechargerEtInstaller(*maj->offre());
    EXPECT_EQ(dev->etat(), Etat::inactif) << "nothing is offered to it";
}

// ---------------------------------------------------------------------------------------------
// A download that stops with its program

namespace {

// Run by the tests below in a copy of this program, given the feed and the installed tree:
// starts the offered install, says where its private folder is once a piece of the package is
// on disk, and waits for a line on its input. Then it quits through the application's loop, as
// the window's "Quitter" does ("quitter"), or waits to be killed ("attendre"). With "demarrer"
// it only starts as the program starts. The manager is never destroyed, like the program's own.
TEST(UpdateDownloadChild, DownloadsThenQuitsOrWaits) {
    // The mode comes through the environment, and an ordinary run of the suite, where it is unset,
    // skips the test.
    const QString mode = qEnvironmentVariable("KORVU_MAJ_ENFANT");
    if (mode.isEmpty()) GTEST_SKIP() << "runs only as a child of the download tests";
    if (mode == "demarrer") {
        (void)GestionnaireMaj::shared();
        puts("demarre");
        // Output to a pipe is held in a buffer, so without the flush the parent could not read the
        // line while this process is still running.
        fflush(stdout);
        return;
    }
    QSettings().setValue("korvuMajURL", qEnvironmentVariable("KORVU_MAJ_FLUX"));
    auto* maj =
        new GestionnaireMaj(InstallationMaj::depuis(qEnvironmentVariable("KORVU_MAJ_ARBRE")));
    maj->lancerVerification(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return maj->etat() == Etat::disponible; }, 60000));
    maj->installer();
    // Progress above zero means that at least one piece has come in, so the folder named next
    // holds a part of the package.
    ASSERT_TRUE(QTest::qWaitFor([&] { return maj->progression() > 0; }, 60000));
    printf("dossier %s\n", qPrintable(maj->dossierPrive()));
    fflush(stdout);
    char go[8];
    // Reading blocks the event loop, which freezes the download where it is until the parent
    // writes. If the parent closes the pipe instead, the child simply ends.
    if (!fgets(go, sizeof go, stdin)) return;
    if (mode == "quitter") {
        // A quit asked before the loop runs would have no effect, so it is queued and takes effect
        // once exec() has started.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        return;
    }
    (void)QTest::qWaitFor([] { return false; }, 600000);
}

class UpdateInterruptionTest : public UpdateManagerTest {
protected:
    // A signed package whose first piece comes at once and the rest never.
    void offerHeldPackage() {
        // Of three pieces only the first is ever sent, so the download stays at a third and cannot
        // finish. The size, digest and signature still fit the whole body, so that nothing else
        // stops it.
        const QByteArray body(3 * GestionnaireMaj::tailleMorceau, 'k');
        feed("2.0", body.size(), body,
             key.sign(QCryptographicHash::hash(body, QCryptographicHash::Sha256)));
        StandinResponse held;
        held.pieces = {{body.left(GestionnaireMaj::tailleMorceau), 0},
                       {body.mid(GestionnaireMaj::tailleMorceau), 0, [] { return false; }}};
        server.route("GET", "/paquet.tar.gz", held);
    }

    // Starts the child case in `mode`; the event loop keeps running meanwhile, so that this
    // process's stand-in answers it.
    void startChild(QProcess& child, const QString& mode) {
        // Starts from this process's environment, which already holds the public key set by the
        // fixture; without it the child would refuse to install.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVU_MAJ_ENFANT", mode);
        env.insert("KORVU_MAJ_FLUX",
                   server.baseUrl().resolved(QUrl("/mise-a-jour.json")).toString());
        env.insert("KORVU_MAJ_ARBRE", prefix);
        // The environment is taken at the start, so it has to be set before. The filter below must
        // match the child test's name exactly: after a rename the child would run nothing and
        // lineAfter would return nothing.
        child.setProcessEnvironment(env);
        // Its warnings are kept apart, to be read once it has ended.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=UpdateDownloadChild.DownloadsThenQuitsOrWaits"});
    }

    // What follows `prefix` on the first line of the child's output that begins with it;
    // nothing when the child ends first.
    static std::optional<QString> lineAfter(QProcess& child, const QString& prefix) {
        std::optional<QString> found;
        (void)TestWait::until([&] {
            // The lines are read before the state is looked at, so that the last output of a child
            // that has already ended is not lost. GoogleTest's own lines do not match and are
            // skipped.
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return child.state() == QProcess::NotRunning;
        });
        return found;
    }

    // The child's download under way: its folder, holding a part of the package.
    QString downloading(QProcess& child, const QString& mode) {
        // The feed has to be ready first, since the child checks it as soon as it starts.
        offerHeldPackage();
        startChild(child, mode);
        // An empty result means the child ended before naming its folder; the callers assert on it
        // before going further.
        const QString folder = lineAfter(child, "dossier ").value_or(QString());
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_GE(QFileInfo(folder + "/paquet.tar.gz").size(), GestionnaireMaj::tailleMorceau)
            << "a part of the package is on disk";
        return folder;
    }

    static QStringList installFolders() {
        return QDir::temp().entryList({"korvu-maj-*"}, QDir::Dirs | QDir::Hidden);
    }
};

} // namespace

TEST_F(UpdateInterruptionTest, QuittingDuringADownloadLeavesNoPackage) {
    QProcess child;
    const QString folder = downloading(child, "quitter");
    ASSERT_FALSE(folder.isEmpty());
    // This line is what the child's fgets waits for; it then quits through its event loop.
    child.write("go\n");
    ASSERT_TRUE(TestWait::until([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(installFolders().isEmpty()) << installFolders().join(' ').toStdString();
    // The lock is let go before its folder is removed, not after.
    const QString warnings = QString::fromUtf8(child.readAllStandardError());
    EXPECT_FALSE(warnings.contains("lock file")) << warnings.toStdString();
}

// A killed program cannot clean up: its folder stays until the next start removes it. The next
// start leaves alone whatever is not a left-over of its own: another program's install under
// way, a swap under way, other names, a link, a file.
TEST_F(UpdateInterruptionTest, APackageLeftByAKilledProgramIsRemovedAtTheNextStart) {
    QProcess child;
    const QString folder = downloading(child, "attendre");
    ASSERT_FALSE(folder.isEmpty());
    // A kill runs no destructor and no quit handler, so both the folder and its lock file remain.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_TRUE(QFileInfo::exists(folder + "/paquet.tar.gz")) << "what a kill leaves";

    const QDir temp = QDir::temp();
    // An install under way in a running program (this one) holds its folder's lock.
    ASSERT_TRUE(temp.mkpath("korvu-maj-Autre1"));
    QLockFile running(temp.filePath("korvu-maj-Autre1/verrou"));
    // The lock names this process, which is alive, so it counts as held. The killed child's lock
    // names a process that is gone, and can be taken over.
    ASSERT_TRUE(running.tryLock(0));
    // The swap script's folder, which the script removes itself.
    ASSERT_TRUE(temp.mkpath("korvu-maj-Echang"));
    QFile script(temp.filePath("korvu-maj-Echang/korvu-echange.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    // A real folder is named "korvu-maj-" plus six characters. These have another prefix, three
    // characters or eight, while the other decoys have exactly six, so that each is spared for its
    // own reason and not for its name.
    for (const char* other : {"korvu-majeur-123456", "korvu-maj-abc", "korvu-maj-Trop1234"})
        ASSERT_TRUE(temp.mkpath(QString::fromLatin1(other) + "/garde"));
    QFile file(temp.filePath("korvu-maj-Fichie"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath("garde"));
    // The name fits, but it leads to a folder elsewhere. The list below looks for "garde" through
    // the link, so it notices both a removed link and an emptied target.
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp.filePath("korvu-maj-Lien00")));
    // Paths inside the folders, where there are any, so that a folder emptied but not removed is
    // also caught.
    const QStringList kept{"korvu-maj-Autre1/verrou",   "korvu-maj-Echang/korvu-echange.sh",
                           "korvu-majeur-123456/garde", "korvu-maj-abc/garde",
                           "korvu-maj-Trop1234/garde",  "korvu-maj-Fichie",
                           "korvu-maj-Lien00/garde"};

    QProcess next;
    startChild(next, "demarrer");
    EXPECT_TRUE(lineAfter(next, "demarre").has_value());
    ASSERT_TRUE(TestWait::until([&] { return next.state() == QProcess::NotRunning; }));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString warnings = QString::fromUtf8(next.readAllStandardError());
    EXPECT_FALSE(warnings.contains("lock file")) << warnings.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(temp.filePath(path))) << path.toStdString();

    // The lock is released while its folder still exists. The decoys lie in the system's temporary
    // folder, outside the fixture's home, and other tests expect to find no such folder there.
    running.unlock();
    // The link is removed as a file, which leaves the folder it points to alone.
    QFile::remove(temp.filePath("korvu-maj-Lien00"));
    QFile::remove(temp.filePath("korvu-maj-Fichie"));
    for (const char* other : {"korvu-maj-Autre1", "korvu-maj-Echang", "korvu-majeur-123456",
                              "korvu-maj-abc", "korvu-maj-Trop1234"})
        QDir(temp.filePath(QString::fromLatin1(other))).removeRecursively();
}
