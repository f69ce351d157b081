/*
 * Checks WebCheck::run and the parts around it. The WebCheckTest fixture writes a small site to a
 * temporary folder, serves it with the shared PreviewServer and compares the resulting Report;
 * files must be written with page before check loads them. The WebCheckLoad tests need no folder
 * and cover addresses that fail, stall or are refused. The last tests call the colour measure, the
 * issue collector, the report encoding and the message framing directly, without a browser page.
 */
#include "backends/web/WebCheck.h"

#include "backends/web/WebWorkerProtocol.h"
#include "fixtures/StandinServer.h"
#include "platform/PreviewServer.h"
#include "platform/WorkerProcess.h"
#include "support/LoopbackPorts.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/WebEngineReady.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// Pages written into a folder served by the preview server, as the check tool serves them.
class WebCheckTest : public testing::Test {
protected:
    // A temporary folder can fail to be created. A fatal failure in SetUp keeps the test body from
    // running without one.
    void SetUp() override { ASSERT_TRUE(site.isValid()); }
    // The preview server outlives each test, and every test of this fixture serves its own folder
    // under the same name, "site". Stopping it here keeps one test's folder from being served to
    // the next, and happens before the fixture's folder is deleted.
    void TearDown() override { PreviewServer::shared().stopAll(); }

    void page(const QString& path, const QByteArray& content) {
        writeFile(site.filePath(path), content);
    }
    // Used both to load a page and to build the expected messages. That relies on the server
    // giving the same base address when asked again for the same name and folder.
    QUrl address(const QString& path) {
        const std::optional<QUrl> base =
            QCoro::waitFor(PreviewServer::shared().baseURL(QStringLiteral("site"), site.path()));
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded and an empty address is returned.
        EXPECT_TRUE(base.has_value());
        return base ? base->resolved(QUrl(path)) : QUrl();
    }
    // Both times are in seconds: settle is the pause between the end of the load and the first
    // measure, timeout the limit for the load.
    WebCheck::Report check(const QString& path, double settle = 0.5, double timeout = 20) {
        return QCoro::waitFor(WebCheck::run(address(path), settle, timeout));
    }

    QTemporaryDir site;
};

// Carries a title and a viewport so that neither shows up as a quality note. It ends before the
// body, which each test appends.
const QByteArray cleanHead = "<!doctype html><html><head><meta charset=utf-8><title>Propre</title>"
                             "<meta name=\"viewport\" content=\"width=device-width\"></head>";

TEST_F(WebCheckTest, ScriptErrorNamesItsFileAndLine) {
    QByteArray script;
    for (int line = 1; line < 12; ++line)
        script += "// ligne " + QByteArray::number(line) + "\n";
    script += "const total = contenur.length;\n";
    page("app.js", script);
    page("index.html",
         cleanHead + "<body><p>Texte</p><script src=\"app.js\"></script></body></html>");
    const WebCheck::Report report = check("index.html");
    ASSERT_EQ(report.issues.size(), 1) << report.issues.join('\n').toStdString();
    EXPECT_EQ(report.issues[0], "Erreur JavaScript : Uncaught ReferenceError: contenur is not "
                                "defined (" +
                                    address("app.js").toString() + ":12)");
    EXPECT_FALSE(report.isClean());
    EXPECT_EQ(report.title, "Propre");
    EXPECT_FALSE(report.timedOut);
}

TEST_F(WebCheckTest, RepeatedErrorIsOneIssue) {
    // The loop logs the same text ten times. Comparing the whole list shows both that the copies
    // become one entry and that nothing else was reported.
    page("index.html", cleanHead + "<body><script>for (let i = 0; i < 10; ++i) "
                                   "console.error('meme erreur');</script></body></html>");
    const WebCheck::Report report = check("index.html");
    EXPECT_EQ(report.issues, QStringList{"console.error : meme erreur"});
}

TEST_F(WebCheckTest, MissingImageIsAMissingResource) {
    page("index.html", cleanHead + "<body><img src=\"absente.png\"></body></html>");
    const WebCheck::Report report = check("index.html");
    // The issue names the full resolved address, not the relative one written in the src
    // attribute.
    EXPECT_EQ(report.issues, QStringList{"Ressource introuvable ou illisible : " +
                                         address("absente.png").toString()});
}

