/*
 * Drives WebPilot the way its caller does: open an address, click or fill by visible name, then
 * read back the text, the element list, the address or a screenshot. The WebPilotTest fixture
 * gives each test a new loopback server and a new pilot, and its helpers block on the pilot's
 * coroutines so that a test reads as a series of steps. Actions return an Answer, whose flag and
 * French message expectAnswer compares exactly. Later tests cover where the pilot may go: schemes,
 * redirects, other hosts with and without consent, and pages that hang. The tables at the end call
 * allowsAddress and jsQuote directly, without a page.
 */
#include "backends/web/WebPilot.h"

#include "backends/web/PilotPages.h"
#include "backends/web/engine/WebEngineSetup.h"
#include "core/Text.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"

#include <QColor>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QNetworkInterface>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Web views need the engine set up before the application object exists.
const bool webEngineReady = [] {
    WebEngineSetup::initialize();
    // The value records only that initialize has returned; SetUp reads it before any page is
    // opened.
    return true;
}();

class WebPilotTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webEngineReady);
        // Routes and addresses depend on a listening server, so a failure here stops the test
        // before its body.
        ASSERT_TRUE(server.listen());
        server.route("GET", "/form.html", PilotPages::html(PilotPages::form));
        server.route("GET", "/suite.html", PilotPages::html(PilotPages::next));
        server.route("GET", "/vide.html", PilotPages::html(PilotPages::empty));
    }

    QUrl page(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }
    // The encoded form is the one the pilot uses in its messages and in currentURL, so expected
    // texts are built from it.
    QString address(const QString& path) const { return QString::fromUtf8(page(path).toEncoded()); }

    // Takes the consent before the timeout, the reverse of pilot.open, so that a test can give
    // consent and keep the default of 25 s.
    WebPilot::Answer open(const QUrl& url, bool remoteAllowed = false,
                          std::chrono::milliseconds timeout = 25s) {
        return QCoro::waitFor(pilot.open(url, timeout, remoteAllowed));
    }
    WebPilot::Answer click(const QString& text) { return QCoro::waitFor(pilot.click(text)); }
    WebPilot::Answer fill(const QString& label, const QString& value) {
        return QCoro::waitFor(pilot.fill(label, value));
    }
    QString text() { return QCoro::waitFor(pilot.pageText()); }
    QString elements() { return QCoro::waitFor(pilot.elements()); }

    // Declared before the pilot and so destroyed after it: the server is still there while the
    // pilot and its page are torn down.
    StandinServer server;
    WebPilot pilot;
};

void expectAnswer(const WebPilot::Answer& answer, bool ok, const QString& message) {
    // The message is printed when the flag is wrong, since it tells why the pilot answered as it
    // did.
    EXPECT_EQ(answer.ok, ok) << answer.message.toStdString();
    EXPECT_EQ(answer.message, message);
}

TEST_F(WebPilotTest, FillsAFormClicksAndReadsTheGreeting) {
    expectAnswer(open(page("/form.html")), true,
                 QStringLiteral("Page chargee : ") + address("/form.html"));
    EXPECT_TRUE(pilot.hasPage());
    EXPECT_EQ(pilot.currentURL(), address("/form.html"));

    // "nom" is only part of the label "Votre nom". The answer gives the field's full label, which
    // tells the caller which field was chosen.
    expectAnswer(fill("nom", "Léa"), true, QStringLiteral("Rempli OK « Votre nom » avec « Léa »"));
    // The option is found by its shown text, ignoring case, and the answer repeats the value as it
    // was given. The greeting below, with "Suisse", proves that the option was really selected.
    expectAnswer(fill("PAYS", "suisse"), true,
                 QStringLiteral("Rempli OK « Pays » avec « suisse »"));
    // The page's submit handler cancels the sending and writes the greeting, so the text can be
    // read without waiting for another load.
    expectAnswer(click("valider"), true, QStringLiteral("Clic OK « Valider »"));

    // From here on this string hides the fixture's page() helper.
    const QString page = text();
    EXPECT_TRUE(page.contains(QStringLiteral("Bonjour Léa (Suisse)"))) << page.toStdString();
    EXPECT_TRUE(page.startsWith(QStringLiteral("Inscription"))) << page.toStdString();
}

