/*
 * Drives the mail area from two sides: its QML, loaded in a real window and worked by clicks and
 * keys, and the C++ models and text helpers, called directly. The shared fixture puts a controller
 * over a desk and a store; a test fills these, opens the area through a context property, acts,
 * then compares what shows with the desk's turns, the saved settings or the mail a server
 * received. The window reads the controller, which refers to the desk and the store, so they are
 * torn down in that order, also where a test plays a restart. Waits poll a condition with a time
 * limit, because fetches, sends and web pages finish later on the event loop.
 */
#include "BureauTestSupport.h"
#include "ServeursCourriel.h"
#include "backends/web/engine/WebEngineSetup.h"
#include "core/SettingsRecord.h"
#include "fixtures/StandinServer.h"
#include "mail/engine/PurificateurHTML.h"
#include "mail/views/CourrielZoneControleur.h"
#include "mail/views/LecteurHTML.h"
#include "mail/views/RubanModele.h"
#include "mail/views/TexteCourriel.h"
#include "store/NotificationCenter.h"
#include "support/AccessibleTree.h"
#include "support/LoopbackPorts.h"
#include "support/TestFiles.h"
#include "ui/QmlTestWindow.h"
#include "ui/TabWalk.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextLayout>
#include <QtQml/qqmlextensionplugin.h>
#include <unistd.h>

// The QML modules are static plugins: without these two references the linker may drop them, and
// `import Korvu.Mail` in the loaded QML would fail at run time rather than at build time.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MailPlugin)

// Web views need the engine set up before the application object exists.
static const bool webEngineReady = (WebEngineSetup::initialize(), true);

namespace {

/// The mail area's controller over a desk and a store of its own, with a configured account
/// and the model stand-in; `ouvrir()` shows the area in a real window.
class CourrielZoneTest : public BureauTest {
protected:
    // The base runs first because it provides the desk that is dereferenced on the next line; the
    // controller takes both the desk and the store and must not outlive either.
    void SetUp() override {
        BureauTest::SetUp();
        controleur = std::make_unique<CourrielZoneControleur>(*bureau, store);
    }
    // Goes in the reverse order of use: the window's bindings read the controller, and the
    // controller refers to the desk, which the base tears down last. A test may already have reset
    // one of the pointers, and resetting a null pointer again does nothing.
    void TearDown() override {
        fenetre.reset();
        controleur.reset();
        BureauTest::TearDown();
    }

    // Makes one turn of the desk. With no piece it is a plain bubble whose look follows the role;
    // with a piece, the piece decides what is drawn and the words may stay empty. The piece is
    // taken by value and moved in, so a temporary made by one of the two helpers below is not
    // copied.
    static Tour tour(std::optional<Tour::Piece> piece, TourRole role = TourRole::secretaire,
                     const QString& texte = {}) {
        Tour t;
        t.role = role;
        t.texte = texte;
        t.piece = std::move(piece);
        return t;
    }
    // A card holds only the id of a mail, so the tests put a mail with that id in the store first;
    // a card such as "parti", whose mail is absent, is used on purpose for the case where nothing
    // is found. With no follow-ups given, the card has no chips to offer.
    static Tour::Piece carteDe(const QString& id, QList<SuiteProposee> suites = {},
                               EtatCarte etat = EtatCarte::proposee) {
        return Tour::Carte{id, std::move(suites), etat};
    }
    static Tour::Piece brouillonPour(const QString& id,
                                     EtatBrouillon etat = EtatBrouillon::propose) {
        return Tour::Brouillon{id, id + QStringLiteral("@example.org (") + id + u')',
                               QStringLiteral("Re: Sujet ") + id,
                               QStringLiteral("Bonjour,\nC'est noté.\nÀ bientôt"), etat};
    }

    // The window

    QQuickItem* ouvrir(int largeur = 1000, int hauteur = 720) {
        // Replaces any window left from an earlier call, which is how a test reopens the area on
        // the same controller. The result is null when the QML did not load; callers wrap the call
        // in ASSERT_TRUE because the other helpers need a loaded window.
        fenetre = std::make_unique<QmlTestWindow>(largeur, hauteur);
        // The name has to be known to the engine before the load: the QML text below binds
        // `controleur` to it while the component is being created.
        fenetre->engine().rootContext()->setContextProperty(QStringLiteral("testControleur"),
                                                            controleur.get());
        QQuickItem* zone =
            fenetre->load("import QtQuick\nimport Korvu.Mail\nCourrielZone { anchors.fill: parent; "
                          "controleur: testControleur }");
        if (zone) {
            // Gives the area its geometry at once, beside the anchors, because the helpers judge
            // an item by its width and height and click at its centre.
            zone->setSize(QSizeF(largeur, hauteur));
            // Keyboard tests need the window to be the active one, and activation is a request
            // that the platform answers later. A window that does not become active is reported as
            // a failure, but the area is still returned so the test can go on.
            fenetre->window()->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(fenetre->window()));
        }
        return zone;
    }
    // Searches from the window's root item and gives null when nothing has that name. It
    // dereferences the window without a check, so it is for use between a call to ouvrir() and the
    // window's reset.
    QQuickItem* item(const QString& nom) const {
        return QmlTestWindow::findItem(fenetre->window()->contentItem(), nom);
    }
    // Collects each item with that name, hidden ones included, parents before their children. The
    // order is that of childItems(), which need not be the order on the screen; tests that care
    // about position compare coordinates instead. The function is a std::function because a lambda
    // has to have a name to call itself.
    QList<QQuickItem*> tous(const QString& nom) const {
        QList<QQuickItem*> trouves;
        std::function<void(QQuickItem*)> collecter = [&](QQuickItem* i) {
            if (i->objectName() == nom) trouves.append(i);
            for (QQuickItem* c : i->childItems())
                collecter(c);
        };
        collecter(fenetre->window()->contentItem());
        return trouves;
    }
    // An item counts as shown when it exists, has a size above zero both ways and neither it nor
    // an ancestor is hidden. Scrolling and clipping are not looked at: a turn scrolled out of the
    // list still counts, so tests that need it inside the window ask AccessibleTree::onScreen or
    // TabWalk::whyUnseen.
    bool montre(const QString& nom) const {
        QQuickItem* trouve = item(nom);
        if (!trouve || trouve->width() <= 0 || trouve->height() <= 0) return false;
        for (QQuickItem* i = trouve; i; i = i->parentItem())
            if (!i->isVisible()) return false;
        return true;
    }
    // The press goes to a point of the window, not to the item itself, so the target's centre must
    // lie in the window with nothing over it. The ASSERT leaves only this helper: when the item is
    // missing the failure is recorded, but the calling test continues.
    void cliquer(const QString& nom) {
        QQuickItem* cible = item(nom);
        ASSERT_TRUE(cible) << nom.toStdString();
        QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(cible));
    }
    // Sends one key press and release per character, so text bindings and shortcuts see what a
    // keyboard gives. toLatin1() yields 0 for a character outside Latin-1, and a space is typed in
    // its place; the texts passed here are therefore plain ASCII.
    void taper(const QString& texte) {
        for (QChar c : texte)
            QTest::keyClick(fenetre->window(), c.toLatin1() ? c.toLatin1() : ' ');
    }
    void ecrire(const QString& texte) {
        // Typed as the input method would: whole text at once, accents included.
        QKeyEvent evenement(QEvent::KeyPress, 0, Qt::NoModifier, texte);
        QCoreApplication::sendEvent(fenetre->window(), &evenement);
    }
    // Does nothing unless KORVU_SCREENSHOT_DIR is set, so a normal run neither waits nor writes.
    // When it is set, the directory is made if needed, a short wait lets the scene settle, and a
    // picture that cannot be saved fails the test without stopping it.
    void photo(const QString& nom) {
        const QByteArray dossier = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dossier.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dossier));
        QTest::qWait(50);
        EXPECT_TRUE(fenetre->grab().save(QString::fromLocal8Bit(dossier) + u'/' + nom + ".png"));
    }
    /// How far the last turn's bottom edge stands above the bottom of the turn list (negative:
    /// below it, hidden).
    qreal blancSousLeDernierTour() const {
        // The last turn's bottom edge is mapped into the list's own coordinates, so the scroll
        // position is already counted: in a list 600 high, a bottom edge at 640 gives -40 and one
        // at 600 gives 0. The view builds rows as needed and itemAtIndex gives null for one not
        // built; the huge negative result then keeps a polling caller waiting instead of passing.
        QQuickItem* liste = item(QStringLiteral("listeTours"));
        QQuickItem* dernier = nullptr;
        QMetaObject::invokeMethod(liste, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, dernier),
                                  Q_ARG(int, liste->property("count").toInt() - 1));
        if (!dernier) return -1e9;
        return liste->height() - dernier->mapToItem(liste, QPointF(0, dernier->height())).y();
    }
    /// Tab until the focus is on that item; false when the chain never reaches it. A mail's
    /// page hands the focus on once its own process has seen the key: each press waits for the
    /// focus to move.
    bool tabulerJusqua(const QString& nom) {
        // The target is looked up once, before the first key, so it must survive the walk. No key
        // is sent when it already has the focus. Sixty presses bound the loop, and a press that
        // moves nothing for five seconds ends it with false, so a broken chain fails rather than
        // hangs.
        QQuickItem* cible = item(nom);
        if (!cible) return false;
        for (int i = 0; i < 60 && !cible->hasActiveFocus(); ++i) {
            QQuickItem* avant = fenetre->window()->activeFocusItem();
            QTest::keyClick(fenetre->window(), Qt::Key_Tab);
            if (!QTest::qWaitFor([&] { return fenetre->window()->activeFocusItem() != avant; },
                                 5000))
                return false;
        }
        return cible->hasActiveFocus();
    }

    // Refers to the desk and the store of the fixture. Tests that play a restart reset it before
    // they replace the desk, then build a new one on the new desk.
    std::unique_ptr<CourrielZoneControleur> controleur;
    // Null until ouvrir() and again after a reset. It goes before the controller, which its QML
    // holds through a context property.
    std::unique_ptr<QmlTestWindow> fenetre;
};

// Onboarding

struct CasAccueil {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within the suite; googletest refuses other names.
    const char* nom;
    QString adresse;
    QString cle;
    // Chooses the branch the test takes: empty means the pair is accepted and the two saved values
    // below are compared; otherwise this exact hint must come back and nothing may be saved.
    // Refused cases leave the saved values out, since they are not read.
    QString indice;
    QString adresseSauvee;
    QString cleSauvee;
};

// Gives googletest the case's own name, so a failure reads Cases/Accueil.…/noAt instead of a bare
// index.
std::string nomDuCasAccueil(const testing::TestParamInfo<CasAccueil>& info) {
    return info.param.nom;
}

// Has to match the controller's wording to the letter: it is compared with what connecter()
// returns, so a change of wording there needs the same change here.
const QString indiceAdresse = QStringLiteral("Cette adresse semble incomplète — vérifie-la.");
// Used twice: against the value connecter() returns and against the text of the hint shown in the
// window, which ties the label to that return value.
const QString indiceCle =
    QStringLiteral("La clé d'application compte 16 lettres — « Créer la clé » t'y emmène.");

// Combines the fixture with a parameter, so each case gets its own desk, store and controller and
// cannot see what an earlier one saved in them.
class Accueil : public CourrielZoneTest, public testing::WithParamInterface<CasAccueil> {};

// An accepted pair must report one change and leave both the address and the key readable where
// they are stored; a refused pair must leave no trace. The second half matters as much as the
// first: a half-written account, with the switch on but no key, would open the desk on an account
// that cannot fetch.
TEST_P(Accueil, ChecksThenSavesTheAddressTheSwitchAndTheKey) {
    // The key and the settings are wiped before the controller reads them again, so the case
    // starts unconfigured whatever the base set up. The spy comes after that refresh; made
    // earlier, it could count the change to "not configured" and the size of 1 checked below would
    // be wrong.
    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    QSettings().clear();
    controleur->rafraichirConfiguration();
    QSignalSpy configure(controleur.get(), &CourrielZoneControleur::configureChanged);
    const CasAccueil& cas = GetParam();
    EXPECT_EQ(controleur->connecter(cas.adresse, cas.cle), cas.indice);
    if (cas.indice.isEmpty()) {
        EXPECT_TRUE(controleur->configure());
        EXPECT_EQ(configure.size(), 1);
        EXPECT_EQ(QSettings().value(CourrielReglages::cleAdresse).toString(), cas.adresseSauvee);
        EXPECT_EQ(KeychainStore::get(CourrielReglages::serviceMotDePasse), cas.cleSauvee);
    } else {
        EXPECT_FALSE(controleur->configure());
        // The switch, the address and the key are checked one by one, since they live in two
        // places: settings for the first two, the keyring for the third.
        EXPECT_FALSE(QSettings().contains(CourrielReglages::cleActif));
        EXPECT_FALSE(QSettings().contains(CourrielReglages::cleAdresse));
        EXPECT_FALSE(KeychainStore::get(CourrielReglages::serviceMotDePasse));
    }
}

// Spaces are dropped from the key before it is counted: "abc defg" is eight characters but seven
// letters, so it is refused, while "abcd efgh ijkl mnop" is stored as sixteen letters. The address
// is trimmed of spaces and tabs but keeps its capitals. With both values wrong the address hint
// wins, which shows that the address is judged first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Accueil,
    testing::Values(CasAccueil{"spacesAroundTheAddressAreTrimmed",
                               " \tMoi@Example.org ",
                               "abcdefgh",
                               {},
                               "Moi@Example.org",
                               "abcdefgh"},
                    CasAccueil{"noAt", "moi.example.org", "abcdefghijklmnop", indiceAdresse},
                    CasAccueil{"noDot", "moi@example", "abcdefghijklmnop", indiceAdresse},
                    CasAccueil{"bothWrongGivesTheAddressHint", "moi", "abc", indiceAdresse},
                    CasAccueil{"keyInFourGroups",
                               "moi@example.org",
                               "abcd efgh ijkl mnop",
                               {},
                               "moi@example.org",
                               "abcdefghijklmnop"},
                    CasAccueil{"eightLettersAreEnough",
                               "moi@example.org",
                               "abcdefgh",
                               {},
                               "moi@example.org",
                               "abcdefgh"},
                    CasAccueil{"sevenLettersAreNot", "moi@example.org", "abc defg", indiceCle}),
    nomDuCasAccueil);

// Its own process (the cases run one by one): the keyring is cut off before first use.
// What a screen reader reads of a mail's urgency mark: its label, or nothing for the small dot.
TEST(UrgencyMark, ReadsItsLabelOrNothing) {
    // The name is compared only for marks that should be read. For importance 1 the check is that
    // no accessible node stands for the mark, which differs from a node with an empty name: a
    // screen reader would still stop on the latter.
    const struct {
        int importance;
        bool read;
        const char* name;
    } cases[] = {{3, true, "URGENT"}, {2, true, "à traiter"}, {1, false, ""}};
    for (const auto& c : cases) {
        QmlTestWindow window(120, 40);
        QQuickItem* mark = window.load(
            QStringLiteral("import QtQuick\nimport Korvu.Mail\nPuceImportance { importance: %1 }")
                .arg(c.importance)
                .toUtf8());
        ASSERT_TRUE(mark) << c.importance;
        // Accessibility is switched on by hand, as no screen reader is attached to a test to ask
        // for it.
        QAccessible::setActive(true);
        bool found = false;
        QString name;
        // Nodes are matched by the object they stand for, not by name, so a label found on some
        // other item cannot make the check pass.
        for (const AccessibleTree::Node& node : AccessibleTree::nodes(window.window()))
            if (node.object == mark) {
                found = true;
                name = node.name;
            }
        EXPECT_EQ(found, c.read) << "importance " << c.importance;
        if (c.read) EXPECT_EQ(name, QString::fromUtf8(c.name)) << "importance " << c.importance;
    }
}

// A plain test rather than one on the fixture: it makes its own store, desk and controller after
// the bus address has been changed. The address and key given are both acceptable ones, so the
// refusal can only come from the keyring.
TEST(Onboarding, AKeyringThatRefusesTheKeyLeavesTheAssistantOffAndSaysWhy) {
    // Must come before anything here talks to the session bus, because a process normally opens
    // that connection once and then reuses it. The path leads to no socket, so the attempt to
    // reach the keyring fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QSettings().clear();
    CourrielStore store;
    BureauModel bureau(store);
    CourrielZoneControleur controleur(bureau, store);
    EXPECT_EQ(
        controleur.connecter(QStringLiteral("moi@example.org"), QStringLiteral("abcdefghijklmnop")),
        CourrielZoneControleur::indiceTrousseau());
    // Neither the switch nor the address may be left behind when the key could not be kept;
    // otherwise the next start would find an account that is on but has no key.
    EXPECT_FALSE(controleur.configure());
    EXPECT_FALSE(QSettings().contains(CourrielReglages::cleActif));
    EXPECT_FALSE(QSettings().contains(CourrielReglages::cleAdresse));
}

