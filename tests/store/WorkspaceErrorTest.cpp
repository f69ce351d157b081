/*
 * Checks WorkspaceError from two sides: the exact French text that description() builds, and the
 * values an error carries in its fields. The text checks are table driven: each row pairs an error
 * built by one of the factory functions with its whole expected string, and a single parameterized
 * test compares the two. Long patterns and markers get their own rows, because description()
 * shortens what it quotes. The expected strings are written out here, so a change of wording,
 * accent or line break in a message has to be made in this table too.
 */
#include "store/WorkspaceError.h"

#include <gtest/gtest.h>

namespace {

struct DescriptionCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // ASCII letters, digits or underscores.
    const char* name;
    WorkspaceError error;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescriptionCase; without it a failing case would be shown as raw bytes.
void PrintTo(const DescriptionCase& c, std::ostream* os) {
    *os << c.name;
}

// The letter changes at 120, well past the cut: the first 80 characters are all 'a', so any 'b' in
// a message means too much was kept.
const QString long200 = QString(120, QLatin1Char('a')) + QString(80, QLatin1Char('b'));
// "e" followed by a combining acute accent is one character made of two code units.
const QString accentAt80 = QString(79, QLatin1Char('x')) + QStringLiteral("e\u0301") + "zz";
// The text before the dots is 22 code units, and 48 dots make 70. Cut at 60, the marker keeps that
// text and 38 dots.
const QString marker70 = QStringLiteral("// ... reste inchangé ") + QString(48, QLatin1Char('.'));

class WorkspaceErrorDescription : public testing::TestWithParam<DescriptionCase> {};

} // namespace

TEST_P(WorkspaceErrorDescription, IsTheExactText) {
    EXPECT_EQ(GetParam().error.description(), GetParam().expected);
}

// The cut at 80 counts whole characters: in accentAt80, 79 'x' and the accented 'e' take 81 code
// units, hence left(81); left(80) would strip the accent. The NotReadYet row expects quotes in the
// path to appear as they are, even inside the JSON example.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceErrorDescription,
    testing::Values(
        DescriptionCase{"OutsideWorkspace", WorkspaceError::outsideWorkspace("../secret.txt"),
                        "Chemin hors du workspace: ../secret.txt"},
        DescriptionCase{"NotFound", WorkspaceError::notFound("src/app.js"),
                        "Fichier introuvable: src/app.js"},
        DescriptionCase{"NotText", WorkspaceError::notText("logo.png"),
                        "Fichier binaire ou illisible: logo.png"},
        DescriptionCase{"PatternNotFoundShort", WorkspaceError::patternNotFound("let x = 1;"),
                        "Texte a remplacer introuvable: let x = 1;"},
        DescriptionCase{"PatternNotFoundCutAt80", WorkspaceError::patternNotFound(long200),
                        "Texte a remplacer introuvable: " + long200.left(80)},
        DescriptionCase{"PatternNotFoundKeepsLastCharacterWhole",
                        WorkspaceError::patternNotFound(accentAt80),
                        "Texte a remplacer introuvable: " + accentAt80.left(81)},
        DescriptionCase{"AmbiguousPattern", WorkspaceError::ambiguousPattern(long200, 3),
                        "Texte a remplacer trouve 3 fois (doit etre unique): " + long200.left(80)},
        DescriptionCase{"NotReadYetKeepsPathUnescaped",
                        WorkspaceError::notReadYet(QStringLiteral("src/l'\"été\".js")),
                        QStringLiteral("Tu dois lire src/l'\"été\".js avant de le modifier. "
                                       "Appelle {\"tool\":\"read\",\"path\":\"src/l'\"été\".js\"} "
                                       "d'abord.")},
        DescriptionCase{"TruncatedContentShortMarker",
                        WorkspaceError::truncatedContent("index.html", "<!-- ... -->"),
                        QStringLiteral("Ecriture refusee sur index.html : le contenu est tronque, "
                                       "il contient « <!-- ... --> ».\nEcrire ce fichier "
                                       "remplace TOUT son contenu — un raccourci de ce genre "
                                       "efface le reste.\nSoit tu reecris le fichier entier, "
                                       "soit tu utilises `edit` pour ne changer qu'un passage.")},
        DescriptionCase{"TruncatedContentMarkerCutAt60",
                        WorkspaceError::truncatedContent("a.js", marker70),
                        QStringLiteral("Ecriture refusee sur a.js : le contenu est tronque, il "
                                       "contient « ") +
                            marker70.left(60) +
                            QStringLiteral(" ».\nEcrire ce fichier remplace TOUT son contenu "
                                           "— un raccourci de ce genre efface le reste.\nSoit "
                                           "tu reecris le fichier entier, soit tu utilises "
                                           "`edit` pour ne changer qu'un passage.")}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

TEST(WorkspaceError, CasesCarryTheirValues) {
    const WorkspaceError ambiguous = WorkspaceError::ambiguousPattern("foo", 4);
    EXPECT_EQ(ambiguous.kind, WorkspaceError::Kind::ambiguousPattern);
    EXPECT_EQ(ambiguous.subject, "foo");
    EXPECT_EQ(ambiguous.count, 4);
    // Path and marker are both strings, so swapped arguments would still compile; the checks on
    // subject and marker catch that.
    const WorkspaceError truncated = WorkspaceError::truncatedContent("a.js", "...");
    EXPECT_EQ(truncated.kind, WorkspaceError::Kind::truncatedContent);
    EXPECT_EQ(truncated.subject, "a.js");
    EXPECT_EQ(truncated.marker, "...");
}