TEST_F(WebPilotTest, ListsVisibleElementsAndHidesPasswords) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    ASSERT_TRUE(fill("Votre nom", "Léa").ok);
    ASSERT_TRUE(fill("Mot de passe", "secret-1234").ok);

    const QString list = elements();
    // The list follows the order of the page. A text field shows its current value only when it
    // has one, the password field never shows its own although it was just filled, and the button
    // inside the hidden block is left out.
    EXPECT_EQ(list, QStringLiteral("- champ text « Votre nom » (valeur actuelle : Léa)\n"
                                   "- champ password « Mot de passe »\n"
                                   "- champ tel « Téléphone »\n"
                                   "- menu « Pays »\n"
                                   "- bouton « Valider »\n"
                                   "- lien « Page suivante »\n"
                                   "- element cliquable « Zone active »"));
    EXPECT_FALSE(list.contains(QStringLiteral("secret-1234")));
}

TEST_F(WebPilotTest, NamesAndKindsFollowTheirOrderOfPreference) {
    // Each element drops or overrides one source of a name. A wrapping label beats the
    // placeholder, as does aria-label; then come placeholder, name and id, and "(sans nom)" when
    // there is nothing. A button's text beats its title, with runs of spaces joined, and the
    // submit input is known by its name "envoi" rather than its value "Expedier".
    server.route("GET", "/noms.html", PilotPages::html(R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<label>Ville <input type="text" name="ville-nom" placeholder="ex. Lyon"></label>
<input aria-label="Code postal" placeholder="75000" name="cp">
<input placeholder="Courriel" name="mail" type="email">
<input name="seul-nom" id="seul-id">
<input id="rien-que-id" type="number" value="1234567890123456789012345678901234567890123">
<input>
<select name="langue"><option>Français</option></select>
<textarea placeholder="Votre message"></textarea>
<button title="Titre ignore">  Envoyer
   maintenant  </button>
<a href="#" aria-label="Accueil" style="display:inline-block;width:20px;height:20px"></a>
<a href="#" title="Aide" style="display:inline-block;width:20px;height:20px"></a>
<input type="submit" value="Expedier" name="envoi">
<div role="button">Role bouton</div>
<span onclick="1">Cliquable</span>
<a href="#">)" + QByteArray(100, 'x') + R"(</a>
<button style="visibility:hidden">Invisible</button>
<button style="width:1px;padding:0;border:0">Etroit</button>
<button style="opacity:0">Transparent</button>
</body></html>)"));
    ASSERT_TRUE(open(page("/noms.html")).ok);
    // The value of 43 digits is cut to 40 characters and the link text of 100 to 80. The hidden
    // button and the one 1 px wide are missing, while the transparent one is still listed.
    EXPECT_EQ(elements(), QStringLiteral("- champ text « Ville »\n"
                                         "- champ text « Code postal »\n"
                                         "- champ email « Courriel »\n"
                                         "- champ text « seul-nom »\n"
                                         "- champ number « rien-que-id » (valeur actuelle : "
                                         "1234567890123456789012345678901234567890)\n"
                                         "- champ text « (sans nom) »\n"
                                         "- menu « langue »\n"
                                         "- zone de texte « Votre message »\n"
                                         "- bouton « Envoyer maintenant »\n"
                                         "- lien « Accueil »\n"
                                         "- lien « Aide »\n"
                                         "- bouton « envoi »\n"
                                         "- bouton « Role bouton »\n"
                                         "- element cliquable « Cliquable »\n"
                                         "- lien « ") +
                              QString(80, u'x') + QStringLiteral(" »\n- bouton « Transparent »"));
}

TEST_F(WebPilotTest, ListsAtMostSixtyElements) {
    QByteArray links;
    // Seventy links against a limit of sixty: the first sixty of the page are kept, so the last
    // line must be link 60.
    for (int i = 1; i <= 70; ++i)
        links += "<a href=\"#\">Lien " + QByteArray::number(i) + "</a> ";
    server.route("GET", "/liens.html",
                 PilotPages::html("<!doctype html><body>" + links + "</body>"));
    ASSERT_TRUE(open(page("/liens.html")).ok);
    const QStringList lines = elements().split(u'\n');
    ASSERT_EQ(lines.size(), 60);
    EXPECT_EQ(lines.last(), QStringLiteral("- lien « Lien 60 »"));
}

TEST_F(WebPilotTest, AnExactNameBeatsALaterOrEarlierPartialOne) {
    // Each button writes its own mark into the first paragraph, so the start of the page text
    // tells which one was clicked. The browser makes the element with id r available to the
    // handlers under that name.
    server.route("GET", "/choix.html", PilotPages::html(R"(<!doctype html><body><p id="r">-</p>
<button onclick="r.textContent='long'">Envoyer le formulaire</button>
<button onclick="r.textContent='exact'">Envoyer</button>
<button onclick="r.textContent='second'">Envoyer</button>
<button onclick="r.textContent='partiel'">Suite et fin</button>
<button onclick="r.textContent='partiel bis'">La suite</button>
</body>)"));
    ASSERT_TRUE(open(page("/choix.html")).ok);
    // Ignoring case, "envoyer" equals the second and third names and is only part of the first.
    // The exact match wins over the earlier partial one, and of the two exact ones the first is
    // taken.
    ASSERT_TRUE(click("envoyer").ok);
    EXPECT_TRUE(text().startsWith(QStringLiteral("exact")));
    // Equal scores: the first in the page wins.
    expectAnswer(click("suite"), true, QStringLiteral("Clic OK « Suite et fin »"));
    // The line end in the sought text tells "partiel" from "partiel bis", the mark of the other
    // button containing the word.
    EXPECT_TRUE(text().startsWith(QStringLiteral("partiel\n")));
    // The sought text may also contain the element's name.
    expectAnswer(click("Envoyer le formulaire complet"), true,
                 QStringLiteral("Clic OK « Envoyer le formulaire »"));
}

TEST_F(WebPilotTest, MatchesIgnoringCaseAndAccents) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    expectAnswer(fill("TELEPHONE", "0123"), true,
                 QStringLiteral("Rempli OK « Téléphone » avec « 0123 »"));
    expectAnswer(click("zone ACTIVE"), true, QStringLiteral("Clic OK « Zone active »"));
    // The element replaces its own text when clicked, so finding the new text proves that the
    // click reached its handler.
    EXPECT_TRUE(text().contains(QStringLiteral("touche")));
}

TEST_F(WebPilotTest, AnswersWhatItCannotFind) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    // A failed click speaks of an element and a failed fill of a field. Both point back to the
    // list, so that the caller can try again with an exact name.
    expectAnswer(click("Inexistant"), false,
                 QStringLiteral("Aucun element ne correspond a « Inexistant ». Regarde la liste "
                                "des elements et reprends le texte exact."));
    // An element out of sight is never chosen.
    expectAnswer(click("Bouton cache"), false,
                 QStringLiteral("Aucun element ne correspond a « Bouton cache ». Regarde la liste "
                                "des elements et reprends le texte exact."));
    expectAnswer(fill("Adresse", "x"), false,
                 QStringLiteral("Aucun champ ne correspond a « Adresse ». Regarde la liste des "
                                "elements."));
    // The menu itself is found, so the answer names it and says that the option is what is
    // missing.
    expectAnswer(fill("Pays", "Japon"), false,
                 QStringLiteral("Le menu « Pays » n'a aucune option contenant « Japon »."));
    // The failed choice leaves the menu in the list under its usual name.
    EXPECT_TRUE(elements().contains(QStringLiteral("- menu « Pays »")));
}