// Walks the onboarding by keyboard alone: a key that is too short brings the hint, the rest of it
// opens the desk. Space presses the button the first time and Return the second, so both keys are
// covered.
TEST_F(CourrielZoneTest, TheOnboardingIsFilledByKeysAndOpensTheDesk) {
    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    QSettings().setValue(CourrielReglages::cleActif, false);
    controleur->rafraichirConfiguration();
    // An empty mailbox is served before the window opens, since the desk fetches on its own once
    // the onboarding is done; without a server that fetch would end in an error turn instead.
    servirIMAP({});
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("courrielAccueil")));
    EXPECT_FALSE(montre(QStringLiteral("releverZone")));
    // The saved address is there already.
    EXPECT_EQ(item(QStringLiteral("champAdresse"))->property("text").toString(),
              QStringLiteral("moi@example.org"));
    photo(QStringLiteral("onboarding"));

    ASSERT_TRUE(tabulerJusqua(QStringLiteral("champCle")));
    taper(QStringLiteral("abc"));
    ASSERT_TRUE(tabulerJusqua(QStringLiteral("connecter")));
    QTest::keyClick(fenetre->window(), Qt::Key_Space);
    EXPECT_EQ(item(QStringLiteral("indice"))->property("text").toString(), indiceCle);
    EXPECT_TRUE(montre(QStringLiteral("indice")));
    photo(QStringLiteral("onboarding-hint"));

    ASSERT_TRUE(tabulerJusqua(QStringLiteral("champCle")));
    // Added to the "abc" already in the field, this makes "abcd efgh": eight letters once the
    // space is dropped, which is the shortest key accepted. The keyring check below expects
    // "abcdefgh", so it also shows that the refused try did not clear the field.
    taper(QStringLiteral("d efgh"));
    ASSERT_TRUE(tabulerJusqua(QStringLiteral("connecter")));
    QTest::keyClick(fenetre->window(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("bureau")); }, 10000));
    // The onboarding must be gone from the item tree, not merely hidden: item() finds hidden items
    // too.
    EXPECT_FALSE(item(QStringLiteral("courrielAccueil")));
    EXPECT_TRUE(montre(QStringLiteral("releverZone")));
    EXPECT_EQ(KeychainStore::get(CourrielReglages::serviceMotDePasse), QStringLiteral("abcdefgh"));
    // The desk's start fetched the (empty) box.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !bureau->tours().isEmpty() && !bureau->enCours(); }, 10000));
}

// Both buttons only ask to close, by a signal. Nothing in this test answers it, so the area stays
// open after the first press and the second button can be tried in the same window. "Plus tard"
// must also leave the assistant switched off.
TEST_F(CourrielZoneTest, PlusTardAndTheBackButtonCloseTheArea) {
    QSettings().setValue(CourrielReglages::cleActif, false);
    controleur->rafraichirConfiguration();
    ASSERT_TRUE(ouvrir());
    QSignalSpy fermer(controleur.get(), &CourrielZoneControleur::fermerDemande);
    cliquer(QStringLiteral("plusTard"));
    EXPECT_EQ(fermer.size(), 1);
    EXPECT_FALSE(QSettings().value(CourrielReglages::cleActif).toBool());
    cliquer(QStringLiteral("retourChat"));
    EXPECT_EQ(fermer.size(), 2);
}

// Follows one area through three states without reopening it: desk with a warning once the key is
// gone, onboarding after the reset notice, desk again after a second notice. Between the key's
// removal and the first notice the desk must stay, since the person may be in the middle of
// something there.
TEST_F(CourrielZoneTest, AMailResetSwitchesToTheOnboardingAndBack) {
    store.setMails({mail(QStringLiteral("a"))});
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("bureau")));
    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    // Until the area's refresh, the desk warns that the configuration is gone.
    bureau->setSaisie(QStringLiteral("x"));
    store.setMails({mail(QStringLiteral("a")), mail(QStringLiteral("b"))});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return montre(QStringLiteral("configurationPerdue")); }, 5000));
    // The turns start under the warning, not behind it.
    QQuickItem* avertissement = item(QStringLiteral("configurationPerdue"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The half pixel allows for rounding in the layout; beyond that, the list must begin
            // below the warning's bottom edge.
            return item(QStringLiteral("listeTours"))->y() >=
                   avertissement->y() + avertissement->height() - 0.5;
        },
        5000));
    // The notice carries no state: the area reads the configuration again when it arrives. That is
    // why the same post leads to the onboarding here and back to the desk below, where the account
    // has been restored just before it.
    NotificationCenter::shared().post(NotificationName::courrielReinitialisee);
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("courrielAccueil")); }, 5000));
    EXPECT_FALSE(montre(QStringLiteral("releverZone")));
    configurer(QStringLiteral("moi@example.org"), QStringLiteral("secret"));
    NotificationCenter::shared().post(NotificationName::courrielReinitialisee);
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("bureau")); }, 5000));
}

// The controller outlives the area: each new area reads the configuration again.
TEST_F(CourrielZoneTest, AnAreaMadeAfterTheKeyWentShowsTheOnboardingAndAfterItCameBackTheDesk) {
    // The controller is kept while its window is destroyed and made again, twice. The first new
    // area must notice the missing key, the second its return, though no notice is posted in
    // between; a state remembered from the previous area would show the wrong page.
    store.setMails({mail(QStringLiteral("a"))});
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("bureau")));
    fenetre.reset();
    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    ASSERT_TRUE(ouvrir());
    EXPECT_TRUE(montre(QStringLiteral("courrielAccueil")));
    EXPECT_FALSE(item(QStringLiteral("bureau")));
    EXPECT_FALSE(montre(QStringLiteral("releverZone")));
    fenetre.reset();
    configurer(QStringLiteral("moi@example.org"), QStringLiteral("secret"));
    ASSERT_TRUE(ouvrir());
    EXPECT_TRUE(montre(QStringLiteral("bureau")));
    EXPECT_FALSE(montre(QStringLiteral("configurationPerdue")));
}

// The warning follows the desk's own changes too; a keystroke in a draft reads nothing.
TEST_F(CourrielZoneTest, TheLostConfigurationLineFollowsTheDeskButNotItsKeystrokes) {
    // Checks when the configuration is read again: a click on "Tout voir" leads to it, typing in a
    // draft does not. Reading the keyring can be slow, so doing it for each key would be felt
    // while writing.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("bureau")));
    EXPECT_FALSE(montre(QStringLiteral("configurationPerdue")));
    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    cliquer(QStringLiteral("toutVoir"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return montre(QStringLiteral("configurationPerdue")); }, 5000));

    // The account is back, but the controller has not looked yet, so its warning is out of date
    // from here. That stale value is the probe: if the typing below made it read the keyring, the
    // warning would already be gone.
    configurer(QStringLiteral("moi@example.org"), QStringLiteral("secret"));
    QQuickItem* sujet = item(QStringLiteral("sujetBrouillon"));
    ASSERT_TRUE(sujet);
    sujet->forceActiveFocus();
    QTest::keyClick(fenetre->window(), Qt::Key_End);
    taper(QStringLiteral(" ok"));
    EXPECT_EQ(std::get<Tour::Brouillon>(*bureau->tours().front().piece).sujet,
              QStringLiteral("Re: Sujet a ok"));
    // Still true although the key exists again, which proves that the three keystrokes reached the
    // draft without a new read. The click that follows brings the read and clears the warning.
    EXPECT_TRUE(controleur->configurationPerdue()) << "a keystroke asked the keyring";
    cliquer(QStringLiteral("toutVoir"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !montre(QStringLiteral("configurationPerdue")); }, 5000));
}

// Turns

TEST_F(CourrielZoneTest, TheTurnsFollowTheDeskWithRowInsertsAndRemovals) {
    // Compares the model's signals with the desk's changes, because a view depends on them:
    // inserted and removed rows let it keep its other rows, scroll position and focus, while a
    // reset would throw them away.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(std::nullopt, TourRole::secretaire, QStringLiteral("Bonjour"))});
    ToursModele modele(*bureau, store);
    // Checks the model's own consistency at each signal, such as row counts before and after an
    // insert, and aborts on the first breach, so a wrong signal is caught where it is sent.
    QAbstractItemModelTester testeur(&modele,
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserees(&modele, &QAbstractItemModel::rowsInserted);
    QSignalSpy retirees(&modele, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changees(&modele, &QAbstractItemModel::dataChanged);
    QSignalSpy remises(&modele, &QAbstractItemModel::modelReset);

    // Starts from the desk's present list, so the greeting keeps its id and only the two appended
    // turns are new. Two insert signals are expected for them, one per row.
    QList<Tour> tours = bureau->tours();
    tours.append(tour(carteDe(QStringLiteral("a"), {SuiteProposee::traiter})));
    tours.append(tour(brouillonPour(QStringLiteral("a"))));
    bureau->setTours(tours);
    EXPECT_EQ(modele.rowCount(), 3);
    EXPECT_EQ(inserees.size(), 2);

    // Handling the mail must touch the card alone: one change signal, for row 1, after which its
    // state reads "traitee". Row 0 is the greeting and row 2 the draft.
    bureau->actionSuite(SuiteProposee::traiter, QStringLiteral("a"));
    ASSERT_EQ(changees.size(), 1);
    EXPECT_EQ(changees.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(modele.index(1).data(ToursModele::EtatRole).toString(), QStringLiteral("traitee"));

    bureau->abandonnerBrouillon(tours.last().id);
    EXPECT_EQ(retirees.size(), 1);
    EXPECT_EQ(modele.rowCount(), 2);
    // Inserting, changing and removing have all happened by now, and none of them may have fallen
    // back on a reset.
    EXPECT_EQ(remises.size(), 0);

    // A card whose mail left the store has nothing to show.
    store.setMails({});
    // The row itself stays, since the turn still exists; it reports that its mail is missing and
    // gives an empty subject, so a view can tell this from a mail without a subject.
    EXPECT_FALSE(modele.index(1).data(ToursModele::MailTrouveRole).toBool());
    EXPECT_EQ(modele.index(1).data(ToursModele::SujetRole).toString(), QString());
}

struct CasGenre {
    const char* nom;
    // Without a piece the role decides the kind; with one, the piece must win whatever the role
    // is.
    std::optional<Tour::Piece> piece;
    TourRole role;
    QString genre;
    QString texte;
};

std::string nomDuCasGenre(const testing::TestParamInfo<CasGenre>& info) {
    return info.param.nom;
}

// Needs neither desk nor window: the kind is worked out by a static function from the turn alone.
class Genre : public testing::TestWithParam<CasGenre> {};

// The same words are put in each turn, drafts and errors included, so a kind chosen from the text
// being filled in would show up as a wrong result.
TEST_P(Genre, ThePieceDecidesBeforeTheRole) {
    Tour t;
    t.role = GetParam().role;
    t.texte = QStringLiteral("mots du tour");
    t.piece = GetParam().piece;
    EXPECT_EQ(ToursModele::genre(t), GetParam().genre);
}

// The two user cases with a piece are the telling ones: a draft held by a user turn is
// "brouillon", not "bulleUser", and a card likewise stays "carte". The values inside the pieces
// are placeholders, as the kind depends only on which piece is held.
INSTANTIATE_TEST_SUITE_P(
    Cases, Genre,
    testing::Values(
        CasGenre{"secretary", std::nullopt, TourRole::secretaire, "bulleSec"},
        CasGenre{"user", std::nullopt, TourRole::utilisatrice, "bulleUser"},
        CasGenre{"userDraftIsADraft",
                 Tour::Piece(Tour::Brouillon{"a", "b", "c", "d", EtatBrouillon::propose}),
                 TourRole::utilisatrice, "brouillon"},
        CasGenre{"userCardIsACard", Tour::Piece(Tour::Carte{"a", {}, EtatCarte::proposee}),
                 TourRole::utilisatrice, "carte"},
        CasGenre{"trace", Tour::Piece(Tour::TraceEnvoi{"a", "b"}), TourRole::secretaire, "trace"},
        CasGenre{"error", Tour::Piece(Tour::Erreur{"cloud injoignable"}), TourRole::secretaire,
                 "erreur"}),
    nomDuCasGenre);

// Ribbon

struct CasRecherche {
    const char* nom;
    QString recherche;
    // Compared as a list, so the order counts as well: the filter must keep the mails in the order
    // it was given.
    QStringList ids;
};

std::string nomDuCasRecherche(const testing::TestParamInfo<CasRecherche>& info) {
    return info.param.nom;
}

class Ruban : public testing::TestWithParam<CasRecherche> {};

// The three mails share one preview and one body. If the filter looked there, "banane" or "kiwi"
// would return all three ids, so an empty result is a clear sign that it does not.
TEST_P(Ruban, FindsBySenderOrSubjectOnly) {
    QList<Courriel> mails;
    auto ajouter = [&](const QString& id, const QString& de, const QString& sujet) {
        Courriel m;
        m.messageID = id;
        m.expediteur = de;
        m.sujet = sujet;
        m.apercu = QStringLiteral("aperçu banane");
        m.corps = QStringLiteral("corps kiwi");
        mails.append(m);
    };
    ajouter("1", "banque@example.org (La Banque)", "Échéance de mars");
    ajouter("2", "alice@example.org", "réunion lundi");
    ajouter("3", "bob@example.org", "");
    QStringList ids;
    for (const Courriel& m : RubanModele::filtrer(mails, GetParam().recherche))
        ids.append(m.messageID);
    EXPECT_EQ(ids, GetParam().ids);
}

// Capitals are ignored, accented ones included: "RÉUNION" finds "réunion lundi". Accents
// themselves count, so "echeance" misses "Échéance". The search text is not trimmed: " lundi"
// matches the space inside the subject of mail 2, while "lundi " matches nothing because that
// subject ends there. Mail 3 has an empty subject, and the words a view would put in its place are
// not searched.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ruban,
    testing::Values(CasRecherche{"emptyKeepsAllInOrder", "", {"1", "2", "3"}},
                    CasRecherche{"capitalsFindLowerCase", "RÉUNION", {"2"}},
                    CasRecherche{"lowerCaseFindsCapitals", "la banque", {"1"}},
                    CasRecherche{"accentsAreNotFolded", "echeance", {}},
                    CasRecherche{"leadingSpaceMustBeThere", " lundi", {"2"}},
                    CasRecherche{"trailingSpaceMatchesNothingHere", "lundi ", {}},
                    CasRecherche{"previewIsNotSearched", "banane", {}},
                    CasRecherche{"bodyIsNotSearched", "kiwi", {}},
                    CasRecherche{"noSubjectIsNotItsPlaceholder", "sans objet", {}}),
    nomDuCasRecherche);

// Drafts and fetches

TEST_F(CourrielZoneTest, DraftEditsAreSavedShortlyAfterTheLastKeystrokeAndAtTheEnd) {
    // An edit reaches the desk at once but the settings a little later, so a long draft is not
    // written out for each key. The test looks at both sides, then checks that an edit still
    // waiting is written when the controller goes.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    // Puts a known first version on disk; the check that follows the first edit needs it to tell
    // "not saved yet" from "nothing saved at all".
    bureau->sauverTours();
    const QString id = bureau->tours().front().id.toString(QUuid::WithoutBraces);
    // Reads the settings afresh instead of asking the desk, whose copy already holds the edit. An
    // unreadable or empty record gives an empty string, which matches none of the expected
    // subjects, so the wait goes on.
    auto sujetSauve = [] {
        const auto tours =
            Tour::listeFromJson(QSettings().value(BureauModel::cleTours).toByteArray());
        return tours && !tours->isEmpty() ? std::get<Tour::Brouillon>(*tours->front().piece).sujet
                                          : QString();
    };
    // The flag picks the part of the draft: true for the subject, false for the body. The trailing
    // space is part of the check, as it must survive the save.
    controleur->modifierBrouillon(id, true, QStringLiteral("Re: édité "));
    EXPECT_EQ(bureau->texteBrouillon(bureau->tours().front().id, true),
              QStringLiteral("Re: édité "));
    EXPECT_EQ(sujetSauve(), QStringLiteral("Re: Sujet a")) << "not at each keystroke";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sujetSauve() == QStringLiteral("Re: édité "); }, 5000));

    // An edit still waiting for its save is kept when the area goes (or the application quits).
    controleur->modifierBrouillon(id, false, QString());
    // Destroyed without giving the event loop a turn, so no timer can have saved the empty body:
    // the controller has to write it on its way out.
    controleur.reset();
    const auto tours = Tour::listeFromJson(QSettings().value(BureauModel::cleTours).toByteArray());
    ASSERT_TRUE(tours);
    EXPECT_EQ(std::get<Tour::Brouillon>(*tours->front().piece).corps, QString());
}