TEST_F(WebCheckTest, RejectedPromiseIsReported) {
    page("index.html", cleanHead + "<body><script>Promise.reject(new Error('refus'));</script>"
                                   "</body></html>");
    // The expected text is the message of the Error alone, without the "Error:" prefix JavaScript
    // adds when it turns one into a string.
    EXPECT_EQ(check("index.html").issues, QStringList{"Promesse rejetee : refus"});
}

TEST_F(WebCheckTest, CleanPageStaysCleanWithQualityNotes) {
    // No element has the class card, so .card is expected as an orphan. "ul li" matches nothing
    // either but is not expected: it shares its rule with #main, which does match.
    page("style.css", "body { font-family: sans-serif; }\n.card { color: red; }\n"
                      "#main, ul li { margin: 0; }\n");
    page("index.html", "<!doctype html><html><head><link rel=stylesheet href=style.css></head>"
                       "<body><div id=main><p>Bonjour tout le monde</p></div></body></html>");
    const WebCheck::Report report = check("index.html");
    // Quality notes and orphan selectors do not count against a clean report; the expectations
    // below find several of them on this same page.
    EXPECT_TRUE(report.isClean()) << report.issues.join('\n').toStdString();
    EXPECT_EQ(report.orphanSelectors, QStringList{".card"});
    EXPECT_TRUE(report.quality.contains(
        "viewport|Aucune balise <meta name=\"viewport\"> : la page sera illisible sur mobile."));
    EXPECT_TRUE(report.quality.contains("title|La page n'a pas de <title>."));
    EXPECT_TRUE(report.quality.contains(
        "media|Aucune media query : la mise en page ne s'adapte a aucune taille d'ecran."));
    EXPECT_FALSE(report.scrolls);
    ASSERT_TRUE(report.screenshotPNG.has_value());
    // The picture has the size of the view, 1280 by 800, whatever the height of the content.
    EXPECT_EQ(QImage::fromData(*report.screenshotPNG).size(), QSize(1280, 800));
    EXPECT_FALSE(report.dominantShare.has_value()); // no canvas, no measure
}

TEST_F(WebCheckTest, QualityFindingsOfAPoorPage) {
    // One page gathers the findings: a block wider than a phone screen, pale text, three small
    // paragraphs, a link in the browser's blue and no font choice.
    page("index.html",
         cleanHead +
             "<body style=\"margin:0\"><div style=\"width:2000px\">large</div>"
             "<p style=\"color:#bbbbbb\">Texte pale sur blanc</p>"
             "<p style=\"font-size:10px\">petit un</p><p style=\"font-size:10px\">petit deux</p>"
             "<p style=\"font-size:10px\">petit trois</p>"
             "<a href=\"#x\" style=\"color:#0000ee\">un lien bleu</a></body></html>");
    const WebCheck::Report report = check("index.html");
    // The three paragraphs at 10 px are counted into a single note, being under the 12.5 px limit.
    EXPECT_TRUE(report.quality.contains(
        "taille|3 elements de texte sous 12.5 px : illisible. Corps de texte a 16 px minimum."));
    // #bbbbbb has a relative luminance of about 0.497, so against white the contrast is 1.05 /
    // 0.547, or about 1.9.
    EXPECT_TRUE(report.quality.contains(
        "contraste|Contraste insuffisant (1.9:1, minimum 4.5:1) sur « Texte pale sur blanc » : "
        "ce texte est difficile a lire."))
        << report.quality.join('\n').toStdString();
    EXPECT_TRUE(report.quality.contains(
        "liens|1 lien(s) laisses au style bleu souligne par defaut du navigateur."));
    // Matches by the start of the text because the rest, after the bracket, is not fixed here. A
    // size of 1 also shows that the note is given once for the page.
    EXPECT_EQ(
        report.quality.filter("font|La police par defaut du navigateur est utilisee (").size(), 1)
        << report.quality.join('\n').toStdString();
    // Calling last() on an empty list is not allowed, so the list must be known to hold something
    // first.
    ASSERT_FALSE(report.quality.isEmpty());
    // The overflow on a narrow screen is expected at the end of the list, after the findings of
    // the page at its normal size. The 2000 px block is what overflows 375 px.
    EXPECT_TRUE(report.quality.last().startsWith(
        "responsive|La page deborde horizontalement sur un ecran de 375 px (mobile)"));
}