TEST_F(WebPilotTest, FillsValuesThatLookLikeScript) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    const QString value = QStringLiteral("a\"b'c\\d</script>\u2028e");
    expectAnswer(fill("nom", value), true,
                 QStringLiteral("Rempli OK « Votre nom » avec « ") + value + QStringLiteral(" »"));
    // Read back from the field itself, so the value has passed into the page and out again
    // unchanged.
    EXPECT_TRUE(elements().contains(QStringLiteral("(valeur actuelle : ") + value + u')'));
}

TEST_F(WebPilotTest, ReportCarriesAddressElementsAndScreenshot) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    // The report joins the caller's message, the current address and the same list as elements(),
    // in that order, and adds a screenshot.
    const WebPilot::Report report = QCoro::waitFor(pilot.report(QStringLiteral("Message")));
    EXPECT_TRUE(report.text.startsWith(QStringLiteral("Message\nPage : ") + address("/form.html") +
                                       QStringLiteral("\n\nELEMENTS INTERACTIFS :\n- champ text "
                                                      "« Votre nom »\n")))
        << report.text.toStdString();
    ASSERT_TRUE(report.screenshot.has_value());
    // The screenshot is a PNG in base64 text. Base64 is plain ASCII, so the conversion to Latin-1
    // loses nothing.
    const QImage image =
        QImage::fromData(QByteArray::fromBase64(report.screenshot->toLatin1()), "PNG");
    // The pilot's view is 1280 by 900, taller than the 1280 by 800 that the page checker's tests
    // expect.
    EXPECT_EQ(image.size(), QSize(1280, 900));
}