// A fetch that fails while mails are shown says so in the header, where the time of a fetch
// shows, and its cause in a turn; the header keeps the time of the last fetch that worked.
TEST_F(CourrielZoneTest, AFailedFetchIsSaidInTheHeaderAndTheDesk) {
    // The mail and its card are there before the fetch, which makes this the case of a failure
    // with something to show. Afterwards the header must name both the failure and the last good
    // time, and the store must still hold its mail.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(carteDe(QStringLiteral("a"), {SuiteProposee::ouvrir}))});
    // Ten minutes ago counts as the last fetch that worked; the header starts from it and must
    // still give a time once the new fetch has failed.
    bureau->setDateReleve(QDateTime::currentDateTimeUtc().addSecs(-600));
    // No one listens on that loopback port, so the connection is refused quickly and without
    // leaving the machine. It is set before the click, so the fetch finds it.
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
    ASSERT_TRUE(ouvrir());
    QQuickItem* heure = item(QStringLiteral("releveA"));
    ASSERT_TRUE(heure);
    EXPECT_TRUE(heure->property("text").toString().startsWith(QStringLiteral("relevé à ")));
    cliquer(QStringLiteral("releverBureau"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return heure->property("text").toString().startsWith(
                QStringLiteral("relevé impossible — dernier relevé à "));
        },
        15000))
        << heure->property("text").toString().toStdString();
    const QString cause = bureau->tours().back().texte;
    EXPECT_TRUE(cause.startsWith(QStringLiteral("Relevé impossible : "))) << cause.toStdString();
    // Looks for the exact text in the list's items rather than for a named item, so it holds
    // whichever delegate draws the cause. It stands in a std::function of a stated type because it
    // passes itself to any_of for the children.
    const std::function<bool(QQuickItem*)> montreLaCause = [&](QQuickItem* i) {
        if (i->isVisible() && i->property("text").toString() == cause) return true;
        const QList<QQuickItem*> enfants = i->childItems();
        return std::any_of(enfants.begin(), enfants.end(), montreLaCause);
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return montreLaCause(item(QStringLiteral("listeTours"))); }, 5000))
        << "the cause is shown on the desk";
    EXPECT_EQ(store.mails().size(), 1);
    photo(QStringLiteral("desk-failed-fetch"));
    qunsetenv("KORVU_IMAP_URL");
}

// Every draft field, on the desk's card and in the reading folder, keeps the text as typed:
// French no-break spaces (U+00A0, U+202F), tabs and trailing spaces go into the draft that is
// sent, and the field keeps its cursor as each key is stored.
TEST_F(CourrielZoneTest, EveryDraftFieldKeepsTheTextAsTyped) {
    // Holds what a text field or a rich-text round trip tends to alter: no-break spaces turned
    // into plain ones, a tab, and two spaces at the end. The comparison with the desk's copy is
    // exact, so losing one of them fails.
    const QString tape = QString::fromUtf16(u"Reponds en francais\u00a0: \u00ab toujours\u00a0"
                                            u"\u00bb ; 10\u202f000\u00a0\u20ac.\tfin  ");
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    const QUuid id = bureau->tours().front().id;
    ASSERT_TRUE(ouvrir());
    // Lists the four places where a draft can be edited: subject and body on the desk's card, then
    // the same two in the reading folder. The second flag makes the loop open the folder when it
    // first gets there; it stays open for the last row.
    const struct {
        const char* champ;
        bool sujet;
        bool dansLeDossier;
    } cas[] = {
        {"sujetBrouillon", true, false},
        {"corpsBrouillon", false, false},
        {"sujetDossierBrouillon", true, true},
        {"corpsDossierBrouillon", false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.champ);
        if (c.dansLeDossier && !bureau->dossierOuvert()) {
            controleur->ouvrirMail(QStringLiteral("a"));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return montre(QString::fromLatin1(c.champ)); }, 5000));
        }
        QQuickItem* champ = item(QString::fromLatin1(c.champ));
        ASSERT_TRUE(champ);
        champ->forceActiveFocus();
        ASSERT_TRUE(champ->hasActiveFocus());
        // Selects the old text so the first character committed replaces it. From then on each
        // character goes in at the cursor; if storing a key moved the cursor, the following ones
        // would land elsewhere and the final text would be out of order.
        QTest::keyClick(fenetre->window(), Qt::Key_A, Qt::ControlModifier);
        // Typed through the input method, as a compose key or a keyboard layout gives it.
        for (const QChar ch : tape) {
            QInputMethodEvent evenement;
            evenement.setCommitString(QString(ch));
            QCoreApplication::sendEvent(champ, &evenement);
        }
        EXPECT_EQ(bureau->texteBrouillon(id, c.sujet), tape);
        if (!c.sujet) photo(QStringLiteral("draft-as-typed"));
    }
}

// The area has two fetch buttons, one in its header and one on the desk, fed by two different ways
// of starting. While one runs, both must be disabled and a direct call to the controller must be
// refused too, since a shortcut or another caller does not pass through a button.
TEST_F(CourrielZoneTest, NeitherFetchButtonStartsWhileTheOtherRuns) {
    store.setMails({mail(QStringLiteral("a"))});
    // An IMAP server that greets and then says nothing: the fetch stays under way.
    imap = std::make_unique<ServeurScripte>("* OK\r\n", [](QSslSocket*, const QByteArray&) {});
    qputenv("KORVU_IMAP_URL", imap->url("imaps"));
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("releverZone")));
    EXPECT_TRUE(item(QStringLiteral("releverBureau"))->isEnabled());
    cliquer(QStringLiteral("releverZone"));
    ASSERT_TRUE(store.enCours());
    EXPECT_TRUE(controleur->releveOccupe());
    EXPECT_FALSE(item(QStringLiteral("releverZone"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("releverBureau"))->isEnabled());
    const qsizetype tours = bureau->tours().size();
    // Calls the controller behind the disabled buttons. A refusal leaves the desk idle and adds no
    // turn, so the count taken just before must not move.
    controleur->releverMaintenant();
    EXPECT_FALSE(bureau->enCours()) << "the desk's fetch did not start";
    EXPECT_EQ(bureau->tours().size(), tours);
    // Taking the server away closes the silent connection; that ends the fetch, and the buttons
    // come back without waiting for a network timeout.
    imap.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.enCours(); }, 20000));
    EXPECT_TRUE(item(QStringLiteral("releverBureau"))->isEnabled());
}

// The desk in the window

TEST_F(CourrielZoneTest, TheDeskShowsEveryKindOfTurnAndItsControlsWork) {
    // Puts one turn of each kind in the list, then goes down the controls as a person would: chip,
    // draft field, instruction row, command bar. The turns are checked by position, so the order
    // of the list below matters: 1 is the card of "a", 5 the draft for "c".
    Courriel urgent = mail(QStringLiteral("a"), 3, QStringLiteral("Le paiement est dû vendredi"));
    // The tags are part of the subject as received. Drawn as rich text they would vanish and the
    // search further down for an item with this exact text would find none.
    urgent.sujet = QStringLiteral("Échéance <b>impayée</b>");
    Courriel sansObjet = mail(QStringLiteral("b"), 2);
    sansObjet.sujet.clear();
    store.setMails({urgent, sansObjet, mail(QStringLiteral("c"), 1)});
    bureau->setTours({
        tour(std::nullopt, TourRole::secretaire,
             QStringLiteral("3 messages relevés, dont 1 qui demande une action.")),
        tour(carteDe(QStringLiteral("a"), {SuiteProposee::repondre, SuiteProposee::traiter,
                                           SuiteProposee::ignorer, SuiteProposee::ouvrir})),
        tour(carteDe(QStringLiteral("b"), {SuiteProposee::ouvrir}, EtatCarte::traitee)),
        tour(carteDe(QStringLiteral("parti"), {SuiteProposee::ouvrir})),
        tour(std::nullopt, TourRole::utilisatrice, QStringLiteral("réponds à la banque")),
        tour(brouillonPour(QStringLiteral("c"))),
        tour(Tour::TraceEnvoi{QStringLiteral("c"), QStringLiteral("c@example.org (c)")}),
        tour(Tour::Erreur{QStringLiteral("cloud injoignable")}, TourRole::secretaire,
             QStringLiteral("ne pas montrer")),
        tour(std::nullopt, TourRole::secretaire, QString()),
    });
    // More turns than the window holds: its top and its end are not the same place.
    QList<Tour> tours = bureau->tours();
    // Adds thirty short turns to the nine above, 39 in all, so the list must scroll even in the
    // tall window used here.
    for (int n = 1; n <= 30; ++n)
        tours.append(tour(std::nullopt, TourRole::secretaire, QStringLiteral("Note %1").arg(n)));
    bureau->setTours(tours);
    ASSERT_TRUE(ouvrir(1000, 1400));
    ASSERT_TRUE(montre(QStringLiteral("bureau")));
    EXPECT_EQ(appelsModele(), 0) << "the store holds mail: no fetch at start";
    photo(QStringLiteral("desk-top"));
    auto* liste = qobject_cast<QQuickItem*>(item(QStringLiteral("listeTours")));
    ASSERT_TRUE(liste);
    // The list's top is at contentY -16, not 0, so a comparison with 0 would accept a list that
    // had already moved by 16.
    EXPECT_EQ(liste->property("contentY").toReal(), -16.0) << "the list starts at its top";

    // Every text is plain: the markup of a subject is shown as typed.
    bool trouve = false;
    std::function<void(QQuickItem*)> chercher = [&](QQuickItem* i) {
        if (i->property("text").toString() == urgent.sujet) trouve = true;
        for (QQuickItem* c : i->childItems())
            chercher(c);
    };
    chercher(fenetre->window()->contentItem());
    EXPECT_TRUE(trouve);

    // "Marquer traité" dims the card and saves.
    cliquer(QStringLiteral("suite_traiter"));
    // After this no other card offers the chip: "b" was handled from the start and the card
    // without a mail has only "ouvrir". That is why its absence can be checked by name alone.
    EXPECT_EQ(std::get<Tour::Carte>(*bureau->tours()[1].piece).etat, EtatCarte::traitee);
    EXPECT_TRUE(QSettings().contains(BureauModel::cleTours));
    EXPECT_FALSE(montre(QStringLiteral("suite_traiter"))) << "a handled card has no chips";

    // The draft's subject, edited by keys, goes into the turn.
    QQuickItem* sujet = item(QStringLiteral("sujetBrouillon"));
    ASSERT_TRUE(sujet);
    sujet->forceActiveFocus();
    QTest::keyClick(fenetre->window(), Qt::Key_End);
    taper(QStringLiteral(" ok"));
    EXPECT_EQ(std::get<Tour::Brouillon>(*bureau->tours()[5].piece).sujet,
              QStringLiteral("Re: Sujet c ok"));

    // "Reprendre" opens the instruction row; spaces alone do nothing.
    cliquer(QStringLiteral("reprendre"));
    // The row must stay open and the model uncalled after a Return on blanks, so an empty
    // instruction cannot use up a request or replace the draft.
    ASSERT_TRUE(montre(QStringLiteral("consigne")));
    EXPECT_FALSE(item(QStringLiteral("envoyerConsigne"))->isEnabled());
    item(QStringLiteral("consigne"))->forceActiveFocus();
    taper(QStringLiteral("   "));
    QTest::keyClick(fenetre->window(), Qt::Key_Return);
    EXPECT_TRUE(montre(QStringLiteral("consigne")));
    EXPECT_EQ(appelsModele(), 0);
    photo(QStringLiteral("desk-cards"));

    // A command typed in the bar becomes the user's turn; the list goes to the end.
    repondre(QStringLiteral(R"({"intention":"question","texte":"Lequel ?"})"));
    item(QStringLiteral("champCommande"))->forceActiveFocus();
    taper(QStringLiteral("merci"));
    EXPECT_EQ(bureau->saisie(), QStringLiteral("merci"));
    QTest::keyClick(fenetre->window(), Qt::Key_Return);
    EXPECT_EQ(bureau->saisie(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bureau->enCours(); }, 10000));
    // There were 39 turns, indices 0 to 38, so the command is number 39 and the secretary's answer
    // comes after it.
    EXPECT_EQ(bureau->tours()[39].texte, QStringLiteral("merci"));
    // The secretary's answer is the last turn, its bottom edge at the bottom of the list.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fenetre->waitForFrames() && qAbs(blancSousLeDernierTour()) < 1; }, 5000))
        << blancSousLeDernierTour();
    photo(QStringLiteral("desk-end"));
}

// More turns than fit: the desk opens at its top after the onboarding, on reopening the area
// and after a restart with saved turns.
TEST_F(CourrielZoneTest, TheDeskOpensAtItsTop) {
    // Forty turns make the list longer than the window, saved so that a new desk can load them.
    // The three openings take different paths: the desk page appearing after the onboarding, a new
    // window on the same controller, and a new desk with a new controller.
    store.setMails({mail(QStringLiteral("a"))});
    QList<Tour> tours;
    for (int n = 1; n <= 40; ++n)
        tours.append(tour(std::nullopt, TourRole::secretaire, QStringLiteral("Note %1").arg(n)));
    bureau->setTours(tours);
    bureau->sauverTours();
    // The height comparison guards the test itself: if the turns fitted in the window, the top and
    // the end would be one position and the check would say nothing.
    auto enHaut = [&] {
        QQuickItem* liste = item(QStringLiteral("listeTours"));
        return liste && fenetre->waitForFrames() && liste->property("contentY").toReal() == -16.0 &&
               liste->property("contentHeight").toReal() > liste->height();
    };

    KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(montre(QStringLiteral("courrielAccueil")));
    EXPECT_EQ(controleur->connecter(QStringLiteral("moi@example.org"), QStringLiteral("abcdefgh")),
              QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("bureau")); }, 5000));
    EXPECT_TRUE(enHaut()) << "after the onboarding";
    photo(QStringLiteral("desk-opens-at-top"));

    fenetre.reset();
    ASSERT_TRUE(ouvrir());
    EXPECT_TRUE(enHaut()) << "on reopening the area";

    // Window, controller, desk: each is let go before the object it refers to is replaced. The new
    // desk gets its turns from the settings, and the count of 40 confirms this before the window
    // is looked at.
    fenetre.reset();
    controleur.reset();
    bureau = std::make_unique<BureauModel>(store);
    ASSERT_EQ(bureau->tours().size(), 40);
    controleur = std::make_unique<CourrielZoneControleur>(*bureau, store);
    ASSERT_TRUE(ouvrir());
    EXPECT_TRUE(enHaut()) << "after a restart with saved turns";
}

// A sent draft loses its buttons: the trace that follows it stands right under it.
TEST_F(CourrielZoneTest, NoBlankStaysUnderASentDraft) {
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(std::nullopt, TourRole::secretaire, QStringLiteral("Bonjour")),
                      tour(brouillonPour(QStringLiteral("a")))});
    // A scripted server that follows the SMTP dialogue to its end, so the draft is really sent and
    // the trace turn is added by the desk itself.
    ServeurScripte smtp("220 pret\r\n", ServeurScripte::smtpDocile());
    qputenv("KORVU_SMTP_URL", smtp.url("smtps"));
    ASSERT_TRUE(ouvrir());
    cliquer(QStringLiteral("envoyerBrouillon"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bureau->enCours(); }, 20000));
    ASSERT_EQ(bureau->tours().size(), 3);
    QQuickItem* liste = item(QStringLiteral("listeTours"));
    // Asks the view for the delegate of a row; null means that the row is not built at the moment.
    auto ligne = [&](int index) {
        QQuickItem* trouve = nullptr;
        QMetaObject::invokeMethod(liste, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, trouve),
                                  Q_ARG(int, index));
        return trouve;
    };
    // Between the draft and the trace, the list's spacing and nothing more.
    auto blanc = [&] {
        QQuickItem* brouillon = ligne(1);
        QQuickItem* trace = ligne(2);
        // When one of the rows is not there yet the result is -1, which differs from the expected
        // 10 and keeps the wait going. For a draft at y 100 with a height of 200, the trace must
        // stand at 310: a card that kept the height of its lost buttons would push it lower.
        return brouillon && trace ? trace->y() - brouillon->y() - brouillon->height() : -1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return fenetre->waitForFrames() && blanc() == 10; }, 5000))
        << blanc();
    photo(QStringLiteral("desk-sent"));
}

// The busy state is set by hand, with no fetch or send behind it. This separates two things a
// button must tell apart: the desk is occupied, so it is locked, but this draft is not the one
// leaving, so its label stays "Envoyer".
TEST_F(CourrielZoneTest, TheBusyDeskShowsItsLineAndLocksTheSendButtons) {
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    ASSERT_TRUE(ouvrir());
    EXPECT_FALSE(montre(QStringLiteral("ligneOccupee")));
    bureau->setEnCours(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("ligneOccupee")); }, 5000));
    EXPECT_TRUE(montre(QStringLiteral("barreOccupee")));
    EXPECT_FALSE(montre(QStringLiteral("envoyerCommande")));
    QQuickItem* envoyer = item(QStringLiteral("envoyerBrouillon"));
    EXPECT_FALSE(envoyer->isEnabled());
    // Busy with something else than this draft: it is not said to be sent.
    EXPECT_EQ(envoyer->property("text").toString(), QStringLiteral("Envoyer"));
    EXPECT_FALSE(item(QStringLiteral("releverBureau"))->isEnabled());
    // The field stays editable; Return changes nothing while busy.
    item(QStringLiteral("champCommande"))->forceActiveFocus();
    taper(QStringLiteral("plus tard"));
    // Return is refused, yet the typed words must remain in the bar; a cleared field would lose
    // the command without having run it.
    QTest::keyClick(fenetre->window(), Qt::Key_Return);
    EXPECT_EQ(bureau->saisie(), QStringLiteral("plus tard"));
    photo(QStringLiteral("desk-busy"));
    bureau->setEnCours(false);
}

