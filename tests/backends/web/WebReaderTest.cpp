/*
 * Checks `WebReader` at two levels. The functions that turn page text into readable text, search
 * results or decoded strings are called directly with literal input, with no server. The `fetch`
 * and `search` coroutines run against a `StandinServer` on the loopback address: a fixture starts
 * it, a test sets its routes before asking for a page, and the result's `ok` flag and exact text
 * are compared. A failure also carries its message in `text`, so messages are checked the same way
 * as content. Tasks that might not end go through `finishedWithin`; the others block in
 * `QCoro::waitFor`.
 */
#include "backends/web/WebReader.h"

#include "fixtures/StandinServer.h"
#include "support/LoopbackPorts.h"
#include "support/ProcessMemory.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The task's result when it ends within `limit`, else nothing: a fetch that would never end
// shows as a failure.
std::optional<WebReader::Result> finishedWithin(QCoro::Task<WebReader::Result> task,
                                                std::chrono::milliseconds limit) {
    // Ties the callback to this call: once `context` is destroyed on return, a task that ends late
    // no longer calls the lambda, which holds a reference to the local `result`.
    QObject context;
    std::optional<WebReader::Result> result;
    QCoro::connect(std::move(task), &context,
                   [&result](WebReader::Result value) { result = std::move(value); });
    // The outcome of the wait is not looked at, because an empty `result` already tells the caller
    // that the limit passed first.
    TestWait::until([&] { return result.has_value(); }, limit);
    return result;
}

// The most memory this process has held so far, in megabytes.
struct FlattenCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QString html;
    QString text;

    // GoogleTest finds this friend through its argument's type and prints the short name in place
    // of the whole structure.
    friend void PrintTo(const FlattenCase& c, std::ostream* os) { *os << c.name; }
};

class FlattenTest : public testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenTest, GivesReadableText) {
    EXPECT_EQ(WebReader::flatten(GetParam().html), GetParam().text);
}

// The entity cases pin the order of decoding. `&amp;lt;` ends as `&lt;`, so what `&amp;` yields is
// not read again for `&lt;`; `&amp;quot;` ends as a plain quote, so for quotes it is. Swapping the
// two steps would break one case or the other. For line breaks, `</P>` and `<BR>` give one in
// either letter case while an opening `<p>` gives none, hence "de" at the end. Five newlines
// shrink to two, and the blanks before them go. A script without its closing tag loses only the
// tag.
INSTANTIATE_TEST_SUITE_P(
    Pages, FlattenTest,
    testing::Values(
        FlattenCase{"StyleHeadingParagraphScriptPre",
                    "<style>h1{color:red}</style><h1>Titre</h1><p>Un &amp; deux</p>"
                    "<script>var x = 1;</script><pre>let a = 1 &lt; 2;</pre>",
                    "Titre\nUn & deux\nlet a = 1 < 2;"},
        FlattenCase{"AmpersandThenLtDecodedOnce", "&amp;lt;", "&lt;"},
        FlattenCase{"AmpersandThenQuotDecodedTwice", "&amp;quot;", "\""},
        FlattenCase{"EveryEntityOnceInARow", "&lt;&gt;&amp;&quot;&#39;&nbsp;&amp;#39;&amp;amp;",
                    "<>&\"' '&amp;"},
        FlattenCase{"CapitalBreakAndParagraphEnd", "a<BR/>b<BR>c</P>d<p>e", "a\nb\nc\nde"},
        FlattenCase{"UnclosedScriptKeepsItsText", "<script>alert(1)", "alert(1)"},
        FlattenCase{"BlankRunsCollapse", "a \t\n\n\n\n\nb", "a\n\nb"},
        FlattenCase{"NavAndSvgRemoved", "<nav>menu</nav><svg><g/></svg>texte", "texte"}),
    [](const testing::TestParamInfo<FlattenCase>& info) { return std::string(info.param.name); });

// Puts the class before the href, the order in which the parser accepts a result link. Both
// arguments are inserted without escaping, so a title may hold tags.
QString resultLink(const QString& href, const QString& title) {
    return QStringLiteral("<a rel=\"nofollow\" class=\"result__a\" href=\"") + href +
           QStringLiteral("\">") + title + QStringLiteral("</a>");
}