TEST_F(WebPilotTest, TheScreenshotShowsThePage) {
    // The body is empty, but browsers spread its background over the whole view.
    server.route("GET", "/rouge.html",
                 PilotPages::html("<!doctype html><body style=\"background:#c00000\"></body>"));
    ASSERT_TRUE(open(page("/rouge.html")).ok);
    const std::optional<QString> screenshot = QCoro::waitFor(pilot.screenshotB64());
    ASSERT_TRUE(screenshot.has_value());
    const QImage image = QImage::fromData(QByteArray::fromBase64(screenshot->toLatin1()), "PNG");
    // The middle of the 1280 by 900 picture. A blank or early capture would not have the page's
    // exact red there.
    EXPECT_EQ(image.pixelColor(640, 450), QColor(0xc0, 0, 0));
}

TEST_F(WebPilotTest, ClickFollowsALinkAndRecordsTheNewAddress) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    expectAnswer(click("Page suivante"), true, QStringLiteral("Clic OK « Page suivante »"));
    // The click answers before the linked page is there, so the text is polled until the new page
    // shows.
    ASSERT_TRUE(TestWait::until([&] { return text() == u"Deuxieme page"; }));
    // Every click records the address the page has then, found or not.
    EXPECT_FALSE(click("Deuxieme").ok);
    EXPECT_EQ(pilot.currentURL(), address("/suite.html"));
}