// Covers the ribbon's search and then the two kinds of folder: a mail with neither subject nor
// body, which falls back on its preview, and an HTML mail, shown by the reader. The rows found
// once are used for both openings, so the ribbon has to stay as it is in between.
TEST_F(CourrielZoneTest, TheRibbonTogglesFiltersAndOpensTheReadingFolder) {
    Courriel html = mail(QStringLiteral("h"), 2, QStringLiteral("Une facture à payer"));
    html.corpsHTML = QStringLiteral("<p>Bonjour <b>toi</b></p>");
    Courriel sansObjet = mail(QStringLiteral("s"));
    sansObjet.sujet.clear();
    sansObjet.corps.clear();
    sansObjet.apercu = QStringLiteral("seulement l'aperçu");
    store.setMails({html, sansObjet});
    ASSERT_TRUE(ouvrir());
    EXPECT_FALSE(montre(QStringLiteral("ruban")));
    cliquer(QStringLiteral("toutVoir"));
    ASSERT_TRUE(montre(QStringLiteral("ruban")));
    photo(QStringLiteral("ribbon"));

    item(QStringLiteral("rechercheRuban"))->forceActiveFocus();
    taper(QStringLiteral("SUJET H"));
    EXPECT_EQ(controleur->ruban()->rowCount(), 1);
    // Closes and reopens the ribbon around a filled search: the text must be there again, and
    // since it still filters, it has to be erased below before both rows can be clicked.
    cliquer(QStringLiteral("toutVoir"));
    EXPECT_FALSE(montre(QStringLiteral("ruban")));
    cliquer(QStringLiteral("toutVoir"));
    EXPECT_EQ(item(QStringLiteral("rechercheRuban"))->property("text").toString(),
              QStringLiteral("SUJET H"))
        << "the search text survives";

    item(QStringLiteral("rechercheRuban"))->forceActiveFocus();
    // Select all and delete, as a person would; the filter then lets both mails back in. The wait
    // for frames gives the view time to build their rows before they are collected.
    QTest::keyClick(fenetre->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(fenetre->window(), Qt::Key_Backspace);
    EXPECT_EQ(controleur->ruban()->rowCount(), 2);
    ASSERT_TRUE(fenetre->waitForFrames());

    // The second row: no subject, no body; the folder shows its preview.
    QQuickItem* ruban = item(QStringLiteral("ruban"));
    QList<QQuickItem*> lignes;
    std::function<void(QQuickItem*)> collecter = [&](QQuickItem* i) {
        if (i->objectName() == QLatin1String("ligneRuban")) lignes.append(i);
        for (QQuickItem* c : i->childItems())
            collecter(c);
    };
    collecter(ruban);
    ASSERT_EQ(lignes.size(), 2);
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(lignes[1]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    EXPECT_EQ(item(QStringLiteral("sujetDossier"))->property("text").toString(),
              QStringLiteral("(sans objet)"));
    EXPECT_TRUE(montre(QStringLiteral("texteDossier")));
    // No reason was given for this mail, so the line has to be empty rather than hold text from
    // another mail.
    EXPECT_EQ(item(QStringLiteral("raisonDossier"))->property("text").toString(), QString());
    photo(QStringLiteral("folder-plain"));
    QTest::keyClick(fenetre->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bureau->dossierOuvert(); }, 5000));
    EXPECT_TRUE(montre(QStringLiteral("ruban"))) << "the ribbon stays open";
    // Lets the folder disappear from the scene first; it covered the rows, and a click sent too
    // early would land on it.
    ASSERT_TRUE(fenetre->waitForFrames());

    // The HTML mail: the reader, never the plain text.
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(lignes[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    EXPECT_TRUE(montre(QStringLiteral("lecteurLoader")));
    EXPECT_FALSE(montre(QStringLiteral("texteDossier")));
    EXPECT_EQ(item(QStringLiteral("raisonDossier"))->property("text").toString(),
              QStringLiteral("Une facture à payer"));
    QTest::qWait(1500); // the page paints; only for the screenshot
    photo(QStringLiteral("folder-html"));
    cliquer(QStringLiteral("refermerDossier"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bureau->dossierOuvert(); }, 5000));
}

// The ribbon closed while its search field has the focus, as the bus's press on "Tout voir"
// or the controller closes it, keeps no focus: typing no longer searches, and Tab stops only
// on what shows.
TEST_F(CourrielZoneTest, AClosedRibbonKeepsNoFocus) {
    // Hiding an item that has the focus is easy to get wrong: keys may keep going to a field
    // nobody can see. The ribbon is closed through the controller here because a click on the
    // button would move the focus by itself and hide the case.
    store.setMails({mail(QStringLiteral("a")), mail(QStringLiteral("b"))});
    ASSERT_TRUE(ouvrir());
    controleur->setRubanOuvert(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("rechercheRuban")); }, 5000));
    ASSERT_TRUE(tabulerJusqua(QStringLiteral("rechercheRuban")));
    taper(QStringLiteral("a"));
    // Confirms that the field was taking the keys before the ribbon closed, so the unchanged
    // search text after the second letter really means that the focus has left it.
    ASSERT_EQ(controleur->ruban()->recherche(), QStringLiteral("a"));

    controleur->setRubanOuvert(false);
    ASSERT_TRUE(fenetre->waitForFrames());
    EXPECT_EQ(TabWalk::whyUnseen(fenetre->window()->activeFocusItem()), "")
        << TabWalk::describe(fenetre->window()->activeFocusItem());
    taper(QStringLiteral("b"));
    EXPECT_EQ(controleur->ruban()->recherche(), QStringLiteral("a"))
        << "typed into the hidden field";
    photo(QStringLiteral("ribbon-closed-focus"));
    TabWalk::walk(fenetre->window(), 12, Qt::Key_Tab, [&](QQuickItem* arret) {
        EXPECT_EQ(TabWalk::whyUnseen(arret), "") << TabWalk::describe(arret);
    });
}

// The folder is keyed by the open mail: another mail, opened over it, gets a new folder with
// its own reader, height and preparation state.
TEST_F(CourrielZoneTest, AnotherMailOpenedOverTheFolderGetsAFreshFolder) {
    // Two HTML mails with different bodies, so the reader's content tells which mail the folder
    // belongs to. A folder reused for the second mail could keep the first one's page, height or
    // busy mark.
    Courriel a = mail(QStringLiteral("a"));
    a.corpsHTML = QStringLiteral("<p>Corps HTML de A</p>");
    Courriel b = mail(QStringLiteral("b"));
    b.corpsHTML = QStringLiteral("<p>Corps HTML de B</p>");
    store.setMails({a, b});
    ASSERT_TRUE(ouvrir());
    cliquer(QStringLiteral("toutVoir"));
    ASSERT_TRUE(fenetre->waitForFrames());
    QList<QQuickItem*> lignes;
    std::function<void(QQuickItem*)> collecter = [&](QQuickItem* i) {
        if (i->objectName() == QLatin1String("ligneRuban")) lignes.append(i);
        for (QQuickItem* c : i->childItems())
            collecter(c);
    };
    collecter(item(QStringLiteral("ruban")));
    ASSERT_EQ(lignes.size(), 2);
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(lignes[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("vueHTML")); }, 10000));
    // Goes from the web view to the reader object behind it and returns the HTML it was given.
    // With no view or reader yet the result is empty, which equals neither body.
    auto htmlLu = [&] {
        QQuickItem* vue = item(QStringLiteral("vueHTML"));
        QObject* lecteur = vue ? vue->property("lecteur").value<QObject*>() : nullptr;
        return lecteur ? lecteur->property("html").toString() : QString();
    };
    EXPECT_EQ(htmlLu(), a.corpsHTML);
    // A QPointer turns null when its item is destroyed. This is how the test shows further down
    // that A's folder was replaced and not merely filled with B.
    QPointer<QQuickItem> dossierA = item(QStringLiteral("dossierLecture"));
    // A's page is measured: its folder's height is A's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dossierA && dossierA->property("hauteur").toReal() != 560; }, 20000));

    // A preparation under way in A's folder.
    modele.queueChat(StandinResponse::silence());
    cliquer(QStringLiteral("preparerReponse"));
    ASSERT_TRUE(controleur->brouillonEnCours());

    // The desk opens B (a card's or a command's follow-up) while A is shown.
    bureau->actionSuite(SuiteProposee::ouvrir, QStringLiteral("b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dossierA.isNull(); }, 5000)) << "A's folder stays";
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("vueHTML")); }, 10000));
    EXPECT_EQ(item(QStringLiteral("sujetDossier"))->property("text").toString(), b.sujet);
    EXPECT_EQ(htmlLu(), b.corpsHTML) << "the reader shows B's body";
    EXPECT_FALSE(controleur->brouillonEnCours()) << "B's folder prepares nothing";
    photo(QStringLiteral("folder-rekeyed"));
}

// Every control of the desk's states is named, on the Tab chain and reachable by a screen reader.
TEST_F(CourrielZoneTest, EveryControlIsNamedAndFocusable) {
    // One urgent mail, its card, a draft, the open ribbon and the open folder bring the various
    // controls into the scene together, so a single walk can look at them.
    store.setMails({mail(QStringLiteral("a"), 3)});
    bureau->setTours({tour(carteDe(QStringLiteral("a"), {SuiteProposee::repondre})),
                      tour(brouillonPour(QStringLiteral("a")))});
    ASSERT_TRUE(ouvrir());
    controleur->setRubanOuvert(true);
    controleur->ouvrirMail(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    int controles = 0;
    // Hidden branches are skipped whole, as a person cannot reach them. Buttons and input fields
    // count as controls; a read-only text edit does not, since it only shows text. The ASSERT
    // leaves the lambda for that item alone, so the walk carries on with the others.
    std::function<void(QQuickItem*)> verifier = [&](QQuickItem* i) {
        if (!i->isVisible()) return;
        if (i->inherits("QQuickAbstractButton") || i->inherits("QQuickTextInput") ||
            (i->inherits("QQuickTextEdit") && !i->property("readOnly").toBool())) {
            ++controles;
            QAccessibleInterface* acces = QAccessible::queryAccessibleInterface(i);
            ASSERT_TRUE(acces) << i->objectName().toStdString();
            EXPECT_FALSE(acces->text(QAccessible::Name).isEmpty())
                << "unnamed: " << i->metaObject()->className() << " "
                << i->objectName().toStdString();
            EXPECT_TRUE(i->activeFocusOnTab()) << i->objectName().toStdString();
        }
        for (QQuickItem* c : i->childItems())
            verifier(c);
    };
    verifier(fenetre->window()->contentItem());
    // Guards against a walk that passes because it met almost no controls.
    EXPECT_GT(controles, 8);
}

// Tab goes through the desk as it is shown, top to bottom, and never stops on a control out of
// sight: the list brings each turn it reaches into view, also after turns came and went.
TEST_F(CourrielZoneTest, TabFollowsTheDeskAsShownAndBringsEachStopIntoView) {
    // The hard case for Tab is a list whose rows were built in another order than they are shown,
    // since focus order follows the item tree unless something corrects it. The test makes such a
    // list, then walks it both ways and checks that each step inside it goes on in reading order.
    QList<Courriel> mails;
    QList<Tour> tours;
    for (int n = 0; n < 12; ++n) {
        const QString id = QStringLiteral("m%1").arg(n);
        mails.append(mail(id, 1 + n % 3));
        tours.append(tour(carteDe(id, {SuiteProposee::repondre, SuiteProposee::ouvrir})));
        tours.append(tour(std::nullopt, TourRole::secretaire, QStringLiteral("Note %1").arg(n)));
    }
    store.setMails(mails);
    // Only half of the 24 turns are there when the desk is first drawn; the rest come later, so
    // their rows are created after the first ones.
    bureau->setTours(tours.mid(0, 12));
    ASSERT_TRUE(ouvrir(1000, 720));
    ASSERT_TRUE(fenetre->waitForFrames());
    // Turns come after the desk was drawn, some between turns it shows, and one goes: rows are
    // made out of their order.
    bureau->setTours(tours);
    // The list has gone to its new last turn; the changes below keep it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fenetre->waitForFrames() && qAbs(blancSousLeDernierTour()) < 1; }, 5000));
    QList<Tour> apres = bureau->tours();
    // Takes out "Note 1", the turn after the second card, then puts two new cards among the first
    // rows: 24 - 1 + 2 = 25, the count awaited below. These rows are made last but stand near the
    // top.
    apres.removeAt(3);
    apres.insert(2, tour(carteDe(QStringLiteral("m0"), {SuiteProposee::ouvrir})));
    apres.insert(7, tour(carteDe(QStringLiteral("m1"), {SuiteProposee::ouvrir})));
    bureau->setTours(apres);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fenetre->waitForFrames() &&
                   item(QStringLiteral("listeTours"))->property("count").toInt() == 25;
        },
        5000));
    QQuickItem* liste = item(QStringLiteral("listeTours"));
    // Positions are measured inside the list's content item, which moves as a whole when the list
    // scrolls. Two stops can therefore be compared even when the list has scrolled between them to
    // show the second.
    QQuickItem* contenu = liste->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(contenu);

    for (const Qt::Key touche : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(touche == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        QQuickItem* precedent = nullptr;
        int dansLaListe = 0;
        TabWalk::walk(fenetre->window(), 70, touche, [&](QQuickItem* arret) {
            ASSERT_TRUE(fenetre->waitForFrames());
            EXPECT_EQ(TabWalk::whyUnseen(arret), "") << TabWalk::describe(arret);
            // Only neighbouring stops within the list are compared. Leaving it clears the
            // remembered stop, so the jump from the last turn, through the bars, back to the first
            // is not taken for a step in the wrong direction.
            const bool dedans = arret && contenu->isAncestorOf(arret);
            if (dedans && precedent) {
                const QPointF avant = TabWalk::placeIn(precedent, contenu);
                const QPointF apres = TabWalk::placeIn(arret, contenu);
                // Reading order: lower on the desk, or further right at the same height, as with
                // two chips of one card. Tab must give true at each step and Shift+Tab false.
                const bool suit =
                    avant.y() < apres.y() || (avant.y() == apres.y() && avant.x() < apres.x());
                EXPECT_EQ(suit, touche == Qt::Key_Tab)
                    << TabWalk::describe(precedent) << " at " << avant.y() << " then "
                    << TabWalk::describe(arret) << " at " << apres.y();
            }
            if (dedans) ++dansLaListe;
            precedent = dedans ? arret : nullptr;
        });
        EXPECT_GT(dansLaListe, 30) << "Tab goes through the turns";
        if (touche == Qt::Key_Tab) photo(QStringLiteral("desk-tab-stop"));
    }
}

// The reader

/// A loopback HTTP server that counts the requests it gets.
class Compteur : public QTcpServer {
public:
    // Listens on a loopback port chosen by the system. The count goes up as soon as a connection
    // is accepted, before a byte is read, and the empty answer closes it, so a page that merely
    // connects is noticed as well.
    Compteur() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++requetes;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                s->disconnectFromHost();
            }
        });
    }
    // Valid once the constructor has begun to listen, as the port is not known before.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int requetes = 0;
};

// Whether the body stays inert is judged from outside the page: each address in it leads to a
// local counter that must remain at zero, and the view's own address must be the same before and
// after a click on the link.
TEST_F(CourrielZoneTest, TheReaderFetchesNothingRunsNothingAndFollowsNoLink) {
    Compteur compteur;
    const QString b = compteur.base();
    // Gathers the usual ways for a page to load something by itself: images, srcset, a CSS
    // background, an SVG image, a stylesheet, a script and an error handler. Some attributes are
    // unquoted and one image sits in a header placed before the head, to cover markup that a
    // parser has to rearrange. The link is a block 200 high at the top, which makes it easy to
    // hit.
    const QString corps =
        QStringLiteral("<a id=lien href=\"%1/page\" target=_blank "
                       "style=\"display:block;height:200px\">lien</a>"
                       "<header><img src=%1/nu.png></header><head><title>x</title></head>"
                       "<p style=\"background:url(%1/css.png)\">texte</p>"
                       "<img src=\"%1/cite.png\"><img srcset=\"%1/set.png 2x\">"
                       "<svg><image href=\"%1/svg.png\"/></svg>"
                       "<link rel=stylesheet href=%1/style.css><script src=%1/s.js></script>"
                       "<img src='x' onerror=\"fetch('%1/js')\">")
            .arg(b);
    Courriel m = mail(QStringLiteral("h"));
    m.corpsHTML = corps;
    store.setMails({m});
    ASSERT_TRUE(ouvrir());
    controleur->ouvrirMail(QStringLiteral("h"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("vueHTML")); }, 10000));
    QQuickItem* vue = item(QStringLiteral("vueHTML"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for the reader's own address, the end of the load and a height above zero;
            // before that the page may not have had a chance to ask for anything, and a count of
            // zero would mean little.
            return vue->property("url").toString().startsWith("korvu-lecture:") &&
                   !vue->property("loading").toBool() &&
                   vue->property("contentsSize").toSizeF().height() > 0;
        },
        20000));
    QTest::qWait(500); // late requests of the page, if any
    // Taken after the load, for the comparison once the link has been clicked.
    const QUrl avant = vue->property("url").toUrl();
    // A click on the link (the page says the pointer is on it): no navigation, no window.
    const QPoint lien = vue->mapToScene(QPointF(vue->width() / 2, 100)).toPoint();
    // The old string form of the signal is used because the view is known here only as a
    // QQuickItem, without its C++ class.
    QSignalSpy survol(vue, SIGNAL(linkHovered(QUrl)));
    // The page hears of the pointer once it moves over it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Two moves one pixel apart, repeated: a move to the place where the pointer already
            // is may not be passed on. The page's report of this link's address proves that the
            // coming click falls on the link; without it, a click beside it would pass the test
            // too.
            QTest::mouseMove(fenetre->window(), lien + QPoint(1, 0));
            QTest::mouseMove(fenetre->window(), lien);
            return !survol.isEmpty() &&
                   survol.last().at(0).toUrl() == QUrl(b + QStringLiteral("/page"));
        },
        5000));
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, lien);
    QTest::qWait(500);
    EXPECT_EQ(vue->property("url").toUrl(), avant);
    EXPECT_EQ(compteur.requetes, 0);
}