QString snippetLink(const QString& text) {
    return QStringLiteral("<a class=\"result__snippet\" href=\"x\">") + text +
           QStringLiteral("</a>");
}

TEST(ParseSearchResults, UnwrapsRedirectsAndStripsTags) {
    const QString page =
        resultLink("//search.example/l/?uddg=https%3A%2F%2Fdocs.example%2Fa%3Fb%3D1&rut=x",
                   "La <b>doc</b>") +
        snippetLink("Un <b>bon</b> resume");
    const QList<WebReader::SearchResult> results = WebReader::parseSearchResults(page, 8);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].title, "La doc");
    EXPECT_EQ(results[0].url, "https://docs.example/a?b=1");
    EXPECT_EQ(results[0].snippet, "Un bon resume");
}

// The limit counts the result links met, not those kept. With a limit of 1 the relative link uses
// up the only place and the list is empty; with 2 the absolute link is reached.
TEST(ParseSearchResults, SkipsRelativeLinksWithoutReplacingThem) {
    const QString page =
        resultLink("/relative/page", "Relatif") + resultLink("https://b.example/", "Absolu");
    EXPECT_TRUE(WebReader::parseSearchResults(page, 1).isEmpty());
    EXPECT_EQ(WebReader::parseSearchResults(page, 2).size(), 1);
}

TEST(ParseSearchResults, AnUnclosedTailKeepsTheResultsBeforeIt) {
    // None of the 2000 openings has a closing `>`, so the long tail adds no result, and it must
    // not cost the complete link in front of it.
    const QString page = resultLink("https://a.example/", "A") +
                         QStringLiteral("<a class=\"result__a\" ").repeated(2000);
    const QList<WebReader::SearchResult> results = WebReader::parseSearchResults(page, 8);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].url, "https://a.example/");

    // A result link whose element never ends, and links whose tag never closes.
    EXPECT_TRUE(WebReader::parseSearchResults(
                    "<a class=\"result__a\" href=\"https://b.example/\">B" +
                        QStringLiteral("<a <a class=\"result__a\" href=\"x\"").repeated(500),
                    8)
                    .isEmpty());
}

// The first link has its href before the class and the second lacks the class, so neither counts.
// The third does, with its class among others and another attribute before the href. Of the two
// snippets after it, the first is taken.
TEST(ParseSearchResults, ReadsOnlyResultLinksWithTheirHrefAfterTheClass) {
    const QString page =
        QStringLiteral("<a href=\"https://x.example/\" class=\"result__a\">Avant</a>"
                       "<a class=\"autre\" href=\"https://y.example/\">Autre</a>"
                       "<a id=\"r\" class=\"links result__a big\" data-x=\"1\" "
                       "href=\"https://z.example/\">Z <b>gras</b></a>") +
        snippetLink("Premier") + snippetLink("Second");
    const QList<WebReader::SearchResult> results = WebReader::parseSearchResults(page, 8);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].title, "Z gras");
    EXPECT_EQ(results[0].url, "https://z.example/");
    EXPECT_EQ(results[0].snippet, "Premier");
}

// Nine links against a limit of 8: the page's order is kept, so index 7 is `r7` and `r8` is left
// out. Each title goes from 130 characters to 120, and a result with no snippet after it keeps an
// empty one.
TEST(ParseSearchResults, KeepsAtMostTheLimitAndCutsTitles) {
    QString page;
    for (int i = 0; i < 9; ++i)
        page += resultLink(QStringLiteral("https://r%1.example/").arg(i), QString(130, u'é'));
    const QList<WebReader::SearchResult> results = WebReader::parseSearchResults(page, 8);
    ASSERT_EQ(results.size(), 8);
    EXPECT_EQ(results[7].url, "https://r7.example/");
    EXPECT_EQ(results[0].title.size(), 120);
    EXPECT_TRUE(results[0].snippet.isEmpty());
}

// An `application/` type is not binary by that prefix alone: JSON and XHTML count as text. An
// empty type, as when a server declares none, counts as text too.
TEST(WebReaderTypes, BinaryTypes) {
    EXPECT_TRUE(WebReader::isBinaryType("image/png"));
    EXPECT_TRUE(WebReader::isBinaryType("application/octet-stream"));
    EXPECT_TRUE(WebReader::isBinaryType("application/pdf"));
    EXPECT_FALSE(WebReader::isBinaryType("text/plain; charset=utf-8"));
    EXPECT_FALSE(WebReader::isBinaryType("application/json"));
    EXPECT_FALSE(WebReader::isBinaryType("application/xhtml+xml"));
    EXPECT_FALSE(WebReader::isBinaryType(""));
}