TEST_F(WebCheckTest, BlackCanvasIsReportedAfterTwoRechecks) {
    // The canvas covers the whole view and nothing is ever drawn on it, so its black background is
    // all a measure can see.
    page("index.html", cleanHead +
                           "<body style=\"margin:0\"><canvas id=c "
                           "style=\"display:block;width:100vw;height:100vh;background:#000\">"
                           "</canvas></body></html>");
    const WebCheck::Report report = check("index.html", 0.2);
    ASSERT_TRUE(report.dominantShare.has_value());
    EXPECT_DOUBLE_EQ(*report.dominantShare, 1.0);
    // The rechecks must not add issues of their own: however often the picture is measured, one
    // message comes out.
    ASSERT_EQ(report.issues.size(), 1);
    EXPECT_THAT(report.issues[0].toStdString(),
                HasSubstr("La page contient un <canvas> mais l'image rendue est uniforme "
                          "(100 % d'une seule couleur)"));
    EXPECT_EQ(report.canvasCount, 1);
}

TEST_F(WebCheckTest, UniformCanvasIsReportedWithItsFirstMeasure) {
    // A small square appears after a second: between the first measure (0.2 s after the load)
    // and the first recheck (2.5 s later), wide margins on a loaded machine. The page stays
    // uniform; the text gives the first measure, the report the last.
    page("index.html", cleanHead +
                           "<body style=\"margin:0\"><canvas id=c "
                           "style=\"display:block;width:100vw;height:100vh;background:#000\">"
                           "</canvas><script>setTimeout(() => {"
                           " const c = document.getElementById('c'); const g = c.getContext('2d');"
                           " g.fillStyle = '#fff';"
                           " g.fillRect(0, 0, c.width * 0.08, c.height * 0.08); }, 1200);"
                           "</script></body></html>");
    const WebCheck::Report report = check("index.html", 0.2);
    ASSERT_TRUE(report.dominantShare.has_value());
    // The square covers 8 % of the width and 8 % of the height, 0.08 * 0.08 = 0.0064 of the view.
    // Black therefore keeps about 0.9936, which falls between the two bounds and differs from the
    // first measure of 1.
    EXPECT_LT(*report.dominantShare, 0.999);
    EXPECT_GT(*report.dominantShare, 0.985);
    ASSERT_EQ(report.issues.size(), 1);
    // A text built from the last measure, about 0.9936, would read 99 %; the 100 % can come only
    // from the first one.
    EXPECT_THAT(report.issues[0].toStdString(), HasSubstr("uniforme (100 % d'une seule couleur)"));
}

TEST_F(WebCheckTest, DrawnCanvasIsNotReported) {
    // Draws 32 stripes of 40 px. The hue x % 360 repeats after nine stripes, so the commonest
    // colour fills 4 of the 32, an eighth of the picture and far under the 0.985 bound.
    page("index.html",
         cleanHead + "<body style=\"margin:0\"><canvas id=c width=1280 height=800></canvas><script>"
                     "const g = document.getElementById('c').getContext('2d');"
                     "for (let x = 0; x < 1280; x += 40) { g.fillStyle = `hsl(${x % 360},80%,50%)`;"
                     " g.fillRect(x, 0, 40, 800); }</script></body></html>");
    const WebCheck::Report report = check("index.html", 0.2);
    EXPECT_TRUE(report.isClean()) << report.issues.join('\n').toStdString();
    ASSERT_TRUE(report.dominantShare.has_value());
    EXPECT_LT(*report.dominantShare, 0.985);
}

TEST_F(WebCheckTest, ScrollingPage) {
    // 3000 px is well over the 800 px height of the view, so the page must scroll.
    page("index.html", cleanHead + "<body><div style=\"height:3000px\">haut</div></body></html>");
    EXPECT_TRUE(check("index.html").scrolls);
}

TEST(WebCheckLoad, UnreachablePage) {
    // A zero port is treated as a failure to find one, before it can end up in the address.
    const quint16 port = LoopbackPorts::unused();
    ASSERT_NE(port, 0);
    const WebCheck::Report report = QCoro::waitFor(
        WebCheck::run(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 0.2, 20));
    ASSERT_FALSE(report.issues.isEmpty());
    // A server that cannot be reached gives "Page inaccessible", while one that answers with an
    // error status gives "Chargement echoue", as ErrorStatusIsAFailedLoad expects.
    EXPECT_TRUE(report.issues[0].startsWith("Page inaccessible : "))
        << report.issues[0].toStdString();
    // A refused connection ends the load at once, so it must not be confused with a deadline that
    // ran out.
    EXPECT_FALSE(report.timedOut);
    EXPECT_TRUE(report.title.isEmpty());
}