// Once the page has the focus, keys go to the web view first. The test clicks into the body so
// that Escape starts from there, and the folder still has to close.
TEST_F(CourrielZoneTest, EscapeClosesTheFolderAfterAClickInTheMailsBody) {
    Courriel m = mail(QStringLiteral("h"));
    m.corpsHTML = QStringLiteral("<p style=\"height:400px\">Un long paragraphe.</p>");
    store.setMails({m});
    ASSERT_TRUE(ouvrir());
    controleur->ouvrirMail(QStringLiteral("h"));
    QQuickItem* vue = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            vue = item(QStringLiteral("vueHTML"));
            return vue && vue->property("url").toString().startsWith("korvu-lecture:") &&
                   !vue->property("loading").toBool() &&
                   vue->property("contentsSize").toSizeF().height() > 0;
        },
        20000));
    // The paragraph is 400 high, so a point 60 below the top of the view lies inside it.
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {},
                      vue->mapToScene(QPointF(vue->width() / 2, 60)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vue->hasActiveFocus(); }, 5000))
        << "the click gives the page the keys";
    QTest::keyClick(fenetre->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bureau->dossierOuvert(); }, 5000));
}

// The reading folder keeps the keys while it is open, over a desk full of controls: Tab and
// Shift+Tab go round the folder's own controls and never reach the cards, chips or ribbon rows
// under it (Tab once opened another mail into the folder), each stop shows, and Escape closes
// the folder from each of them.
struct CasDossier {
    const char* nom;
    bool html;
    bool brouillon;
    // Names of controls that the walk must reach in both directions. Other stops are allowed, such
    // as the mail's page itself, as long as they belong to the folder.
    QStringList arrets;
};

std::string nomDuCasDossier(const testing::TestParamInfo<CasDossier>& info) {
    return info.param.nom;
}

class DossierAuClavier : public CourrielZoneTest, public testing::WithParamInterface<CasDossier> {};

// Three parts: twenty steps of Tab and of Shift+Tab that must stay in the folder, Escape from each
// listed control, and the return of the focus to the card's button that opened it. The open ribbon
// and the cards of four other mails lie underneath, so a step that escapes has plenty to land on.
TEST_P(DossierAuClavier, TabStaysInsideTheFolderAndEscapeClosesItFromEachStop) {
    const CasDossier& cas = GetParam();
    Courriel lu = mail(QStringLiteral("lu"), 2, QStringLiteral("Une facture à payer"));
    if (cas.html) lu.corpsHTML = QStringLiteral("<p>Bonjour <b>toi</b></p>");
    QList<Courriel> mails{lu};
    QList<Tour> tours{tour(carteDe(QStringLiteral("lu"), {SuiteProposee::ouvrir}))};
    for (int n = 0; n < 4; ++n) {
        const QString id = QStringLiteral("autre%1").arg(n);
        mails.append(mail(id, 1));
        tours.append(tour(carteDe(id, {SuiteProposee::ouvrir, SuiteProposee::repondre})));
    }
    // With a draft for the same mail the folder shows the draft's fields and its send button;
    // without one it offers to prepare a reply. The listed stops of the two cases differ for this
    // reason.
    if (cas.brouillon) tours.append(tour(brouillonPour(QStringLiteral("lu"))));
    store.setMails(mails);
    bureau->setTours(tours);
    ASSERT_TRUE(ouvrir());
    controleur->setRubanOuvert(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("rechercheRuban")); }, 5000));

    const auto ouvrirLeDossier = [&] {
        controleur->ouvrirMail(QStringLiteral("lu"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
        // An HTML folder needs its page laid out before the keys start, because the page is one of
        // the stops and takes part in passing the focus on.
        if (cas.html)
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QQuickItem* vue = item(QStringLiteral("vueHTML"));
                    return vue && !vue->property("loading").toBool() &&
                           vue->property("contentsSize").toSizeF().height() > 0;
                },
                20000));
        ASSERT_TRUE(fenetre->waitForFrames());
    };
    // The name of the folder's control a stop is, or of what it lies in.
    const auto nomDe = [&](QQuickItem* arret) {
        // A focused item is often an inner part without a name, such as the text input inside a
        // field. Climbing to the nearest named ancestor gives the name used in the case's list; an
        // empty string means that none was found.
        for (QQuickItem* i = arret; i; i = i->parentItem())
            if (!i->objectName().isEmpty()) return i->objectName();
        return QString();
    };
    ouvrirLeDossier();
    QQuickItem* dossier = item(QStringLiteral("dossierLecture"));
    ASSERT_TRUE(dossier);
    for (const Qt::Key touche : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(touche == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        QStringList vus;
        QQuickItem* avant = fenetre->window()->activeFocusItem();
        for (int i = 0; i < 20; ++i) {
            // Shift+Tab as the keyboard gives it: the mail's page reads the Shift.
            QTest::keyClick(fenetre->window(), touche,
                            touche == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            // The mail's page hands the focus on once its own process has seen the key.
            QQuickItem* arret = nullptr;
            // The condition also stores the new focus item, so once the wait succeeds `arret` is
            // the item that ended it, and it becomes the starting point of the next press.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return (arret = fenetre->window()->activeFocusItem()) != avant; }, 5000))
                << "the focus stays on " << TabWalk::describe(avant);
            avant = arret;
            EXPECT_TRUE(arret && dossier->isAncestorOf(arret))
                << "leaves the folder for " << TabWalk::describe(arret);
            EXPECT_EQ(TabWalk::whyUnseen(arret), "") << TabWalk::describe(arret);
            vus.append(nomDe(arret));
        }
        for (const QString& nom : cas.arrets)
            EXPECT_TRUE(vus.contains(nom)) << "Tab never reaches " << nom.toStdString() << ", only "
                                           << vus.join(u' ').toStdString();
        ASSERT_TRUE(bureau->dossierOuvert());
        // A key that got through to the ribbon or a card could have put another mail in the
        // folder, which would still be open; comparing the id notices that.
        EXPECT_EQ(bureau->dossierOuvert()->id(), QStringLiteral("lu"))
            << "the keys opened another mail";
    }
    if (cas.brouillon) {
        ASSERT_TRUE(tabulerJusqua(QStringLiteral("corpsDossierBrouillon")));
        photo(QStringLiteral("folder-tab-stop"));
    }

    for (const QString& nom : cas.arrets) {
        SCOPED_TRACE(nom.toStdString());
        // Escape closed the folder for the previous stop, so it is opened again. On the first
        // round it is still open from the walk above.
        if (!bureau->dossierOuvert()) ouvrirLeDossier();
        ASSERT_TRUE(tabulerJusqua(nom));
        QTest::keyClick(fenetre->window(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bureau->dossierOuvert(); }, 5000))
            << "Escape leaves the folder open";
    }

    // Opened from the keyboard by its card's "Lire" (the desk's first), the folder gives the
    // focus back to it when it closes.
    QQuickItem* lire = nullptr;
    // Keeps the topmost "suite_ouvrir" by its position in the window, since the order of the item
    // tree is not that of the desk. That one belongs to the first turn, the card of "lu", as the
    // id check after the press confirms.
    std::function<void(QQuickItem*)> chercher = [&](QQuickItem* i) {
        if (i->objectName() == QLatin1String("suite_ouvrir") &&
            (!lire || i->mapToScene(QPointF()).y() < lire->mapToScene(QPointF()).y()))
            lire = i;
        for (QQuickItem* c : i->childItems())
            chercher(c);
    };
    chercher(item(QStringLiteral("listeTours")));
    ASSERT_TRUE(lire);
    // The reason matters: Qt Quick Controls shows a focus ring, and sets visualFocus, for focus
    // that came by keyboard. The same ring is expected when the focus is handed back after Escape.
    lire->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(fenetre->window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    ASSERT_EQ(bureau->dossierOuvert()->id(), QStringLiteral("lu"));
    EXPECT_FALSE(lire->hasActiveFocus()) << "the folder takes the keys";
    QTest::keyClick(fenetre->window(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bureau->dossierOuvert(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lire->hasActiveFocus(); }, 5000))
        << "the focus is left on " << TabWalk::describe(fenetre->window()->activeFocusItem());
    EXPECT_TRUE(lire->property("visualFocus").toBool()) << "its ring does not show";
    EXPECT_EQ(TabWalk::whyUnseen(lire), "");
    photo(QStringLiteral("folder-closed-focus-back"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DossierAuClavier,
                         testing::Values(CasDossier{"plainTextWithoutDraft",
                                                    false,
                                                    false,
                                                    {QStringLiteral("refermerDossier"),
                                                     QStringLiteral("preparerReponse")}},
                                         CasDossier{"htmlWithADraft",
                                                    true,
                                                    true,
                                                    {QStringLiteral("refermerDossier"),
                                                     QStringLiteral("sujetDossierBrouillon"),
                                                     QStringLiteral("corpsDossierBrouillon"),
                                                     QStringLiteral("envoyerDossier")}}),
                         nomDuCasDossier);

// The reader gets a body of 3 MB, built from short paragraphs, and must go through its stages in
// order: loading notice, page, measured height, no notice. The plain-text fallback must not
// appear, as a body of this size is still meant for the reader.
TEST_F(CourrielZoneTest, AThreeMegabyteMailRendersAndReportsItsHeight) {
    QString grand;
    while (grand.size() < 3 * 1024 * 1024)
        grand += QStringLiteral("<p>Une longue ligne de texte pour remplir le message.</p>\n");
    grand += QStringLiteral("<p id=fin>fin</p>");
    Courriel m = mail(QStringLiteral("g"));
    m.corpsHTML = grand;
    store.setMails({m});
    ASSERT_TRUE(ouvrir());
    controleur->ouvrirMail(QStringLiteral("g"));
    // While the body is on its way, the reader says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("lecteurLoader")); }, 10000));
    EXPECT_TRUE(montre(QStringLiteral("chargementLecteur")));
    photo(QStringLiteral("folder-loading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("vueHTML")); }, 10000));
    QQuickItem* dossier = item(QStringLiteral("dossierLecture"));
    // Its content is far taller than the folder: the reader is clamped to 1200 high. Purifying
    // and laying out 3 MB takes seconds on a loaded machine.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dossier->property("hauteur").toReal() > 1200; }, 60000));
    EXPECT_FALSE(montre(QStringLiteral("repliTexte")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !montre(QStringLiteral("chargementLecteur")); }, 5000));
}

// The process's resident memory now, in KiB.
long residentKo() {
    // The second number in statm is the count of resident pages. With pages of 4096 bytes each
    // stands for 4 KiB, so 25600 pages are 102400 KiB, or 100 MiB. The result is 0 when the file
    // cannot be read or has too few fields.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> champs = statm.readAll().split(' ');
    return champs.size() > 1 ? champs[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A plain body of 5 MB, on one line or on short lines: the folder lays out only its head and
// ends it with a line of ours that says the rest is cut and where to read it whole; opening
// it costs the process far less than the gigabytes a whole layout took. The text is never an
// accessible name: the sheet is named by the subject. (The time it takes is the benchmark's.)
TEST_F(CourrielZoneTest, AFiveMegabytePlainBodyShowsItsHeadAndTheCutLine) {
    // Two shapes of the same size are tried, because a text without line ends leaves no good place
    // to cut and forms one huge paragraph, while short lines make for very many paragraphs.
    constexpr qsizetype taille = 5 * 1024 * 1024;
    QString uneLigne;
    QString courtes;
    uneLigne.reserve(taille);
    // A little more than the target, as the loop stops only after the line that goes past it; the
    // extra room avoids a second allocation of several megabytes.
    courtes.reserve(taille + 64);
    for (int n = 0; uneLigne.size() < taille; ++n)
        uneLigne += QStringLiteral("mot%1 ").arg(n % 1000);
    uneLigne.truncate(taille);
    for (int n = 0; courtes.size() < taille; ++n)
        courtes += QStringLiteral("Ligne %1 du message, courte.\n").arg(n);
    ASSERT_TRUE(ouvrir());
    for (const auto& [nom, corps] : {std::pair{QStringLiteral("ligne"), uneLigne},
                                     std::pair{QStringLiteral("courtes"), courtes}}) {
        SCOPED_TRACE(nom.toStdString());
        Courriel m = mail(nom);
        m.corps = corps;
        m.apercu = corps.left(280);
        store.setMails({m});
        ASSERT_TRUE(fenetre->waitForFrames());
        // Measured after the mail is in the store and drawn on the desk, so the difference counts
        // what opening the folder adds and not the text itself.
        const long avant = residentKo();
        controleur->ouvrirMail(nom);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return montre(QStringLiteral("texteCoupeDossier")); }, 30000));
        ASSERT_TRUE(fenetre->waitForFrames());
        EXPECT_LT(residentKo() - avant, 100 * 1024) << "KiB more after opening the folder";

        const QString texte = item(QStringLiteral("corpsDossier"))->property("text").toString();
        EXPECT_LE(texte.size(), CourrielZoneControleur::texteMaxDossier);
        // Follows from the rule for the cut: a line end is accepted only in the second half of the
        // head, otherwise the text is cut at the bound. A head shorter than half would mean that
        // far too much was dropped.
        EXPECT_GT(texte.size(), CourrielZoneControleur::texteMaxDossier / 2);
        EXPECT_TRUE(corps.startsWith(texte));
        EXPECT_TRUE(item(QStringLiteral("texteCoupeDossier"))
                        ->property("text")
                        .toString()
                        .startsWith(QStringLiteral("Texte coupé ici : le dossier en montre ")));
        // A screen reader should get the body through the text interface, in pieces it asks for.
        // The name must stay empty, or the whole text would be read out as a label.
        QAccessibleInterface* corpsLu =
            QAccessible::queryAccessibleInterface(item(QStringLiteral("corpsDossier")));
        ASSERT_TRUE(corpsLu);
        EXPECT_EQ(corpsLu->text(QAccessible::Name), QString());
        ASSERT_TRUE(corpsLu->textInterface());
        EXPECT_EQ(corpsLu->textInterface()->characterCount(), texte.size());
        bool feuille = false;
        // Climbs the accessible parents to the nearest dialog, the folder's sheet, and checks that
        // it bears the mail's subject, so the text is announced as part of a named window.
        for (QAccessibleInterface* i = corpsLu->parent(); i && !feuille; i = i->parent())
            if (i->role() == QAccessible::Dialog) {
                feuille = true;
                EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Sujet ") + nom);
            }
        EXPECT_TRUE(feuille) << "the text is not inside the folder's sheet";

        // The end of the head, and the line under it.
        QQuickItem* defile = item(QStringLiteral("texteDossier"));
        // Sets the scroll position straight to the end: content height less visible height is the
        // furthest the view can go.
        defile->setProperty("contentY",
                            defile->property("contentHeight").toReal() - defile->height());
        ASSERT_TRUE(fenetre->waitForFrames());
        // Its scroll bar reads where the text stands (it read 0 of 0).
        const AccessibleTree::ScrollBarsRead barres = AccessibleTree::scrollBars(fenetre->window());
        EXPECT_TRUE(barres.lost.isEmpty()) << barres.lost.join(u'\n').toStdString();
        EXPECT_FALSE(barres.placed.isEmpty());
        photo(QStringLiteral("folder-cut-") + nom);
        controleur->fermerDossier();
        // The next round looks items up by name, so the old folder has to be out of the tree
        // first; otherwise its text could be taken for that of the second mail.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !item(QStringLiteral("dossierLecture")); }, 5000));
    }
}

// A body within the bound is shown whole, without the line.
TEST(TexteDuDossier, CutsOnlyPastTheBoundAtALineEndAndNeverInsideACharacter) {
    // The function returns the text to show and a notice about the cut; an empty notice means that
    // nothing was left out. A text of exactly the bound belongs to that case.
    const qsizetype max = CourrielZoneControleur::texteMaxDossier;
    const QString juste(max, u'a');
    EXPECT_EQ(CourrielZoneControleur::texteDuDossier(juste), std::pair(juste, QString()));
    // A line end in the head's second half: the cut falls there.
    QString lignes = QString(max - 10, u'a') + u'\n' + QString(100, u'b');
    // With the bound of 50000 the line end stands at index 49990: the head stops there, 49990
    // characters long and without the line end itself, although ten more would have fitted.
    const auto [tete, coupe] = CourrielZoneControleur::texteDuDossier(lignes);
    EXPECT_EQ(tete, QString(max - 10, u'a'));
    EXPECT_TRUE(coupe.contains(QStringLiteral("ouvre-le dans ta messagerie")));
    // One line: the cut falls at the bound, before a pair it would split.
    QString paires = QString(max - 1, u'a') + QStringLiteral("😀😀");
    // The emoji takes two UTF-16 units, here at max - 1 and max. Cutting at the bound would leave
    // its first half at the end of the head, so the cut moves back by one unit.
    EXPECT_EQ(CourrielZoneControleur::texteDuDossier(paires).first, QString(max - 1, u'a'));
}

// Web content is drawn only by a hardware scene graph, so this one runs under a display server
// (xvfb-run ... CourrielZoneTest -platform xcb); it takes the reading folder's picture there.
TEST_F(CourrielZoneTest, UnderADisplayTheReaderShowsThePurifiedPage) {
    // The usual offscreen run has no scene graph to draw web content with, so the test is reported
    // as skipped there rather than as passed.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a display server";
    Courriel m = mail(QStringLiteral("h"), 3, QStringLiteral("Une facture à payer"));
    // The body carries a remote image and a script that would replace the whole page with one
    // word, so the picture shows at a glance whether either took effect.
    m.corpsHTML = QStringLiteral(
        "<h2>Facture n° 42</h2><p>Bonjour,</p><p>Votre facture est <b>disponible</b>.</p>"
        "<img src=\"https://pistage.example/logo.png\"><p><a href=\"https://example.org\">"
        "Voir en ligne</a></p><script>document.body.innerHTML='pirate'</script>");
    store.setMails({m});
    // Declared before the component and the window so that it is destroyed after them. The
    // fixture's own window is not used here, because this QML brings a real Window as its root.
    QQmlEngine moteur;
    moteur.addImportPath(QStringLiteral("qrc:/"));
    moteur.rootContext()->setContextProperty(QStringLiteral("testControleur"), controleur.get());
    QQmlComponent composant(&moteur);
    composant.setData("import QtQuick\nimport Korvu.Mail\nWindow { width: 1000; height: 720; "
                      "visible: true; CourrielZone { anchors.fill: parent; "
                      "controleur: testControleur } }",
                      QUrl(QStringLiteral("qrc:/tests/Fenetre.qml")));
    // Null when the component failed or its root is not a window; the component's error text is
    // then printed by the check below.
    std::unique_ptr<QQuickWindow> vraie(qobject_cast<QQuickWindow*>(composant.create()));
    ASSERT_TRUE(vraie) << composant.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(vraie.get()));
    controleur->ouvrirMail(QStringLiteral("h"));
    QQuickItem* vue = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searches this window directly: the fixture's item() looks in the fixture's own
            // window, which has not been opened.
            vue = QmlTestWindow::findItem(vraie->contentItem(), QStringLiteral("vueHTML"));
            return vue && !vue->property("loading").toBool() &&
                   vue->property("contentsSize").toSizeF().height() > 0;
        },
        20000));
    QTest::qWait(1000); // the page paints
    const QByteArray dossier = qgetenv("KORVU_SCREENSHOT_DIR");
    if (!dossier.isEmpty())
        EXPECT_TRUE(vraie->grabWindow().save(QString::fromLocal8Bit(dossier) +
                                             QStringLiteral("/folder-html-xcb.png")));
}