TEST(WebReaderDecode, FollowsTheDeclaredCharset) {
    // The byte `e9` is "é" in Latin-1. At the end of the input it is not valid UTF-8, since it
    // would open a three-byte sequence, so the check without a charset falls back to Latin-1.
    const QByteArray latin1 = "caf\xe9";
    EXPECT_EQ(WebReader::decodeBody(latin1, "text/html; charset=ISO-8859-1"), "café");
    // With an empty content type the charset comes from the page's own meta tag. The tag stays in
    // the output, as decoding does not strip markup.
    EXPECT_EQ(WebReader::decodeBody("<meta charset=\"iso-8859-1\">caf\xe9", ""),
              "<meta charset=\"iso-8859-1\">café");
    // Without a declaration: UTF-8 when it is valid, else Latin-1.
    EXPECT_EQ(WebReader::decodeBody("caf\xc3\xa9", "text/plain"), "café");
    EXPECT_EQ(WebReader::decodeBody(latin1, "text/plain"), "café");
    // A charset Qt cannot decode is read as Latin-1.
    EXPECT_EQ(WebReader::decodeBody(latin1, "text/plain; charset=x-unknown-set"), "café");
}

// Gives each test its own server, so routes and recorded requests do not carry over from one test
// to the next.
class WebReaderFetchTest : public testing::Test {
protected:
    // Must run before `address`, which needs the port in use. A fatal failure here keeps the test
    // body from running.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // `path` must start with a slash. It is inserted last, so a percent sign in it is not taken
    // for a placeholder.
    QString address(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path);
    }
    // Runs an event loop until the task ends and sets no time limit of its own, so the endless
    // pages below use `finishedWithin` instead.
    WebReader::Result fetch(const QString& path, int maxChars = 12000) {
        return QCoro::waitFor(WebReader::fetch(address(path), maxChars));
    }

    StandinServer server;
};

TEST_F(WebReaderFetchTest, HtmlPageIsFlattenedUnderItsSource) {
    server.route("GET", "/doc",
                 StandinResponse::text(200, "<html><h1>Titre</h1><p>Corps</p></html>",
                                       "text/html; charset=utf-8"));
    const WebReader::Result result = fetch("/doc");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "SOURCE : " + address("/doc") + "\n\nTitre\nCorps");
    // `value(0)` gives a default request when none was recorded, so a missing request shows as a
    // failed comparison and not as an access out of range.
    const StandinRequest request = server.requests("/doc").value(0);
    EXPECT_EQ(request.header("User-Agent"), "Korvu/2.0 (documentation reader)");
}

TEST_F(WebReaderFetchTest, PlainTextStaysAsItIs) {
    server.route("GET", "/t", StandinResponse::text(200, "a <b>tag</b>", "text/plain"));
    EXPECT_EQ(fetch("/t").text, "SOURCE : " + address("/t") + "\n\na <b>tag</b>");
}

TEST_F(WebReaderFetchTest, LatinOnePageIsDecoded) {
    server.route("GET", "/l",
                 StandinResponse::text(200, "caf\xe9", "text/plain; charset=iso-8859-1"));
    EXPECT_EQ(fetch("/l").text, "SOURCE : " + address("/l") + "\n\ncafé");
}

TEST_F(WebReaderFetchTest, BinaryIsAFailureNotAnEmptySuccess) {
    // The explicit length of 10 keeps the two zero bytes at the end; without it the array would
    // stop at the first one, after 8 bytes.
    server.route("GET", "/img",
                 StandinResponse::text(200, QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"));
    const WebReader::Result result = fetch("/img");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "Contenu non textuel (image/png) sur " + address("/img") + " : rien a lire.");
}

TEST_F(WebReaderFetchTest, StatusOtherThan200) {
    // No route is set for this path, and the server answers such a request with 404.
    const WebReader::Result result = fetch("/absent");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "HTTP 404 sur " + address("/absent"));
}

