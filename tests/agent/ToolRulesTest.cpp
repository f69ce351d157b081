/*
 * Checks the text and number rules that surround tool calls, by comparing returned values with
 * exact expected ones. Two tables cover the time limit of a command and the source line quoted
 * under a page error; single tests cover plan steps, restore points, shell quoting and Blender
 * output. File contents reach the excerpt rule through a callback, so those tests need no file on
 * disk. Expected strings include spacing and line breaks, so a change in layout fails them too.
 */
#include "agent/ToolRules.h"

#include "support/QtPrinters.h"

#include <QHash>
#include <QTimeZone>
#include <gtest/gtest.h>

struct MinutesCase {
    const char* name;
    const char* command;
    // With nullopt the command decides: 2 minutes, or 10 when it is recognised as heavy. A given
    // number wins over the command and is held between 1 and 15, so 30 gives 15, -4 gives 1, and
    // "demucs x" with 0 gives 1 rather than 10.
    std::optional<qint64> minutes;
    int expected;
};

void PrintTo(const MinutesCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolRulesMinutes : public testing::TestWithParam<MinutesCase> {};

TEST_P(ToolRulesMinutes, ExecuteTimeLimit) {
    EXPECT_EQ(ToolRules::executeMinutes(GetParam().minutes, QString::fromUtf8(GetParam().command)),
              GetParam().expected);
}

// The names end up in the test names, so they must be unique and made of letters, digits or
// underscores. The commands show that a build is found after "cd app &&" and that matching heeds
// case: "Whisper" stays at 2.
INSTANTIATE_TEST_SUITE_P(
    ToolRules, ToolRulesMinutes,
    testing::Values(MinutesCase{"PlainCommand", "ls -la", std::nullopt, 2},
                    MinutesCase{"DevServerIsNotHeavy", "npm run dev", std::nullopt, 2},
                    MinutesCase{"BuildIsHeavy", "cd app && npm run build", std::nullopt, 10},
                    MinutesCase{"Demucs", "python3 -m demucs chanson.mp3", std::nullopt, 10},
                    MinutesCase{"CapitalWhisperIsNot", "Whisper audio.wav", std::nullopt, 2},
                    MinutesCase{"Encoder", "ffmpeg -i a.mp4 -c:v libx264 b.mp4", std::nullopt, 10},
                    MinutesCase{"SwiftBuild", "swift build -c release", std::nullopt, 10},
                    MinutesCase{"AskedMinutes", "ls", 5, 5},
                    MinutesCase{"AskedTooMany", "ls", 30, 15},
                    MinutesCase{"AskedZero", "demucs x", 0, 1},
                    MinutesCase{"AskedNegative", "ls", -4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolRules, PlanStepsDropBlankOnesAndKeepTheRestAsWritten) {
    // A lone tab and an empty string are dropped, but a lone newline counts as a step, and the
    // kept steps keep their outer spaces.
    EXPECT_EQ(ToolRules::planSteps(QStringList{"\t", "", "  Ecrire la page  ", "\n", "Verifier"}),
              (QStringList{"  Ecrire la page  ", "\n", "Verifier"}));
    EXPECT_TRUE(ToolRules::planSteps(std::nullopt).isEmpty());
}

struct ExcerptCase {
    const char* name;
    QString error;
    QString page;
    // Equal to the error itself when no source line can be quoted.
    QString expected;
};

void PrintTo(const ExcerptCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolRulesExcerpt : public testing::TestWithParam<ExcerptCase> {};

TEST_P(ToolRulesExcerpt, QuotesTheSourceLine) {
    const QHash<QString, QString> files{
        {QStringLiteral("site/main.js"),
         QStringLiteral("const a = 1;\n\n  conteneur.add(x);\nfin")},
        {QStringLiteral("app.js"), QStringLiteral("un\ndeux")},
    };
    // Returns nullopt for an unknown path, which keeps a missing file distinct from an empty one.
    const ToolRules::FilePeek peek = [&](const QString& path) -> std::optional<QString> {
        if (!files.contains(path)) return std::nullopt;
        return files.value(path);
    };
    EXPECT_EQ(ToolRules::pageErrorExcerpt(GetParam().error, GetParam().page, peek),
              GetParam().expected);
}

// The file is looked up by its last name beside the page: /site/js/main.js with page
// site/index.html reads site/main.js, and app.js with index.html reads app.js. Line numbers start
// at 1, so 0 and 9 in a four-line file leave the error unchanged, as do a column after the line
// and a name with no slash before it.
INSTANTIATE_TEST_SUITE_P(
    ToolRules, ToolRulesExcerpt,
    testing::Values(
        ExcerptCase{"LocationAtTheEnd",
                    "ReferenceError: x at http://localhost:8000/site/js/main.js:3",
                    "site/index.html",
                    "ReferenceError: x at http://localhost:8000/site/js/main.js:3\n"
                    "    ligne 3 de site/main.js :   conteneur.add(x);"},
        ExcerptCase{"LocationInParentheses",
                    "TypeError: y (http://localhost:8000/site/main.js:1) plus loin",
                    "site/index.html",
                    "TypeError: y (http://localhost:8000/site/main.js:1) plus loin\n"
                    "    ligne 1 de site/main.js : const a = 1;"},
        ExcerptCase{"PageAtTheRoot", "Erreur a http://localhost/app.js:2)", "index.html",
                    "Erreur a http://localhost/app.js:2)\n    ligne 2 de app.js : deux"},
        ExcerptCase{"EmptySourceLine", "E http://h/main.js:2", "site/index.html",
                    "E http://h/main.js:2\n    ligne 2 de site/main.js : (ligne vide)"},
        ExcerptCase{"NoSlashBeforeTheName", "E main.js:3", "site/index.html", "E main.js:3"},
        ExcerptCase{"ColumnAfterTheLine", "E http://h/main.js:3:14", "site/index.html",
                    "E http://h/main.js:3:14"},
        ExcerptCase{"LineBeyondTheEnd", "E http://h/main.js:9", "site/index.html",
                    "E http://h/main.js:9"},
        ExcerptCase{"LineZero", "E http://h/main.js:0", "site/index.html", "E http://h/main.js:0"},
        ExcerptCase{"FileNotInTheWorkspace", "E http://h/autre.js:1", "site/index.html",
                    "E http://h/autre.js:1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolRules, ExcerptCarriesTheTypoHint) {
    // Ignores the path, so every lookup finds the same one-line source.
    const ToolRules::FilePeek peek = [](const QString&) {
        return std::optional<QString>(QStringLiteral("let conteneur;"));
    };
    // The hint receives the error and the source. A returned text becomes a further indented line;
    // nullopt adds nothing, as the second call checks.
    const ToolRules::TypoHint hint = [](const QString& error, const QString& source) {
        EXPECT_EQ(source, QStringLiteral("let conteneur;"));
        return error.contains(QStringLiteral("contenur"))
                   ? std::optional<QString>(QStringLiteral("indice"))
                   : std::nullopt;
    };
    EXPECT_EQ(ToolRules::pageErrorExcerpt(QStringLiteral("contenur at http://h/a.js:1"),
                                          QStringLiteral("index.html"), peek, hint),
              QStringLiteral(
                  "contenur at http://h/a.js:1\n    ligne 1 de a.js : let conteneur;\n    indice"));
    EXPECT_EQ(ToolRules::pageErrorExcerpt(QStringLiteral("autre at http://h/a.js:1"),
                                          QStringLiteral("index.html"), peek, hint),
              QStringLiteral("autre at http://h/a.js:1\n    ligne 1 de a.js : let conteneur;"));
}

TEST(ToolRules, RestorePointLine) {
    // Day 7 and month 3 differ, so 07/03 proves that the day comes first, and 8:04 proves the zero
    // padding.
    const QDateTime date(QDate(2026, 3, 7), QTime(8, 4));
    EXPECT_EQ(ToolRules::restorePointLine(Checkpoint{QStringLiteral("0123456789abcdef"),
                                                     QStringLiteral("avant : site"), date}),
              QStringLiteral("0123456  07/03 08:04  avant : site"));
    // The identifier is cut to seven characters; a shorter one is printed as it is, without
    // padding.
    EXPECT_EQ(
        ToolRules::restorePointLine(Checkpoint{QStringLiteral("abc"), QStringLiteral("x"), date}),
        QStringLiteral("abc  07/03 08:04  x"));
}

TEST(ToolRules, ShellSingleQuoteEscape) {
    // A quote becomes four characters: close the quoting, an escaped quote, open it again. The
    // outer quotes are not added, so the result is only meaningful between single quotes written
    // by the caller.
    EXPECT_EQ(ToolRules::shellSingleQuoteEscape(QStringLiteral("l'ete")),
              QStringLiteral("l'\\''ete"));
    // Double quotes and $ are already literal inside single quotes, so they pass unchanged.
    EXPECT_EQ(ToolRules::shellSingleQuoteEscape(QStringLiteral("a \"b\" $c")),
              QStringLiteral("a \"b\" $c"));
}

TEST(ToolRules, RenderedImagesAndBlenderLog) {
    // The match heeds case and is not tied to the end of the name: CAPTURE.PNG is left out and
    // a.png.bak is kept. The .jpeg spelling is left out as well.
    EXPECT_EQ(ToolRules::renderedImages(
                  {"rendu.png", "scene.glb", "photo.jpeg", "CAPTURE.PNG", "vue.jpg", "a.png.bak"}),
              (QStringList{"rendu.png", "vue.jpg", "a.png.bak"}));
    // Progress and INFO lines go, the others keep their order. The lowercase "info: fra:" stays,
    // which shows that the filter heeds case.
    EXPECT_EQ(ToolRules::blenderLogFilter({"Fra:1 Mem:12M | Rendu", "12:00 | INFO: Chargement",
                                           "Saved: '/tmp/rendu.png'", "Erreur : x", "info: fra:"}),
              (QStringList{"Saved: '/tmp/rendu.png'", "Erreur : x", "info: fra:"}));
}