TEST(LecteurHTMLTest, TooLargeAnHTMLFallsBackToThePlainText) {
    LecteurHTML lecteur;
    QSignalSpy repli(&lecteur, &LecteurHTML::repliChanged);
    // One character over the limit is the smallest input that must be refused. The reader then
    // raises its fallback flag and offers no address, so a view has no page to load by mistake.
    lecteur.setHtml(QString(LecteurHTML::tailleMax + 1, u'x'));
    EXPECT_TRUE(lecteur.repli());
    EXPECT_TRUE(lecteur.url().isEmpty());
}

// The whole road, against the real servers

TEST_F(CourrielZoneTest, FromFetchToSentReplyAgainstTheRealServers) {
    // Runs the whole way with real IMAP and SMTP servers and a scripted model: fetch, triage,
    // briefing, reply, edit, send. The two mails are put into the box before the servers start,
    // and the account is switched to theirs before the area opens.
    ServeursCourriel serveurs;
    serveurs.deposer(brut(QStringLiteral("a")));
    serveurs.deposer(brut(QStringLiteral("b")));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root here";
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    bureau->setTours({});
    // The model's answers are queued in the order in which the desk will ask: first the ranking of
    // both mails, then the briefing with a card for "a". They must be in place before the window
    // opens, since that starts the fetch.
    repondre(QStringLiteral(R"([{"i":0,"p":3,"r":"Urgent"},{"i":1,"p":1}])"));
    repondre(QStringLiteral(R"({"situation":"Une chose pressante.","cartes":[)"
                            R"({"id":"a","suites":["repondre","traiter"],"motif":"vite"}]})"));
    ASSERT_TRUE(ouvrir(1000, 900));
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("ligneOccupee")); }, 10000));
    // The briefing comes after the fetch: wait for its card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("carteCourriel")); }, 30000));
    EXPECT_EQ(store.mails().size(), 2);
    EXPECT_TRUE(item(QStringLiteral("releveA"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("relevé à ")));
    photo(QStringLiteral("road-briefing"));

    // "Répondre" opens the folder and prepares a draft.
    repondre(QStringLiteral(R"({"sujet":"Re: Sujet a","corps":"Bien reçu, merci."})"));
    cliquer(QStringLiteral("suite_repondre"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return montre(QStringLiteral("corpsDossierBrouillon")) && !bureau->enCours(); },
        20000));
    QQuickItem* corps = item(QStringLiteral("corpsDossierBrouillon"));
    // The cursor is sent to the very end, so the signature typed next follows the model's text;
    // the draft in the desk must then hold both.
    corps->forceActiveFocus();
    QTest::keyClick(fenetre->window(), Qt::Key_End, Qt::ControlModifier);
    taper(QStringLiteral(" Yves"));
    const Tour* brouillon = nullptr;
    for (const Tour& t : bureau->tours())
        if (t.piece && std::holds_alternative<Tour::Brouillon>(*t.piece)) brouillon = &t;
    ASSERT_TRUE(brouillon);
    EXPECT_EQ(std::get<Tour::Brouillon>(*brouillon->piece).corps,
              QStringLiteral("Bien reçu, merci. Yves"));
    photo(QStringLiteral("road-folder-draft"));

    cliquer(QStringLiteral("envoyerDossier"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(bureau->tours().begin(), bureau->tours().end(), [](const Tour& t) {
                return t.piece && std::holds_alternative<Tour::TraceEnvoi>(*t.piece);
            });
        },
        30000));
    // Delivered once, into the Maildir.
    EXPECT_TRUE(QTest::qWaitFor([&] { return serveurs.boite().size() == 3; }, 20000));
    // Stops before the "ç", which a mail body may carry in an encoded form; the plain letters can
    // be compared as bytes.
    EXPECT_TRUE(serveurs.boite().last().contains("Bien re"));
    EXPECT_TRUE(montre(QStringLiteral("preparerReponse"))) << "the sent draft no longer counts";
    cliquer(QStringLiteral("refermerDossier"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("badgeEnvoye")); }, 5000));
    photo(QStringLiteral("road-sent"));
    // Counted once more after the sent badge has appeared, so a second delivery that came late
    // would be seen.
    EXPECT_EQ(serveurs.boite().size(), 3);
}

// 125 "Relever" against a server that is not there, then a restart: the desk shows one failure
// line that counts them and gives the last one's time, and the draft is still there. The 125
// refused connections can pass 10 s on a loaded machine.
TEST_F(CourrielZoneTest, RepeatedFailedFetchesShowOneLineAndTheDraftAfterARestart) {
    // Repeated failures must fold into one turn instead of filling the desk. The click makes the
    // first failure through the window; the loop adds 124 more by calling the desk directly, which
    // is quicker and runs the same fetch.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
    ASSERT_TRUE(ouvrir());
    cliquer(QStringLiteral("releverBureau"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bureau->tours().size() == 2 && !bureau->enCours(); }, 15000));
    for (int i = 1; i < 125; ++i)
        QCoro::waitFor(bureau->releverMaintenant());
    // Still the draft and one failure line, after 125 failures.
    ASSERT_EQ(bureau->tours().size(), 2);

    // The program ends and starts again on what was stored.
    fenetre.reset();
    controleur.reset();
    // Built from the saved settings alone, so the count in the failure line and the draft must
    // both have been stored.
    bureau = std::make_unique<BureauModel>(store);
    controleur = std::make_unique<CourrielZoneControleur>(*bureau, store);
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(fenetre->waitForFrames());
    EXPECT_EQ(tous(QStringLiteral("tour_erreur")).size(), 1);
    EXPECT_TRUE(montre(QStringLiteral("carteBrouillon")));
    const QString ligne =
        controleur->tours()->data(controleur->tours()->index(1), ToursModele::TexteRole).toString();
    EXPECT_TRUE(ligne.startsWith(QStringLiteral("Relevé impossible : "))) << ligne.toStdString();
    // Row 1 is the failure line, after the draft in row 0. Its number must be 125, the one click
    // plus the 124 calls.
    EXPECT_TRUE(ligne.contains(QStringLiteral(" (125 fois, la dernière à ")))
        << ligne.toStdString();
    // Being in the tree is not enough: the line that bears this exact text must lie within the
    // visible part of the window.
    bool montreLaLigne = false;
    for (QQuickItem* texte : tous(QStringLiteral("texteLigneBureau")))
        if (texte->property("text").toString() == ligne && AccessibleTree::onScreen(texte))
            montreLaLigne = true;
    EXPECT_TRUE(montreLaLigne);
    photo(QStringLiteral("desk-coalesced-failures"));
    qunsetenv("KORVU_IMAP_URL");
}

// The program quits while OpenSMTPD, scanning, holds its answer to the mail's end: the mail is
// delivered, and after a restart the draft says it may have gone and sends a second copy only
// when the person says so.
TEST_F(CourrielZoneTest, ADraftWhoseSendTheQuitCutAsksBeforeASecondCopy) {
    ServeursCourriel serveurs;
    // Set before the server starts: it will take the whole mail but hold back its final answer,
    // which leaves the sender unable to know whether the mail went.
    serveurs.retenirFinDeMessage();
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root here";
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    // Kept for after the restart: the draft is found again under the same id, as turns are saved
    // with theirs.
    const QUuid id = bureau->tours().front().id;
    ASSERT_TRUE(ouvrir());
    cliquer(QStringLiteral("envoyerBrouillon"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serveurs.retient(); }, 30000))
        << serveurs.journal().toStdString();
    EXPECT_TRUE(montre(QStringLiteral("envoyerBrouillon")));
    EXPECT_FALSE(montre(QStringLiteral("avisPeutEtreParti"))) << "not while this run sends it";

    // Quit: the desk goes with its window, then the server answers and delivers.
    fenetre.reset();
    controleur.reset();
    bureau.reset();
    // Let go only once the desk is gone, so the delivery happens with no one left to hear of it.
    // The new desk has to rely on what was written down before the quit.
    serveurs.liberer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return serveurs.boite().size() == 1; }, 30000))
        << serveurs.journal().toStdString();

    bureau = std::make_unique<BureauModel>(store);
    controleur = std::make_unique<CourrielZoneControleur>(*bureau, store);
    ASSERT_TRUE(bureau->peutEtreParti(id));
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("avisPeutEtreParti")); }, 5000));
    QQuickItem* envoyer = item(QStringLiteral("envoyerBrouillon"));
    EXPECT_EQ(envoyer->property("text").toString(), QStringLiteral("Renvoyer quand même"));
    photo(QStringLiteral("desk-may-have-gone"));

    // Without the person's word nothing leaves: the folder's button asks the same.
    QCoro::waitFor(bureau->envoyerBrouillon(id));
    // The call returned without sending: the desk is idle and the draft is still a proposal. A
    // person's agreement is needed, and a plain call does not count as one.
    EXPECT_FALSE(bureau->enCours());
    EXPECT_EQ(std::get<Tour::Brouillon>(*bureau->tours().front().piece).etat,
              EtatBrouillon::propose);
    controleur->ouvrirMail(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("envoyerDossier")); }, 5000));
    EXPECT_EQ(item(QStringLiteral("envoyerDossier"))->property("text").toString(),
              QStringLiteral("Renvoyer quand même"));
    cliquer(QStringLiteral("refermerDossier"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !montre(QStringLiteral("dossierLecture")); }, 5000));

    // Her word: the second copy goes, and the draft is sent.
    cliquer(QStringLiteral("envoyerBrouillon"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("badgeEnvoye")); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return serveurs.boite().size() == 2; }, 30000));
    // The mark of a send that was begun is cleared once the server has confirmed, so the next
    // start does not ask about this draft again.
    EXPECT_FALSE(std::get<Tour::Brouillon>(*bureau->tours().front().piece).envoiEntame);
}

// OpenSMTPD holds the mail's end while the person types into the draft: its fields take nothing,
// only its own button says "Envoi…", and once sent the card shows what the server delivered.
// OpenSMTPD's start and the delivery it held take most of its 12 s on a loaded machine.
TEST_F(CourrielZoneTest, ADraftUnderWayTakesNoEditAndShowsWhatLeft) {
    // The server holds its final answer, which stretches the moment between "sent" and "confirmed"
    // long enough to type, click and look. What the card shows afterwards must be what the server
    // received, so no edit may slip in during that time.
    ServeursCourriel serveurs;
    serveurs.retenirFinDeMessage();
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root here";
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    store.setMails({mail(QStringLiteral("a")), mail(QStringLiteral("b"))});
    bureau->setTours(
        {tour(brouillonPour(QStringLiteral("a"))), tour(brouillonPour(QStringLiteral("b")))});
    const QString corps = std::get<Tour::Brouillon>(*bureau->tours().front().piece).corps;
    ASSERT_TRUE(ouvrir(1000, 900));
    // Two drafts give two buttons of the same name, the first belonging to "a". value() returns
    // null instead of asserting when there are fewer, and the check after it reports that.
    QQuickItem* envoyerA = tous(QStringLiteral("envoyerBrouillon")).value(0);
    QQuickItem* envoyerB = tous(QStringLiteral("envoyerBrouillon")).value(1);
    ASSERT_TRUE(envoyerA && envoyerB);
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(envoyerA));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serveurs.retient(); }, 30000))
        << serveurs.journal().toStdString();
    EXPECT_EQ(envoyerA->property("text").toString(), QStringLiteral("Envoi…"));
    EXPECT_EQ(envoyerB->property("text").toString(), QStringLiteral("Envoyer"))
        << "only the draft on its way says so";

    QQuickItem* champ = tous(QStringLiteral("corpsBrouillon")).value(0);
    ASSERT_TRUE(champ);
    EXPECT_TRUE(champ->property("readOnly").toBool());
    // A screen reader hears a field that takes no key, and the draft cannot be dropped on its
    // way: the click on "Abandonner" leaves it; the other draft's still offers it.
    QAccessibleInterface* noeud = QAccessible::queryAccessibleInterface(champ);
    ASSERT_TRUE(noeud);
    // Read-only has to be said to assistive tools as well as applied to the keys; otherwise a
    // screen reader would announce a field that ignores what is typed.
    EXPECT_TRUE(noeud->state().readOnly);
    EXPECT_FALSE(noeud->state().editable);
    QQuickItem* abandonnerA = tous(QStringLiteral("abandonner")).value(0);
    ASSERT_TRUE(abandonnerA);
    EXPECT_FALSE(abandonnerA->isEnabled());
    EXPECT_TRUE(tous(QStringLiteral("abandonner")).value(1)->isEnabled());
    // The button is disabled, but the click is made all the same: the number of turns must not
    // change, so the draft is still there when the answer comes.
    const qsizetype tours = bureau->tours().size();
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(abandonnerA));
    EXPECT_EQ(bureau->tours().size(), tours);
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(champ));
    QTest::keyClick(fenetre->window(), Qt::Key_End, Qt::ControlModifier);
    taper(QStringLiteral(" AJOUT PENDANT ENVOI"));
    // Compared with the body noted before the send. The field's own text is checked next, because
    // it could keep typed letters that the desk had refused.
    EXPECT_EQ(std::get<Tour::Brouillon>(*bureau->tours().front().piece).corps, corps);
    EXPECT_FALSE(champ->property("text").toString().contains(QStringLiteral("AJOUT")));
    photo(QStringLiteral("desk-draft-under-way"));

    serveurs.liberer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("badgeEnvoye")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serveurs.boite().size() == 1; }, 30000));
    // The server's copy is the reference: it must lack the words typed meanwhile, and the card
    // must agree with it.
    EXPECT_FALSE(serveurs.boite().first().contains("AJOUT"));
    EXPECT_EQ(std::get<Tour::Brouillon>(*bureau->tours().front().piece).corps, corps);
    EXPECT_FALSE(champ->property("text").toString().contains(QStringLiteral("AJOUT")));
    photo(QStringLiteral("desk-draft-sent-as-left"));
}