// Ten characters with a limit of 10 pass whole and without a note; eleven are cut to ten and get
// one. Each "é" takes two bytes in UTF-8, so the limit is not in bytes, and the SOURCE line is not
// counted.
TEST_F(WebReaderFetchTest, CutsAtTheLimitWithANote) {
    server.route("GET", "/exact", StandinResponse::text(200, QString(10, u'é').toUtf8()));
    server.route("GET", "/over", StandinResponse::text(200, QString(11, u'é').toUtf8()));
    EXPECT_EQ(fetch("/exact", 10).text,
              "SOURCE : " + address("/exact") + "\n\n" + QString(10, u'é'));
    EXPECT_EQ(fetch("/over", 10).text, "SOURCE : " + address("/over") + "\n\n" + QString(10, u'é') +
                                           "\n\n[... page tronquee a 10 caracteres ...]");
}

TEST_F(WebReaderFetchTest, CutNeverSplitsACharacter) {
    // "e" with a combining acute accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    // Three characters in five code units, with a limit of 2: both accented letters stay, four
    // code units in all, and only the "x" goes. Counting code units would have kept just the first
    // letter.
    server.route("GET", "/c", StandinResponse::text(200, (accented + accented + "x").toUtf8()));
    EXPECT_EQ(fetch("/c", 2).text, "SOURCE : " + address("/c") + "\n\n" + accented + accented +
                                       "\n\n[... page tronquee a 2 caracteres ...]");
}

// A page that never ends is read up to the size cap only, in little memory, and its text is
// given with a note that says it was cut.
TEST_F(WebReaderFetchTest, AnEndlessPageIsCutAtTheSizeCap) {
    // The two pieces reach different limits. Words fill the 12000 characters, so that note
    // appears. Blank lines collapse when the page is flattened, so the text stays short and only
    // the size cap cuts it, which gives the other note.
    struct {
        const char* path;
        QByteArray piece;
        QString note;
    } const cases[] = {
        {"/mots", QByteArray("<p>encore un mot</p>\n").repeated(3000),
         "\n\n[... page tronquee a 12000 caracteres ...]"},
        {"/blancs", QByteArray("  \n").repeated(20000), "\n\n[... page tronquee apres 8 Mo ...]"}};
    // The peak covers the whole process and never goes down, so only its growth from here on is
    // compared.
    const qint64 before = ProcessMemory::peakBytes();
    for (const auto& c : cases) {
        // The body starts empty: the heading is sent as the first piece and the endless one
        // repeats after it, which is why the text must begin with "Debut".
        StandinResponse endless = StandinResponse::text(200, "", "text/html; charset=utf-8");
        endless.pieces.append({"<html><h1>Debut</h1>"});
        // About 12 MB a second: the cap comes within a second.
        endless.endless = StandinResponse::Piece{c.piece, 5};
        server.route("GET", c.path, endless);
        const auto result = finishedWithin(WebReader::fetch(address(c.path), 12000), 30s);
        // Stops the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(result) << c.path;
        EXPECT_TRUE(result->ok) << result->text.toStdString();
        EXPECT_TRUE(result->text.startsWith("SOURCE : " + address(c.path) + "\n\nDebut"));
        EXPECT_TRUE(result->text.endsWith(c.note)) << result->text.right(80).toStdString();
    }
    // Skipped where the platform gives no measurement. The bound of 200 MB leaves room above the 8
    // MB cap for decoding and flattening copies.
    if (ProcessMemory::measured)
        EXPECT_LT((ProcessMemory::peakBytes() - before) / 1024 / 1024, 200);
}

// A page that trickles forever ends at the time limit like a page that never comes.
// Over 10 s: the limit is the reader's fixed 20 seconds.
TEST_F(WebReaderFetchTest, AnEndlessTrickleEndsAtTheTimeLimit) {
    StandinResponse endless = StandinResponse::text(200, "", "text/html");
    // Fourteen bytes every 100 ms make about 2800 bytes in 20 seconds, far below the size cap, so
    // only the time limit can end this page. Data keeps arriving, so a limit on silence alone
    // would not end it either.
    endless.endless = StandinResponse::Piece{"<p>encore</p>\n", 100};
    server.route("GET", "/goutte", endless);
    // The 60 seconds lie well above the reader's own limit, so an empty result means that limit
    // did not work. The part already received is not returned: the result is a failure.
    const auto result = finishedWithin(WebReader::fetch(address("/goutte"), 12000), 60s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->text, "Page injoignable : " + address("/goutte"));
}