TEST(WebCheckLoad, PageThatNeverFinishesTimesOut) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/lente", StandinResponse::silence());
    const WebCheck::Report report =
        QCoro::waitFor(WebCheck::run(server.baseUrl().resolved(QUrl("lente")), 0.2, 3.9));
    EXPECT_TRUE(report.timedOut);
    ASSERT_FALSE(report.issues.isEmpty());
    // The 3.9 s limit is shown as 3s: the seconds are cut down to a whole number, where rounding
    // would give 4. The message is sought at the end because other issues may come before it.
    EXPECT_EQ(report.issues.last(), "La page n'a pas fini de charger en 3s.");
}

TEST(WebCheckLoad, ErrorStatusIsAFailedLoad) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    // No route is registered for this path, so the server has only an error status to give.
    const WebCheck::Report report =
        QCoro::waitFor(WebCheck::run(server.baseUrl().resolved(QUrl("absente")), 0.2, 20));
    ASSERT_EQ(report.issues.size(), 1) << report.issues.join('\n').toStdString();
    EXPECT_TRUE(report.issues[0].startsWith("Chargement echoue : "));
}

struct RefusedAddressCase {
    const char* name;
    QString address;

    // GoogleTest finds this function through the type of its argument and prints the case by its
    // name instead of dumping its bytes.
    friend void PrintTo(const RefusedAddressCase& c, std::ostream* os) { *os << c.name; }
};

class WebCheckRefusedAddress : public testing::TestWithParam<RefusedAddressCase> {};