// The connection drops after the mail's end: in the same run the draft says at once that its
// mail may have gone, and its button asks before a second copy.
TEST_F(CourrielZoneTest, AnUnconfirmedSendAsksAtOnceInTheSameRun) {
    // A server that accepts the mail and then hangs up leaves the outcome open. The desk must say
    // so at once, without waiting for a restart, and must not try again by itself.
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(brouillonPour(QStringLiteral("a")))});
    // Answers like the compliant script until the lone "." that ends the mail, then closes the
    // connection instead of confirming. The script is captured by value, so the lambda owns its
    // copy for as long as the server lives.
    ServeurScripte smtp("220 pret\r\n", [docile = ServeurScripte::smtpDocile()](
                                            QSslSocket* s, const QByteArray& ligne) {
        if (ligne == ".")
            s->disconnectFromHost();
        else
            docile(s, ligne);
    });
    qputenv("KORVU_SMTP_URL", smtp.url("smtps"));
    ASSERT_TRUE(ouvrir());
    cliquer(QStringLiteral("envoyerBrouillon"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bureau->tours().size() == 2 && !bureau->enCours(); }, 20000));
    EXPECT_TRUE(bureau->tours().back().texte.startsWith(QStringLiteral("Envoi non confirmé")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("avisPeutEtreParti")); }, 5000));
    EXPECT_EQ(item(QStringLiteral("envoyerBrouillon"))->property("text").toString(),
              QStringLiteral("Renvoyer quand même"));
    // The failure line is heard as an alert, as every other failure line.
    bool alerte = false;
    for (QQuickItem* texte : tous(QStringLiteral("texteLigneBureau")))
        if (texte->property("text").toString().startsWith(QStringLiteral("Envoi non confirmé")))
            if (QAccessibleInterface* noeud = QAccessible::queryAccessibleInterface(texte))
                alerte = noeud->role() == QAccessible::AlertMessage;
    EXPECT_TRUE(alerte);
    photo(QStringLiteral("desk-unconfirmed-asks"));
    // A single connection was made: the unconfirmed mail was not sent again behind the person's
    // back.
    EXPECT_EQ(smtp.connexions(), 1);
}

// The desk's turns and its senders' record, damaged in the settings file between two runs: the
// desk says so with where each copy is kept, as an alert.
TEST_F(CourrielZoneTest, DamagedDeskRecordsAreSaidWithWhereTheirCopiesAre) {
    {
        // A scope of its own, so the damaged values are written out before a new desk and a new
        // store read them. One record is JSON cut short in the middle of a string, the other is
        // not JSON at all.
        QSettings reglages;
        reglages.setValue(BureauModel::cleTours, QByteArray(R"([{"id":"x","role":"sec)"));
        reglages.setValue(CourrielStore::cleTitulaires, QByteArray("pas du JSON"));
        reglages.sync();
    }
    controleur.reset();
    bureau.reset();
    // A fresh store is needed because the senders' record is read by the store, not by the desk;
    // the fixture's store was made before the damage.
    CourrielStore relu;
    // Gone before the store they read.
    const auto fin = qScopeGuard([&] {
        // The guard is declared after the local store, so it runs before that store is destroyed.
        // Without it the window, the controller and the desk would live on until TearDown and
        // refer to a store that no longer exists.
        fenetre.reset();
        controleur.reset();
        bureau.reset();
    });
    bureau = std::make_unique<BureauModel>(relu);
    controleur = std::make_unique<CourrielZoneControleur>(*bureau, relu);
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("ligneIllisible")); }, 5000));
    const QString ligne = item(QStringLiteral("ligneIllisible"))->property("text").toString();
    EXPECT_TRUE(ligne.startsWith(
        QStringLiteral("Le bureau n'a pas pu etre relu : sa copie est gardee dans ")))
        << ligne.toStdString();
    EXPECT_TRUE(ligne.contains(QStringLiteral("Le registre des expediteurs n'a pas pu etre relu")));
    QAccessibleInterface* alerte =
        QAccessible::queryAccessibleInterface(item(QStringLiteral("ligneIllisible")));
    ASSERT_TRUE(alerte);
    EXPECT_EQ(alerte->role(), QAccessible::AlertMessage);
    photo(QStringLiteral("desk-records-unreadable"));
}

// A hand edit of the settings file leaves two bytes that are not UTF-8 inside the draft the desk
// keeps: the desk says it cannot read its turns, with where their bytes are kept as they were,
// and offers no draft of "?" to send.
TEST_F(CourrielZoneTest, ADraftWithBytesThatAreNotUtf8IsSaidNeverShownAsQuestionMarks) {
    // Bytes that are not UTF-8 can be decoded into replacement characters without an error, and
    // the draft would then look valid and could be sent spoiled. The desk must refuse the record
    // instead and keep the original bytes.
    store.setMails({mail(QStringLiteral("a"))});
    Tour::Brouillon brouillon = std::get<Tour::Brouillon>(brouillonPour(QStringLiteral("a")));
    brouillon.corps = QStringLiteral("BROUILLON PRECIEUX été.");
    bureau->setTours({tour(brouillon)});
    bureau->sauverTours();
    ASSERT_TRUE(bureau->echecSauvegarde().isEmpty());
    const QString chemin = QSettings().fileName();
    // The change is made in the settings file itself, as bytes: going through QSettings would
    // encode a string properly and could not leave an invalid sequence.
    QByteArray fichier = contentOf(chemin);
    ASSERT_TRUE(fichier.contains("PRECIEUX"));
    // The literal is split in two because a hex escape takes every hex digit that follows: in one
    // piece, the "C" of "CIEUX" would be read as part of the last escape.
    fichier.replace("PRECIEUX", "PR\xff\xfe"
                                "CIEUX");
    writeFile(chemin, fichier);
    // Makes QSettings take in the file as it now stands, so the values it had in memory do not
    // hide the edit.
    QSettings().sync();

    controleur.reset();
    bureau.reset();
    CourrielStore relu;
    const auto fin = qScopeGuard([&] {
        fenetre.reset();
        controleur.reset();
        bureau.reset();
    });
    bureau = std::make_unique<BureauModel>(relu);
    controleur = std::make_unique<CourrielZoneControleur>(*bureau, relu);
    ASSERT_TRUE(ouvrir());
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("ligneIllisible")); }, 5000));
    const QString ligne = item(QStringLiteral("ligneIllisible"))->property("text").toString();
    EXPECT_TRUE(ligne.startsWith(
        QStringLiteral("Le bureau n'a pas pu etre relu : sa copie est gardee dans ")))
        << ligne.toStdString();
    const std::optional<QString> copie = SettingsRecord::lastCopy(BureauModel::cleTours);
    ASSERT_TRUE(copie);
    EXPECT_TRUE(ligne.contains(*copie));
    // The copy must hold the two stray bytes unchanged, and the accents around them in their own
    // UTF-8 form, where "é" is c3 a9. This shows that the file was copied as bytes and not decoded
    // and written again.
    EXPECT_TRUE(contentOf(*copie).contains("BROUILLON PR\xff\xfe"
                                           "CIEUX \xc3\xa9t\xc3\xa9."));
    // No draft card may be built from a record that could not be read, so there is neither a field
    // with damaged text nor a button to send it.
    EXPECT_TRUE(tous(QStringLiteral("corpsBrouillon")).isEmpty());
    EXPECT_TRUE(tous(QStringLiteral("envoyerBrouillon")).isEmpty());
    for (const Tour& tour : bureau->tours())
        EXPECT_FALSE(tour.texte.contains(QStringLiteral("??")));
    photo(QStringLiteral("desk-turns-not-utf8"));
}

// A model's answer of 2 MB in the secretary's bubble, and as much in the user's: each shows its
// head, the line that says it is cut and "Copier", which gives the whole; the window stays light
// and every name short.
TEST_F(CourrielZoneTest, ATwoMegabyteAnswerShowsItsHeadInTheBubble) {
    // The same long text goes into a bubble of each side, since the two are separate items, and a
    // short turn follows them. The memory is measured after the text is built, so it reflects the
    // drawing.
    QString reponse;
    reponse.reserve(2 * 1024 * 1024 + 64);
    for (int n = 0; reponse.size() < 2 * 1024 * 1024; ++n)
        reponse += QStringLiteral("phrase%1 du secrétaire ").arg(n % 1000);
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({tour(std::nullopt, TourRole::secretaire, reponse),
                      tour(std::nullopt, TourRole::utilisatrice, reponse),
                      tour(std::nullopt, TourRole::secretaire, QStringLiteral("Et voilà."))});
    const long avant = residentKo();
    ASSERT_TRUE(ouvrir(1000, 900));
    ASSERT_TRUE(fenetre->waitForFrames());
    for (const char* nom : {"motsSecretaire", "motsUtilisatrice"}) {
        SCOPED_TRACE(nom);
        QQuickItem* mots = item(QString::fromLatin1(nom));
        ASSERT_TRUE(mots);
        const QString montre = mots->property("text").toString();
        EXPECT_LT(montre.size(), 4200);
        EXPECT_TRUE(reponse.startsWith(montre));
        // Searched within this bubble's parent rather than in the window: both bubbles have a note
        // and a button of the same name, and each must have its own.
        QQuickItem* note = QmlTestWindow::findItem(mots->parentItem(), QStringLiteral("noteCoupe"));
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->property("text").toString().contains(
            QStringLiteral("Texte coupé ici : la vue en montre ")));
        QQuickItem* copier =
            QmlTestWindow::findItem(mots->parentItem(), QStringLiteral("copierEntier"));
        ASSERT_TRUE(copier);
        EXPECT_TRUE(copier->isVisible());
        EXPECT_LT(mots->height(), 3000);
    }
    // Goes through the whole accessible tree. The one extra character allowed is the "…" that
    // marks a shortened name.
    for (const AccessibleTree::Node& noeud : AccessibleTree::nodes(fenetre->window()))
        EXPECT_LE(noeud.name.size(), TexteCourriel::borneNom + 1)
            << noeud.name.left(80).toStdString();
    // The secretary's bubble ends with the line that says it is cut, and "Copier" gives the
    // whole answer.
    QQuickItem* liste = item(QStringLiteral("listeTours"));
    QQuickItem* mots = item(QStringLiteral("motsSecretaire"));
    QQuickItem* copier =
        QmlTestWindow::findItem(mots->parentItem(), QStringLiteral("copierEntier"));
    // Scrolls so that the button's lower edge stands 80 above the bottom of the list: with that
    // edge at 1000 in the content and a list 700 high, contentY becomes 380 and the edge shows at
    // 620. The click needs the button inside the window.
    liste->setProperty("contentY",
                       copier->mapToItem(liste->property("contentItem").value<QQuickItem*>(),
                                         QPointF(0, copier->height()))
                               .y() -
                           liste->height() + 80);
    ASSERT_TRUE(fenetre->waitForFrames());
    // Emptied first, so that a text left by something else cannot pass for the copied answer.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(fenetre->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(copier));
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), reponse.size());
    // Written as a comparison inside EXPECT_TRUE so that a failure does not print two texts of 2
    // MB; the sizes compared just above give the useful detail.
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == reponse);
    ASSERT_TRUE(fenetre->waitForFrames());
    photo(QStringLiteral("desk-bounded-bubble"));
    EXPECT_LT(residentKo() - avant, 200 * 1024) << "KiB more with the bubbles shown";
}

} // namespace

// Header texts as the mail views show them: their true characters in their true order, one
// line, bounded; the invisible format characters go, the joiners stay.
TEST(TexteDesEntetes, AHeaderShowsItsTrueTextOnOneBoundedLine) {
    struct Cas {
        const char* nom;
        QString brut;
        QString vu;
    };
    const QString pile = QStringLiteral("👍");
    // Each line break character and each tab becomes one space: "a\r\nb\tc" followed by U+2028 and
    // "d" reads "a  b c d", with two spaces for the pair. A text at the bound stays whole; one
    // more character brings the "…". When the last place would fall inside an emoji or part a
    // letter from its accent, that character goes as a whole, leaving the bound less one. Hidden
    // characters are removed before counting, so 100000 of them do not push out the word after
    // them.
    const QList<Cas> cas = {
        {"surcharge", QStringLiteral("Facture \u202Efdp.exe\u202C"),
         QStringLiteral("Facture fdp.exe")},
        {"enchassement", QStringLiteral("\u202Bab\u202C \u202Acd\u202C"), QStringLiteral("ab cd")},
        {"isolat ouvert", QStringLiteral("Bob \u2066ouvert"), QStringLiteral("Bob ouvert")},
        {"isolats", QStringLiteral("\u2067a\u2069\u2068b\u2069"), QStringLiteral("ab")},
        {"marques", QStringLiteral("\u200FEve\u200E\u061C"), QStringLiteral("Eve")},
        {"espaces nuls", QStringLiteral("Al\u200Bi\uFEFFce\u2060"), QStringLiteral("Alice")},
        {"etiquettes", QStringLiteral("ok") + QString::fromUcs4(U"\U000E0041\U000E0042"),
         QStringLiteral("ok")},
        {"lignes", QStringLiteral("a\r\nb\tc\u2028d"), QStringLiteral("a  b c d")},
        {"joncteurs", QStringLiteral("👨\u200D👩 می\u200Cخواهم"),
         QStringLiteral("👨\u200D👩 می\u200Cخواهم")},
        {"hebreu", QStringLiteral("שלום"), QStringLiteral("שלום")},
        {"vide", QString(), QString()},
        {"a la borne", QString(TexteCourriel::borneEntete, u'a'),
         QString(TexteCourriel::borneEntete, u'a')},
        {"au-dela", QString(TexteCourriel::borneEntete + 1, u'a'),
         QString(TexteCourriel::borneEntete, u'a') + u'…'},
        // Never half a pair, nor a letter without its mark.
        {"paire", QString(TexteCourriel::borneEntete - 1, u'a') + pile + pile,
         QString(TexteCourriel::borneEntete - 1, u'a') + u'…'},
        {"marque", QString(TexteCourriel::borneEntete - 1, u'a') + QStringLiteral("e\u0301z"),
         QString(TexteCourriel::borneEntete - 1, u'a') + u'…'},
        // Format characters do not count against the bound.
        {"caches", QString(100000, QChar(0x200B)) + QStringLiteral("vrai"), QStringLiteral("vrai")},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(TexteCourriel::entete(c.brut), c.vu);
    }
    // A letter under a mountain of marks is one character: it is cut too.
    const QString montagne = u'Z' + QString(5000, QChar(0x0301));
    EXPECT_LE(TexteCourriel::entete(montagne).size(), TexteCourriel::borneEntete + 1);
    EXPECT_LE(TexteCourriel::nom(montagne).size(), TexteCourriel::borneNom + 1);
    EXPECT_EQ(TexteCourriel::nom(QString(5000, u'n')),
              QString(TexteCourriel::borneNom, u'n') + u'…');
    // The two characters are a first-strong isolate and its closing mark: text between them takes
    // its own direction and does not reorder what stands around it.
    EXPECT_EQ(TexteCourriel::isole(QStringLiteral("x")), QStringLiteral("\u2068x\u2069"));
}

// Counts are grouped the French way, never with a comma.
TEST(TexteDesEntetes, CountsAreWrittenTheFrenchWay) {
    // The separator is the narrow no-break space, U+202F, placed every three digits from the
    // right; a number below a thousand gets none.
    EXPECT_EQ(TexteCourriel::nombre(7), QStringLiteral("7"));
    EXPECT_EQ(TexteCourriel::nombre(50000), QStringLiteral("50\u202F000"));
    EXPECT_EQ(TexteCourriel::nombre(5242880), QStringLiteral("5\u202F242\u202F880"));
    const QLocale ancienne;
    // The notice is built while the default locale is American, which would write 50,000. It must
    // come out the same, so the format cannot depend on the machine. The former default is put
    // back before the check, so a failure leaves nothing behind.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto [tete, coupe] = CourrielZoneControleur::texteDuDossier(
        QString(CourrielZoneControleur::texteMaxDossier * 2, u'a'));
    QLocale::setDefault(ancienne);
    EXPECT_TRUE(coupe.contains(QStringLiteral("montre 50\u202F000 caractères sur 100\u202F000.")))
        << coupe.toStdString();
}

// Where each mail view draws a mail's subject and sender, from its model: the card's row, the
// ribbon's row, the folder's header.
struct VueEnTete {
    const char* nom;
    // Both functions take the same arguments, though some need only the controller, so a test can
    // run through the views in one loop. They read the model's values and need no window.
    std::function<QString(CourrielZoneControleur&, BureauModel&, const QString& id)> sujet;
    std::function<QString(CourrielZoneControleur&, BureauModel&, const QString& id)> expediteur;
};

// The role is found by the name QML uses for it, so the text read here is the one a delegate would
// get. The first card for that mail is used; the marker returned when there is none matches no
// expected text, so a missing card shows as a failed comparison.
QString roleDeCarte(CourrielZoneControleur& c, const QString& id, const QByteArray& role) {
    ToursModele* tours = c.tours();
    const int r = tours->roleNames().key(role);
    for (int i = 0; i < tours->rowCount(); ++i)
        if (tours->data(tours->index(i), ToursModele::IdCourrielRole).toString() == id)
            return tours->data(tours->index(i), r).toString();
    return QStringLiteral("<pas de carte>");
}