TEST(WebReaderFetch, AddressWithoutSchemeGetsHttpsAndIsTrimmed) {
    const quint16 port = LoopbackPorts::unused();
    ASSERT_NE(port, 0);
    const QString bare = QStringLiteral("127.0.0.1:%1/page").arg(port);
    const WebReader::Result result = QCoro::waitFor(WebReader::fetch("  " + bare + "\t", 100));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Page injoignable : https://" + bare);
}

struct InvalidAddressCase {
    const char* name;
    QString address;

    friend void PrintTo(const InvalidAddressCase& c, std::ostream* os) { *os << c.name; }
};

class WebReaderInvalidAddress : public testing::TestWithParam<InvalidAddressCase> {};

// The message must repeat the address exactly as given, with no scheme added, unlike the bare
// address in the test above.
TEST_P(WebReaderInvalidAddress, IsRefusedAsPassed) {
    const WebReader::Result result = QCoro::waitFor(WebReader::fetch(GetParam().address, 100));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "URL invalide : " + GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Addresses, WebReaderInvalidAddress,
                         testing::Values(InvalidAddressCase{"HttpPrefixWithoutScheme",
                                                            "httpbin.example/get"},
                                         InvalidAddressCase{"FileScheme", "httpfile:///etc/passwd"},
                                         InvalidAddressCase{"NoHost", "http://"}),
                         [](const testing::TestParamInfo<InvalidAddressCase>& info) {
                             return std::string(info.param.name);
                         });

class WebReaderSearchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Points the search at the local server. It needs the port, so it comes after `listen`,
        // and it must be set before a test calls `search`.
        qputenv("KORVU_SEARCH_URL",
                QStringLiteral("http://127.0.0.1:%1/html/").arg(server.port()).toUtf8());
    }
    // The environment belongs to the whole process, so a value left here would send later searches
    // to a port whose server is gone.
    void TearDown() override { qunsetenv("KORVU_SEARCH_URL"); }

    StandinServer server;
};

// Numbering starts at 1, and the redirect link is shown as its target. The second result has no
// snippet, so its third line is left out rather than left blank. The closing hint on how to read a
// page is part of the text.
TEST_F(WebReaderSearchTest, NumberedResultsWithTheirSnippets) {
    const QString page =
        resultLink("//s.example/l/?uddg=https%3A%2F%2Fa.example%2F&rut=x", "Premier") +
        snippetLink("Resume un") + resultLink("https://b.example/", "Second");
    server.route("GET", "/html/", StandinResponse::text(200, page.toUtf8(), "text/html"));
    const WebReader::Result result = QCoro::waitFor(WebReader::search("demucs v4 & co", 8));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "RESULTATS POUR « demucs v4 & co » :\n\n"
                           "1. Premier\n   https://a.example/\n   Resume un\n\n"
                           "2. Second\n   https://b.example/\n\n"
                           "Pour lire une page : {\"tool\":\"web\",\"url\":\"...\"}");
    const StandinRequest request = server.requests("/html/").value(0);
    EXPECT_EQ(request.target, "/html/?q=demucs%20v4%20&%20co");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (Macintosh) Korvu/2.0");
}

// A page that loads but holds no result link is a failure with its own message, which asks for
// other words, distinct from the unreachable case below.
TEST_F(WebReaderSearchTest, NoResult) {
    server.route("GET", "/html/", StandinResponse::text(200, "<html>rien</html>", "text/html"));
    const WebReader::Result result = QCoro::waitFor(WebReader::search("zzz", 8));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Aucun resultat pour « zzz ». Reformule avec d'autres mots.");
}

// Unlike `fetch`, which names the HTTP status, a search gives a 503 the general unreachable
// message without the code.
TEST_F(WebReaderSearchTest, ServerErrorIsUnreachable) {
    server.route("GET", "/html/", StandinResponse::text(503, "busy"));
    const WebReader::Result result = QCoro::waitFor(WebReader::search("x", 8));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Recherche injoignable — reessaie, ou donne-moi une URL directe.");
}

} // namespace