TEST_F(WebPilotTest, DialogsNeverHoldThePage) {
    // The button calls alert, confirm and prompt in one go and writes its line only after all
    // three have returned. The beforeunload handler asks the browser to confirm before the page is
    // left.
    server.route("GET", "/dialogues.html",
                 PilotPages::html(R"(<!doctype html><body><p id="r">rien</p>
<button onclick="alert('Attention'); var ok = confirm('Sur ?'); var nom = prompt('Nom ?');
document.getElementById('r').textContent = 'alerte vue, ' + ok + ', ' + nom;">Demander</button>
<script>addEventListener('beforeunload', function(e) { e.preventDefault(); e.returnValue = ''; });
</script></body>)"));
    ASSERT_TRUE(open(page("/dialogues.html")).ok);
    ASSERT_TRUE(click("Demander").ok);
    // confirm gives false and prompt gives null, the results of a user who cancels.
    EXPECT_TRUE(text().startsWith(QStringLiteral("alerte vue, false, null")));
    // A page that asks to be kept does not keep the pilot on it.
    expectAnswer(open(page("/suite.html")), true,
                 QStringLiteral("Page chargee : ") + address("/suite.html"));
}

TEST_F(WebPilotTest, ALoadReplacingAnUnfinishedOneSettlesOnItsOwn) {
    // Covers two ways a load can be left unfinished: a link that was clicked and never answered,
    // and an open that ran out of time. In both cases the next open must report its own page and
    // not the end of the earlier load.
    server.route("GET", "/muet.html", StandinResponse::silence());
    server.route(
        "GET", "/vers-muet",
        PilotPages::html("<!doctype html><body><a href=\"/muet.html\">Attendre</a></body>"));
    ASSERT_TRUE(open(page("/vers-muet")).ok);
    ASSERT_TRUE(click("Attendre").ok);
    // Waits until the server has the request, so the silent load is truly under way when it is
    // replaced.
    ASSERT_TRUE(TestWait::until([&] { return !server.requests("/muet.html").isEmpty(); }));
    expectAnswer(open(page("/form.html")), true,
                 QStringLiteral("Page chargee : ") + address("/form.html"));

    // Here the pilot itself gives up after 2 s, and the next open follows at once.
    EXPECT_FALSE(open(page("/muet.html"), false, 2s).ok);
    expectAnswer(open(page("/suite.html")), true,
                 QStringLiteral("Page chargee : ") + address("/suite.html"));
}

TEST_F(WebPilotTest, ResetEndsAnAwaitedLoad) {
    server.route("GET", "/muet.html", StandinResponse::silence());
    ASSERT_TRUE(open(page("/form.html")).ok);
    // The load starts without being awaited, which is how the test can act while it is pending.
    // Its limit of 120 s is twice the time allowed below, so an end within 60 s can only come from
    // reset.
    auto loading = pilot.open(page("/muet.html"), 120s, false);
    ASSERT_TRUE(TestWait::until([&] { return !server.requests("/muet.html").isEmpty(); }));
    pilot.reset();
    QElapsedTimer clock;
    clock.start();
    // A coroutine left waiting after reset would block here until its own deadline.
    EXPECT_FALSE(QCoro::waitFor(std::move(loading)).ok);
    EXPECT_LT(clock.elapsed(), 60'000);
    // The form page loaded earlier is gone as well, not just the pending load.
    EXPECT_FALSE(pilot.hasPage());
}

TEST_F(WebPilotTest, PageTextOfAnEmptyPageAndALongOne) {
    ASSERT_TRUE(open(page("/vide.html")).ok);
    // An empty page gives a bracketed sentence instead of an empty string, for the text and for
    // the elements alike.
    EXPECT_EQ(text(), QStringLiteral("(page sans texte visible)"));
    EXPECT_EQ(elements(), QStringLiteral("(aucun element interactif visible)"));

    // Each thumb with its skin tone is one character of four UTF-16 units.
    QByteArray thumbs;
    // 7000 characters are more than the 6000 the page text may hold.
    for (int i = 0; i < 7000; ++i)
        thumbs += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    server.route("GET", "/long.html",
                 PilotPages::html("<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                                  "<body><p>" +
                                  thumbs + "</p></body></html>"));
    ASSERT_TRUE(open(page("/long.html")).ok);
    const QString read = text();
    // The limit counts characters as a reader sees them. The text of 6000 thumbs is 24,000 UTF-16
    // units long, so a limit in units would have kept only a quarter of them.
    EXPECT_EQ(Text::characterCount(read), 6000);
    // The result is a plain prefix of the page: no mark of the cut is added.
    EXPECT_TRUE(QString::fromUtf8(thumbs).startsWith(read));
}

TEST_F(WebPilotTest, WithoutPageNothingIsRead) {
    EXPECT_FALSE(pilot.hasPage());
    EXPECT_EQ(pilot.currentURL(), QStringLiteral("(aucune page)"));
    // Without a page the element list answers differently from a loaded page that has no elements,
    // whereas the page text is the same in both cases.
    EXPECT_EQ(elements(), QStringLiteral("(page vide ou aucune page chargee)"));
    EXPECT_EQ(text(), QStringLiteral("(page sans texte visible)"));
    EXPECT_FALSE(QCoro::waitFor(pilot.screenshotB64()).has_value());

    ASSERT_TRUE(open(page("/form.html")).ok);
    // reset must bring back the answers of a pilot that never had a page, and leave it able to
    // open one again.
    pilot.reset();
    EXPECT_FALSE(pilot.hasPage());
    EXPECT_EQ(pilot.currentURL(), QStringLiteral("(aucune page)"));
    EXPECT_EQ(elements(), QStringLiteral("(page vide ou aucune page chargee)"));
    EXPECT_TRUE(open(page("/suite.html")).ok);
    EXPECT_EQ(text(), QStringLiteral("Deuxieme page"));
}

TEST_F(WebPilotTest, FailedLoadsGiveTheRequestedAddress) {
    // Listening and then closing gives an address whose port was free a moment ago and has no
    // server behind it. The address is read before the server closes.
    StandinServer closed;
    ASSERT_TRUE(closed.listen());
    const QUrl unreachable = closed.baseUrl().resolved(QUrl("/x.html"));
    closed.close();
    expectAnswer(open(unreachable), false,
                 QStringLiteral("Chargement expire ou refuse : ") +
                     QString::fromUtf8(unreachable.toEncoded()));

    server.route("GET", "/muet.html", StandinResponse::silence());
    // The same answer as for a refused connection, here reached by letting the 2 s limit run out.
    expectAnswer(open(page("/muet.html"), false, 2s), false,
                 QStringLiteral("Chargement expire ou refuse : ") + address("/muet.html"));
}

struct RefusedCase {
    const char* name;
    const char* address;
    // The consent passed to open. Where it is true, the refusal must come from the address itself.
    bool remoteAllowed;
};

// WebPilotTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedAddress : public WebPilotTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAddress, IsNeverLoaded) {
    const QUrl target(QString::fromUtf8(GetParam().address));
    expectAnswer(open(target, GetParam().remoteAllowed), false,
                 QStringLiteral("Chargement expire ou refuse : ") +
                     QString::fromUtf8(target.toEncoded()));
    // The pilot is new in each case, so a refused address must leave it with no page at all rather
    // than with an error page.
    EXPECT_FALSE(pilot.hasPage());
    EXPECT_EQ(pilot.currentURL(), QStringLiteral("(aucune page)"));
}

// Every case but one is run with consent, so its scheme or its missing host is what gets it
// refused. RemoteWithoutConsent uses an address from a range reserved for documentation, with a
// scheme that is otherwise accepted.
INSTANTIATE_TEST_SUITE_P(
    WebPilot, RefusedAddress,
    testing::Values(RefusedCase{"File", "file:///etc/hostname", true},
                    RefusedCase{"Script", "javascript:document.title='x'", true},
                    RefusedCase{"Data", "data:text/html,<p>x</p>", true},
                    RefusedCase{"Ftp", "ftp://127.0.0.1/x", true},
                    RefusedCase{"RemoteWithoutConsent", "http://192.0.2.77/page.html", false},
                    RefusedCase{"NoHost", "http:///page.html", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebPilotTest, AScriptAddressDoesNotRunInTheLoadedPage) {
    ASSERT_TRUE(open(page("/form.html")).ok);
    // Had the script run, the body would read "pris". The refusal also keeps the page already open
    // instead of dropping it.
    EXPECT_FALSE(open(QUrl("javascript:document.body.innerHTML='pris'"), true).ok);
    EXPECT_TRUE(text().startsWith(QStringLiteral("Inscription")));
}

TEST_F(WebPilotTest, RedirectsAreJudgedWhereTheyLead) {
    server.route("GET", "/vers-suite", PilotPages::redirect("/suite.html"));
    // The answer and currentURL give the address the redirect led to, not the one requested.
    expectAnswer(open(page("/vers-suite")), true,
                 QStringLiteral("Page chargee : ") + address("/suite.html"));
    EXPECT_EQ(pilot.currentURL(), address("/suite.html"));

    server.route("GET", "/vers-fichier", PilotPages::redirect("file:///etc/hostname"));
    // Consent widens the hosts, not the schemes: a redirect to a file is refused even with it.
    EXPECT_FALSE(open(page("/vers-fichier"), true).ok);
}

// A page server on an address of this machine that is not loopback, as a remote host.
std::optional<QHostAddress> outsideAddress() {
    // Takes the first IPv4 address that fits. A machine with only loopback or link-local addresses
    // yields nothing, and the tests that need one are then skipped.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
            !address.isLinkLocal())
            return address;
    return std::nullopt;
}

TEST_F(WebPilotTest, ALocalPageNeverLeadsToAnotherHost) {
    const std::optional<QHostAddress> outside = outsideAddress();
    if (!outside) GTEST_SKIP() << "no address outside loopback";
    QTcpServer remote;
    // Listening without a port number lets the system choose a free one, which is read back with
    // serverPort to build the address.
    ASSERT_TRUE(remote.listen(*outside));
    int connections = 0;
    QObject::connect(&remote, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* socket = remote.nextPendingConnection()) {
            // Counted as soon as the connection is made, before any request is read, so even a
            // bare attempt to connect would show.
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The announced length must match the body: 24 characters for the paragraph and
                // two line ends make 26.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 26\r\n"
                              "Connection: close\r\n\r\n<p>Page distante ici</p>\n\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QByteArray remotePage = "http://" + outside->toString().toUtf8() + ':' +
                                  QByteArray::number(remote.serverPort()) + "/distante.html";
    server.route("GET", "/vers-distant", PilotPages::redirect(remotePage));
    server.route("GET", "/lien-distant",
                 PilotPages::html("<!doctype html><body><a href=\"" + remotePage +
                                  "\">Ailleurs</a></body>"));

    // Without consent the answer names the local address that was requested, not the remote one it
    // redirects to.
    expectAnswer(open(page("/vers-distant"), false), false,
                 QStringLiteral("Chargement expire ou refuse : ") + address("/vers-distant"));
    ASSERT_TRUE(open(page("/lien-distant"), false).ok);
    // The click succeeds because the link was found and clicked. What is refused is the
    // navigation, so the address stays the same.
    EXPECT_TRUE(click("Ailleurs").ok);
    EXPECT_EQ(pilot.currentURL(), address("/lien-distant"));
    EXPECT_EQ(connections, 0);

    // With the user's consent the same redirect reaches the other host.
    expectAnswer(open(page("/vers-distant"), true), true,
                 QStringLiteral("Page chargee : ") + QString::fromUtf8(remotePage));
    // At least one, since a browser may open more than one connection for a page.
    EXPECT_GE(connections, 1);
}

// Frames and pictures of other hosts in a local page: fetched only with the user's consent,
// while the page's own pictures still load.
TEST_F(WebPilotTest, ALocalPageFetchesNothingFromAnotherHostWithoutConsent) {
    const std::optional<QHostAddress> outside = outsideAddress();
    if (!outside) GTEST_SKIP() << "no address outside loopback";
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(*outside));
    int connections = 0;
    QObject::connect(&remote, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = remote.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                              "Connection: close\r\n\r\n<p>x</p>\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QByteArray elsewhere =
        "http://" + outside->toString().toUtf8() + ':' + QByteArray::number(remote.serverPort());
    // The body is empty because only the request matters: it shows that the page's own picture was
    // asked for. A picture that cannot be decoded does not fail the load.
    server.route("GET", "/locale.png", StandinResponse::text(200, "", "image/png"));
    server.route("GET", "/melange",
                 PilotPages::html("<!doctype html><body><p>Locale</p><img src=\"" + elsewhere +
                                  "/image.png\"><iframe src=\"" + elsewhere +
                                  "/cadre.html\"></iframe><img src=\"/locale.png\"></body>"));

    // The load ends once every picture and frame has been fetched or refused.
    ASSERT_TRUE(open(page("/melange"), false).ok);
    // Neither the picture nor the frame may so much as connect, and yet the page counts as loaded.
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(server.requests("/locale.png").isEmpty());

    // The same page with consent, which proves that the count of zero above came from the refusal
    // and not from an address that could not be reached.
    ASSERT_TRUE(open(page("/melange"), true).ok);
    EXPECT_GE(connections, 1);
}

struct HungCase {
    const char* name;
    const char* page;
    // Whether opening the page succeeds, which depends on the script starting its loop before or
    // after the load has ended.
    bool loads;
};

void PrintTo(const HungCase& c, std::ostream* os) {
    *os << c.name;
}

class HungPages : public WebPilotTest, public testing::WithParamInterface<HungCase> {};

// A page caught in an endless script holds its renderer; the site's next page still loads.
TEST_P(HungPages, LeaveTheSiteReachable) {
    server.route("GET", "/boucle", PilotPages::html(GetParam().page));
    // The 5 s limit is what ends the WhileLoading case, whose script never lets the load finish.
    EXPECT_EQ(open(page("/boucle"), false, 5s).ok, GetParam().loads);
    expectAnswer(open(page("/form.html")), true,
                 QStringLiteral("Page chargee : ") + address("/form.html"));
    // Reading the elements needs a page that still responds, which goes further than the load
    // alone.
    EXPECT_FALSE(elements().isEmpty());
}

// In the second case the load event sets a timer and the loop starts 200 ms later, so open has its
// success before the page stops responding.
INSTANTIATE_TEST_SUITE_P(
    Cases, HungPages,
    testing::Values(HungCase{"WhileLoading",
                             "<!doctype html><body><script>while (true) {}</script></body>", false},
                    HungCase{
                        "AfterLoading",
                        "<!doctype html><body><p>Bientot</p><script>addEventListener('load', () => "
                        "setTimeout(() => { while (true) {} }, 200))</script></body>",
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReachCase {
    const char* name;
    const char* address;
    // The expected answers for the same address, first when the user has not agreed to remote
    // hosts, then when they have.
    bool withoutConsent;
    bool withConsent;
};

class AddressReach : public testing::TestWithParam<ReachCase> {};

TEST_P(AddressReach, FollowsSchemeAndHost) {
    const QUrl address(QString::fromUtf8(GetParam().address));
    // The rule is asked directly, with nothing loaded, so the addresses here need not exist.
    EXPECT_EQ(WebPilot::allowsAddress(address, false), GetParam().withoutConsent);
    EXPECT_EQ(WebPilot::allowsAddress(address, true), GetParam().withConsent);
}

INSTANTIATE_TEST_SUITE_P(
    WebPilot, AddressReach,
    testing::Values(ReachCase{"Localhost", "http://localhost:8000/index.html", true, true},
                    ReachCase{"LocalhostInCapitals", "HTTP://LOCALHOST:8000/", true, true},
                    ReachCase{"LoopbackRange", "http://127.0.0.5/", true, true},
                    ReachCase{"LoopbackV6", "http://[::1]:8080/", true, true},
                    ReachCase{"AnyAddress", "http://0.0.0.0:3000/", true, true},
                    ReachCase{"SecureLocal", "https://127.0.0.1/", true, true},
                    ReachCase{"Remote", "https://example.com/", false, true},
                    ReachCase{"LocalhostSubdomain", "http://app.localhost/", false, true},
                    ReachCase{"LocalhostAsUser", "http://localhost@example.com/", false, true},
                    ReachCase{"File", "file:///etc/passwd", false, false},
                    ReachCase{"Script", "javascript:alert(1)", false, false},
                    ReachCase{"Data", "data:text/html,x", false, false},
                    ReachCase{"SourceView", "view-source:http://localhost/", false, false},
                    ReachCase{"Blank", "about:blank", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuoteCase {
    const char* name;
    QString text;
    // The expected JavaScript source, surrounding quotes included.
    QString literal;
};

class JsQuote : public testing::TestWithParam<QuoteCase> {};

TEST_P(JsQuote, MakesAStringLiteral) {
    EXPECT_EQ(WebPilot::jsQuote(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    WebPilot, JsQuote,
    testing::Values(QuoteCase{"Plain", "Valider", "\"Valider\""},
                    QuoteCase{"Quotes", "a\"b'c", "\"a\\\"b'c\""},
                    QuoteCase{"Backslash", "a\\b", "\"a\\\\b\""},
                    QuoteCase{"LineEnds", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
                    QuoteCase{"LineSeparators", QString::fromUtf16(u"a\u2028b\u2029"),
                              "\"a\\u2028b\\u2029\""},
                    QuoteCase{"Control", QString::fromUtf16(u"a\u0001"), "\"a\\u0001\""},
                    QuoteCase{"Accents", "Léa", "\"Léa\""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