// The ribbon's counterpart, with the role given by number. Its marker for a missing row serves the
// same purpose.
QString roleDuRuban(CourrielZoneControleur& c, const QString& id, int role) {
    RubanModele* ruban = c.ruban();
    for (int i = 0; i < ruban->rowCount(); ++i)
        if (ruban->data(ruban->index(i), RubanModele::IdRole).toString() == id)
            return ruban->data(ruban->index(i), role).toString();
    return QStringLiteral("<pas de ligne>");
}

// The folder has to be opened before it can be read, so both of its functions do that first and
// may be called in either order. The card and the ribbon are read where they stand.
const QList<VueEnTete> vuesEnTete = {
    {"carte", [](auto& c, auto&, const QString& id) { return roleDeCarte(c, id, "sujet"); },
     [](auto& c, auto&, const QString& id) { return roleDeCarte(c, id, "expediteur"); }},
    {"ruban",
     [](auto& c, auto&, const QString& id) { return roleDuRuban(c, id, RubanModele::SujetRole); },
     [](auto& c, auto&, const QString& id) {
         return roleDuRuban(c, id, RubanModele::ExpediteurRole);
     }},
    {"dossier",
     [](auto& c, auto&, const QString& id) {
         c.ouvrirMail(id);
         return c.dossier().value(QStringLiteral("sujet")).toString();
     },
     [](auto& c, auto&, const QString& id) {
         c.ouvrirMail(id);
         // The sender, as it stands before " · " in the folder's line.
         return c.dossier()
             .value(QStringLiteral("meta"))
             .toString()
             .section(QStringLiteral(" · "), 0, 0);
     }},
};

// Looks for Unicode format characters that should have been removed. Four are let through: the
// isolate pair the views add themselves around a sender, and the two joiners, which some scripts
// and composed emoji need.
bool holdsFormatCharacter(const QString& texte) {
    for (QChar c : texte)
        if (c.category() == QChar::Other_Format && c != QChar(0x2068) && c != QChar(0x2069) &&
            c != QChar(0x200C) && c != QChar(0x200D))
            return true;
    return false;
}

// Text from outside cannot reorder a line of ours: every view shows a spoofed subject's true
// characters in their true order, and a sender, whatever it holds, stays on its side of the
// folder's "sender · date" line.
TEST_F(CourrielZoneTest, SpoofedHeadersShowTheirTrueTextInEveryMailView) {
    // Each case gives a sender, a subject and a reason that contain direction marks, hidden spaces
    // or right-to-left letters. The subject and the reason are compared with the text expected on
    // screen; the sender is checked for leftover marks and for its place in the folder's line.
    struct Cas {
        const char* nom;
        QString expediteur;
        QString sujet;
        QString sujetVu;
        // The model's triage reason, as the card and the folder's header show it.
        QString raison;
        QString raisonVue;
    };
    const QList<Cas> cas = {
        {"surcharge", QStringLiteral("m@example.org (Mallory \u202Egnp.exe\u202C)"),
         QStringLiteral("Facture \u202Efdp.exe\u202C"), QStringLiteral("Facture fdp.exe"),
         QStringLiteral("pirate \u202Eexe.fdp \u2066iso \u200Fx\u061Cy"),
         QStringLiteral("pirate exe.fdp iso xy")},
        {"espace nul", QStringLiteral("z@example.org (A\u200Bli\u200Bce)"),
         QStringLiteral("Re\u200B: bonjour"), QStringLiteral("Re: bonjour"),
         QStringLiteral("Ur\u200Bgent\uFEFF\u2060"), QStringLiteral("Urgent")},
        {"isolat ouvert", QStringLiteral("u@example.org (Nom \u2066ouvert)"),
         QStringLiteral("Sujet \u2067ouvert"), QStringLiteral("Sujet ouvert"),
         QStringLiteral("\u202Bà lire\n\u2067avant\u202C"), QStringLiteral("à lire\navant")},
        {"marque droite", QStringLiteral("r@example.org (droite\u200F)"),
         QStringLiteral("\u200F42 €"), QStringLiteral("42 €"), QStringLiteral("\u200E\u200F42 €"),
         QStringLiteral("42 €")},
        {"hebreu", QStringLiteral("h@example.org (שלום עליכם)"), QStringLiteral("שלום"),
         QStringLiteral("שלום"), QStringLiteral("👨\u200D👩 שלום"), QStringLiteral("👨\u200D👩 שלום")},
        // A sender that opens right to left would turn our whole line round.
        {"hebreu seul", QStringLiteral("שלום עליכם 12"), QStringLiteral("שלום 3"),
         QStringLiteral("שלום 3"), QString(), QString()},
    };
    QList<Courriel> mails;
    QList<Tour> tours;
    for (const Cas& c : cas) {
        // The case's name serves as the mail's id, with hyphens for spaces, so the id is a single
        // word.
        Courriel m = mail(QString::fromLatin1(c.nom).replace(u' ', u'-'));
        m.expediteur = c.expediteur;
        m.sujet = c.sujet;
        m.raisonImportance = c.raison;
        mails.append(m);
        tours.append(tour(carteDe(m.id())));
    }
    // The secretary's words, written by the model, take the same cleaning.
    tours.append(tour(std::nullopt, TourRole::secretaire,
                      QStringLiteral("Voici \u202Eexe.fdp\u202C \u2066ok\n\u200Fsuite\u061C")));
    store.setMails(mails);
    bureau->setTours(tours);
    QFont police;
    police.setPixelSize(10);
    for (qsizetype n = 0; n < cas.size(); ++n) {
        const Cas& c = cas[n];
        const QString id = mails[n].id();
        for (const VueEnTete& vue : vuesEnTete) {
            SCOPED_TRACE(std::string(c.nom) + " / " + vue.nom);
            EXPECT_EQ(vue.sujet(*controleur, *bureau, id), c.sujetVu);
            const QString expediteur = vue.expediteur(*controleur, *bureau, id);
            EXPECT_FALSE(holdsFormatCharacter(expediteur)) << expediteur.toStdString();
            EXPECT_FALSE(expediteur.contains(QChar(0x200F)));
        }
        EXPECT_EQ(roleDeCarte(*controleur, id, "raison"), c.raisonVue) << c.nom;
        controleur->ouvrirMail(id);
        EXPECT_EQ(controleur->dossier().value(QStringLiteral("raison")).toString(), c.raisonVue)
            << c.nom;
        // The folder's line: the sender isolated, the date after it, left to right.
        controleur->ouvrirMail(id);
        const QString ligne = controleur->dossier().value(QStringLiteral("meta")).toString();
        const qsizetype point = ligne.indexOf(QStringLiteral(" · "));
        // Stops here when the separator is missing, because the next lines read the characters at
        // the front and just before it.
        ASSERT_GT(point, 0);
        EXPECT_EQ(ligne.front(), QChar(0x2068));
        EXPECT_EQ(ligne.at(point - 1), QChar(0x2069));
        // Lays the line out as a text view would, with the bidirectional rules applied, so that
        // cursorToX tells where a character is really drawn and not merely where it stands in the
        // string.
        QTextLayout mise(ligne, police);
        mise.beginLayout();
        QTextLine rangee = mise.createLine();
        // Far wider than the text, so the line cannot wrap and one coordinate is enough for the
        // comparison.
        rangee.setLineWidth(10000);
        mise.endLayout();
        const qreal xPoint = rangee.cursorToX(int(point + 1));
        // For a sender "Bob" the marks stand at 0 and 4, the letters at 1 to 3, the separator
        // starts at 5 with its dot at 6, and the date begins at 8. The sender's letters must be
        // drawn left of the dot, and the characters from the start of the date to its right.
        for (qsizetype i = 1; i < point - 1; ++i)
            EXPECT_LT(rangee.cursorToX(int(i)), xPoint) << c.nom << ": the sender crosses the dot";
        for (qsizetype i = point + 3; i < ligne.size(); ++i)
            EXPECT_GT(rangee.cursorToX(int(i)), xPoint) << c.nom << ": the date moved left";
        controleur->fermerDossier();
    }

    // In the window: the card and the folder of the spoof.
    ASSERT_TRUE(ouvrir(1000, 700));
    ASSERT_TRUE(fenetre->waitForFrames());
    bool trouve = false;
    // The model has been checked above; here the same text must come out of the drawn card, in
    // case a delegate adds or changes something on the way.
    for (QQuickItem* texte : tous(QStringLiteral("sujetCarte")))
        trouve = trouve || texte->property("text").toString() == QStringLiteral("Facture fdp.exe");
    EXPECT_TRUE(trouve) << "no card shows the subject's true text";
    bool raisonVue = false;
    for (QQuickItem* texte : tous(QStringLiteral("raisonCarte")))
        raisonVue = raisonVue ||
                    texte->property("text").toString() == QStringLiteral("pirate exe.fdp iso xy");
    EXPECT_TRUE(raisonVue) << "no card shows the reason's true text";
    bool motsVus = false;
    for (QQuickItem* texte : tous(QStringLiteral("motsSecretaire")))
        motsVus = motsVus ||
                  texte->property("text").toString() == QStringLiteral("Voici exe.fdp ok\nsuite");
    EXPECT_TRUE(motsVus) << "the secretary's words keep their format characters";
    photo(QStringLiteral("desk-spoof"));
    controleur->ouvrirMail(mails[0].id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000));
    EXPECT_EQ(item(QStringLiteral("sujetDossier"))->property("text").toString(),
              QStringLiteral("Facture fdp.exe"));
    EXPECT_EQ(item(QStringLiteral("raisonDossier"))->property("text").toString(),
              QStringLiteral("pirate exe.fdp iso xy"));
    photo(QStringLiteral("folder-spoof"));
}

// Texts of any size in every mail view: a 900 KB subject, a sender's name of 200 KB, a reason
// of 20 KB and a body of 2 MB on one line. Each view shows their heads at a bounded height
// under bounded names; the huge mail's card stands among its neighbours; the folder reaches
// the end of what it shows by keys; the process grows by little.
TEST_F(CourrielZoneTest, AHugeSubjectNameAndBodyStayBoundedInEveryMailView) {
    // Looks for a view whose size, accessible names or memory grow with the text it is given. The
    // sizes are far beyond a normal mail, and the huge one stands between two ordinary mails so
    // that crowding would show.
    QString sujet;
    sujet.reserve(900 * 1024);
    while (sujet.size() < 900 * 1024)
        sujet += QStringLiteral("Facture impayée ");
    sujet.truncate(900 * 1024);
    QString corps;
    corps.reserve(2 * 1024 * 1024);
    for (int n = 0; corps.size() < 2 * 1024 * 1024; ++n)
        corps += QStringLiteral("mot%1 ").arg(n % 1000);
    Courriel enorme = mail(QStringLiteral("g"), 3, QString(20000, u'r'));
    enorme.sujet = sujet;
    enorme.expediteur = QStringLiteral("g@example.org (") + QString(200 * 1024, u'N') + u')';
    enorme.corps = corps;
    // A preview as short as a normal one, so the size under test comes from the subject, the
    // sender, the reason and the body.
    enorme.apercu = corps.left(280);
    store.setMails({mail(QStringLiteral("a"), 1), enorme, mail(QStringLiteral("b"), 1)});
    bureau->setTours({
        tour(carteDe(QStringLiteral("a"), {SuiteProposee::ouvrir})),
        tour(carteDe(QStringLiteral("g"), {SuiteProposee::ouvrir, SuiteProposee::repondre})),
        tour(carteDe(QStringLiteral("b"), {SuiteProposee::ouvrir})),
        tour(Tour::Brouillon{QStringLiteral("g"), enorme.expediteur, QStringLiteral("Re: court"),
                             QStringLiteral("Bonjour"), EtatBrouillon::propose}),
        tour(Tour::TraceEnvoi{QStringLiteral("g"), enorme.expediteur}),
    });
    const long avant = residentKo();
    ASSERT_TRUE(ouvrir(1000, 900));
    ASSERT_TRUE(fenetre->waitForFrames());
    // The views shorten the subject, so an item is recognised by its first 40 characters;
    // comparing with the whole would find nothing.
    const QString tete = sujet.left(40);

    // Each view knows how to bring itself up and which item to measure, with the greatest height
    // allowed for it. The function returns null when the view did not appear, which fails the case
    // at once.
    struct Vue {
        const char* nom;
        std::function<QQuickItem*()> montrer; // the view's item that shows the huge mail
        qreal hauteurMax;
    };
    // The cast gives the null the same type as the other return, which a lambda without a stated
    // return type needs.
    const auto leSujet = [&](const QString& nom) {
        for (QQuickItem* texte : tous(nom))
            if (texte->property("text").toString().startsWith(tete)) return texte;
        return static_cast<QQuickItem*>(nullptr);
    };
    // The order counts, because showing a view changes the window: the desk's items are measured
    // first, then the ribbon is opened, then it is closed again and the folder opened over the
    // desk.
    const QList<Vue> vues = {
        {"carte",
         [&]() -> QQuickItem* {
             // The subject's text is two levels below the card, so the card's own height is read
             // from its grandparent.
             QQuickItem* texte = leSujet(QStringLiteral("sujetCarte"));
             return texte ? texte->parentItem()->parentItem() : nullptr;
         },
         400},
        {"brouillon", [&] { return item(QStringLiteral("carteBrouillon")); }, 400},
        {"ligne du bureau", [&] { return item(QStringLiteral("tour_trace")); }, 40},
        {"ruban",
         [&]() -> QQuickItem* {
             controleur->setRubanOuvert(true);
             if (!QTest::qWaitFor([&] { return !tous(QStringLiteral("ligneRuban")).isEmpty(); },
                                  5000))
                 return nullptr;
             for (QQuickItem* ligne : tous(QStringLiteral("ligneRuban")))
                 if (ligne->property("text").toString().startsWith(tete)) return ligne;
             return nullptr;
         },
         40},
        {"dossier",
         [&]() -> QQuickItem* {
             controleur->setRubanOuvert(false);
             controleur->ouvrirMail(QStringLiteral("g"));
             if (!QTest::qWaitFor([&] { return montre(QStringLiteral("dossierLecture")); }, 5000))
                 return nullptr;
             return item(QStringLiteral("sujetDossier"))->parentItem();
         },
         60},
    };
    for (const Vue& vue : vues) {
        SCOPED_TRACE(vue.nom);
        QQuickItem* montre = vue.montrer();
        ASSERT_TRUE(montre);
        ASSERT_TRUE(fenetre->waitForFrames());
        EXPECT_GT(montre->height(), 0);
        EXPECT_LE(montre->height(), vue.hauteurMax);
        // Every name the window gives is short.
        for (const AccessibleTree::Node& noeud : AccessibleTree::nodes(fenetre->window()))
            EXPECT_LE(noeud.name.size(), TexteCourriel::borneNom + 1)
                << noeud.name.left(80).toStdString();
        if (QLatin1String(vue.nom) == QLatin1String("carte")) {
            // Its neighbours stay in sight.
            EXPECT_TRUE(leSujet(QStringLiteral("sujetCarte")));
            // Counts the two ordinary mails by their short subjects, which begin with "Sujet ",
            // and only where they are really on the screen: a huge card between them would push
            // the second one out.
            int voisins = 0;
            for (QQuickItem* texte : tous(QStringLiteral("sujetCarte")))
                if (texte->property("text").toString().startsWith(QStringLiteral("Sujet ")) &&
                    AccessibleTree::onScreen(texte))
                    ++voisins;
            EXPECT_EQ(voisins, 2);
            photo(QStringLiteral("desk-huge-subject"));
        }
    }
    // The folder: the subject's head, the sender's head; its body's head, and the line of ours
    // at its end, reached by keys.
    EXPECT_TRUE(item(QStringLiteral("sujetDossier"))->property("text").toString().startsWith(tete));
    QQuickItem* defile = item(QStringLiteral("texteDossier"));
    ASSERT_TRUE(defile);
    // The folder opens at the start of its text, which makes any later movement the work of the
    // keys alone; no click or focus call is made before them, so the folder must take the keys on
    // opening.
    EXPECT_EQ(defile->property("contentY").toReal(), 0);
    EXPECT_TRUE(
        corps.startsWith(item(QStringLiteral("corpsDossier"))->property("text").toString()));
    QTest::keyClick(fenetre->window(), Qt::Key_PageDown);
    EXPECT_GT(defile->property("contentY").toReal(), 0) << "PageDown does not scroll";
    QTest::keyClick(fenetre->window(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(fenetre->waitForFrames());
    // At the end, the scroll position equals content height less visible height; one pixel is
    // allowed for rounding. The line that says the text is cut is the last thing there and must be
    // on the screen.
    EXPECT_NEAR(defile->property("contentY").toReal(),
                defile->property("contentHeight").toReal() - defile->height(), 1);
    EXPECT_TRUE(AccessibleTree::onScreen(item(QStringLiteral("texteCoupeDossier"))));
    photo(QStringLiteral("folder-huge-end"));
    QTest::keyClick(fenetre->window(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(defile->property("contentY").toReal(), 0);
    EXPECT_LT(residentKo() - avant, 200 * 1024) << "KiB more with every view shown";
}