TEST_P(WebCheckRefusedAddress, IsNeverLoaded) {
    // No settling pause and a short limit are enough, since a refused address leaves nothing to
    // wait for.
    const WebCheck::Report report = QCoro::waitFor(WebCheck::run(QUrl(GetParam().address), 0, 5));
    ASSERT_EQ(report.issues.size(), 1);
    EXPECT_TRUE(report.issues[0].startsWith("Page inaccessible : "));
    // The data address carries a title and the javascript one sets it, so an empty title shows
    // that neither took effect.
    EXPECT_TRUE(report.title.isEmpty());
    EXPECT_EQ(report.canvasCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WebCheckRefusedAddress,
    testing::Values(RefusedAddressCase{"File", "file:///etc/passwd"},
                    RefusedAddressCase{"Data", "data:text/html,<title>x</title>"},
                    RefusedAddressCase{"Javascript", "javascript:document.title='x'"}),
    [](const testing::TestParamInfo<RefusedAddressCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, which is why the
        // cases are named by plain words.
        return std::string(info.param.name);
    });

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    // The buffer writes straight into png, so the array holds the encoded picture once save has
    // returned.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(DominantColourShare, Measures) {
    // Columns 0 to 49 stay black and 50 to 99 turn white, so each colour has exactly half of the
    // picture.
    QImage half(100, 100, QImage::Format_RGB32);
    half.fill(Qt::black);
    for (int x = 50; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            half.setPixelColor(x, y, Qt::white);
    QImage black(100, 100, QImage::Format_RGB32);
    black.fill(Qt::black);
    // Solid black like the picture above, but only 48 px wide. The missing result expected below
    // therefore comes from its size, not from its colours.
    QImage small(48, 200, QImage::Format_RGB32);
    small.fill(Qt::black);
    // A missing measure becomes -1, a share no picture can have, so it fails the comparison
    // instead of being read from an empty optional.
    EXPECT_DOUBLE_EQ(WebCheck::dominantColourShare(pngOf(black)).value_or(-1), 1.0);
    EXPECT_NEAR(WebCheck::dominantColourShare(pngOf(half)).value_or(-1), 0.5, 0.03);
    EXPECT_FALSE(WebCheck::dominantColourShare(pngOf(small)).has_value());
    EXPECT_FALSE(WebCheck::dominantColourShare(std::nullopt).has_value());
    EXPECT_FALSE(WebCheck::dominantColourShare(QByteArray("not a picture")).has_value());
}

TEST(Collector, TrimsAndKeepsTheFirstOfEachText) {
    WebCheck::Collector collector;
    collector.add("  a \n");
    collector.add("b");
    collector.add("a");
    collector.add(" \t ");
    // issues keeps every text that is not blank, trimmed and in order of arrival, so the second
    // "a" is still there. uniqueIssues then drops repeats and keeps the place of the first.
    EXPECT_EQ(collector.issues, (QStringList{"a", "b", "a"}));
    EXPECT_EQ(collector.uniqueIssues(), (QStringList{"a", "b"}));
}

// A headless run gets its report from the web worker: every field crosses, and a field the
// check left unset stays unset rather than becoming a zero.
TEST(WebWorkerProtocolTest, ReportCrossesUnchanged) {
    // Each field gets a value other than its default, so one lost on the way shows up in the
    // comparisons below.
    WebCheck::Report full;
    full.issues = {"Erreur JavaScript : panne", "Ressource introuvable : a.png"};
    full.title = "Titre é";
    full.canvasCount = 2;
    full.timedOut = true;
    // A measured share of zero must arrive as a set value, distinct from the unset one of the
    // default report.
    full.dominantShare = 0.0;
    // The length is given because the bytes contain a zero: 1 + 3 + 1 + 4 = 9. Without it the
    // array would stop after PNG.
    full.screenshotPNG = QByteArray("\x89PNG\0rest", 9);
    full.orphanSelectors = {".absent"};
    full.scrolls = true;
    full.quality = {"viewport|Aucune balise"};

    // The second report is left at its defaults, which covers the optional fields that hold
    // nothing.
    for (const WebCheck::Report& sent : {full, WebCheck::Report{}}) {
        const QVariantMap message{{"kind", WebWorkerProtocol::checked},
                                  {"id", quint64(7)},
                                  {"report", WebWorkerProtocol::fromReport(sent)}};
        const QVariantMap got = WebWorkerProtocol::decode(WebWorkerProtocol::encode(message));
        // Checked first and fatally: if the message did not survive decoding, comparing the
        // report's fields would only add noise.
        ASSERT_EQ(got.value("id").toULongLong(), 7u);
        const WebCheck::Report report = WebWorkerProtocol::toReport(got.value("report").toMap());
        EXPECT_EQ(report.issues, sent.issues);
        EXPECT_EQ(report.title, sent.title);
        EXPECT_EQ(report.canvasCount, sent.canvasCount);
        EXPECT_EQ(report.timedOut, sent.timedOut);
        EXPECT_EQ(report.dominantShare, sent.dominantShare);
        EXPECT_EQ(report.screenshotPNG, sent.screenshotPNG);
        EXPECT_EQ(report.orphanSelectors, sent.orphanSelectors);
        EXPECT_EQ(report.scrolls, sent.scrolls);
        EXPECT_EQ(report.quality, sent.quality);
    }
    // Bytes that are no encoded message decode to an empty map, which a caller can test for.
    EXPECT_TRUE(WebWorkerProtocol::decode("not a message").isEmpty());
}

// Messages arrive in pieces of any size: only whole ones are taken, the rest waits.
TEST(WebWorkerProtocolTest, MessagesAreTakenWholeWhateverTheCuts) {
    // The empty message in the middle must be delivered as a message and not skipped. The last is
    // longer than 65,535 bytes, more than a 16-bit length could state.
    const QByteArray stream = WorkerProcess::frame("premier") + WorkerProcess::frame("") +
                              WorkerProcess::frame(QByteArray(70'000, 'x'));
    // One byte at a time cuts at every possible place, including inside whatever marks the length.
    // The larger steps bring a message's end and the next one's start in the same piece.
    for (const qsizetype cut : {qsizetype(1), qsizetype(3), qsizetype(11), qsizetype(4096)}) {
        QByteArray buffer;
        QList<QByteArray> taken;
        for (qsizetype at = 0; at < stream.size(); at += cut) {
            buffer += stream.mid(at, cut);
            // Takes the complete messages out of buffer and leaves the unfinished rest there for
            // the next piece to extend.
            taken += WorkerProcess::takeMessages(buffer);
        }
        EXPECT_EQ(taken, (QList<QByteArray>{"premier", "", QByteArray(70'000, 'x')})) << cut;
        // Once the whole stream has been fed, nothing may be left over.
        EXPECT_TRUE(buffer.isEmpty()) << cut;
    }
}

} // namespace
