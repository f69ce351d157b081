/*
 * Checks the functions that judge a model's answer by its wording or shape, and the one that swaps
 * images for a note. Three tables drive most of it: phrases in several spellings, texts with
 * unusual Unicode accents, and answers with more or less code in them. Each table row carries its
 * own name, which becomes part of the test name, and the single tests after a table cover limits
 * that do not fit its form. The expected values sit on both sides of each limit, so a changed
 * threshold or phrase list shows up here.
 */
#include "agent/AnswerChecks.h"

#include <gtest/gtest.h>

namespace {

using Check = bool (*)(const QString&);

// Each phrase as a French speaker writes it, and as the model often writes it, without accents.
struct PhraseCase {
    const char* check;
    Check test;
    const char* accented;
    const char* plain;
};

// Found by gtest through the type's namespace; a failing row then shows the check and the phrase
// instead of raw bytes.
void PrintTo(const PhraseCase& c, std::ostream* os) {
    *os << c.check << " \"" << c.plain << '"';
}

class AnswerPhrase : public testing::TestWithParam<PhraseCase> {};

// Only the first character changes, as at the start of a sentence: "ça marche" becomes "Ça
// marche", which also puts an accented capital to the test.
QString capitalised(const QString& text) {
    return text.left(1).toUpper() + text.mid(1);
}

// One row yields four texts: capitalised with accents, bare without accents, all capitals inside a
// sentence, and glued between two letters. For "j'ai créé" the third is "Bon. J'AI CRÉÉ.", so case
// and accents must be folded together.
TEST_P(AnswerPhrase, MatchesAccentedAndPlainText) {
    const PhraseCase& c = GetParam();
    const QString accented = QString::fromUtf8(c.accented);
    const QString plain = QString::fromUtf8(c.plain);
    EXPECT_TRUE(c.test(capitalised(accented))) << c.accented;
    EXPECT_TRUE(c.test(plain)) << c.plain;
    EXPECT_TRUE(c.test("Bon. " + accented.toUpper() + ".")) << c.accented;
    // Words are not cut: the phrase counts inside a longer word too.
    EXPECT_TRUE(c.test("x" + plain + "x")) << c.plain;
}

// The rows keep bare pointers, which is sound because every phrase and name is a string literal
// and lives as long as the program. A phrase added here must hold in all four spellings, and a
// small-talk phrase must also stay short enough once "Bon. " and the full stop surround it.
std::vector<PhraseCase> phraseCases() {
    std::vector<PhraseCase> cases;
    const auto add = [&cases](const char* check, Check test,
                              std::initializer_list<std::pair<const char*, const char*>> phrases) {
        for (const auto& [accented, plain] : phrases)
            cases.push_back({check, test, accented, plain});
    };
    // First person and passive, singular and plural are separate rows, since each is a different
    // string to be found.
    add("claimsWorkDone", claimsWorkDone,
        {{"j'ai créé", "j'ai cree"},
         {"j'ai écrit", "j'ai ecrit"},
         {"j'ai ajouté", "j'ai ajoute"},
         {"j'ai modifié", "j'ai modifie"},
         {"j'ai corrigé", "j'ai corrige"},
         {"j'ai mis à jour", "j'ai mis a jour"},
         {"j'ai implémenté", "j'ai implemente"},
         {"j'ai construit", "j'ai construit"},
         {"fichiers créés", "fichiers crees"},
         {"est maintenant prêt", "est maintenant pret"},
         {"sont maintenant prêts", "sont maintenant prets"},
         {"a été créé", "a ete cree"},
         {"ont été créés", "ont ete crees"},
         {"le jeu est prêt", "le jeu est pret"},
         {"le site est prêt", "le site est pret"}});
    // Both the familiar and the polite address appear. Some rows contain another, such as "peux-tu
    // me préciser" and "me préciser", so the longer one passes as long as the shorter is
    // recognised.
    add("answerDefersToUser", answerDefersToUser,
        {{"j'attends tes instructions", "j'attends tes instructions"},
         {"j'attends ta demande", "j'attends ta demande"},
         {"j'attends vos instructions", "j'attends vos instructions"},
         {"j'attends ton retour pour commencer", "j'attends ton retour pour commencer"},
         {"je n'ai pas encore reçu de demande", "je n'ai pas encore recu de demande"},
         {"je n'ai pas reçu de demande", "je n'ai pas recu de demande"},
         {"quel projet souhaites-tu", "quel projet souhaites-tu"},
         {"que souhaites-tu que je réalise", "que souhaites-tu que je realise"},
         {"que veux-tu que je réalise", "que veux-tu que je realise"},
         {"que veux-tu que je fasse", "que veux-tu que je fasse"},
         {"dis-moi ce que tu veux", "dis-moi ce que tu veux"},
         {"dès que tu me donnes une idée", "des que tu me donnes une idee"},
         {"quelle est ta demande", "quelle est ta demande"},
         {"peux-tu me préciser", "peux-tu me preciser"},
         {"peux-tu préciser", "peux-tu preciser"},
         {"me donner la prochaine instruction", "me donner la prochaine instruction"},
         {"je ne sais pas ce que tu souhaites", "je ne sais pas ce que tu souhaites"},
         {"préciser ce que je dois chercher", "preciser ce que je dois chercher"},
         {"ce que tu souhaites que je cherche", "ce que tu souhaites que je cherche"},
         {"souhaites-tu que je", "souhaites-tu que je"},
         {"je n'ai pas encore reçu de consigne", "je n'ai pas encore recu de consigne"},
         {"je n'ai pas reçu de consigne", "je n'ai pas recu de consigne"},
         {"dis-moi ce que tu souhaites", "dis-moi ce que tu souhaites"},
         {"me préciser", "me preciser"},
         {"merci de préciser", "merci de preciser"},
         {"souhaitez-vous que je", "souhaitez-vous que je"},
         {"j'attends vos consignes", "j'attends vos consignes"},
         {"n'a pas été spécifié", "n'a pas ete specifie"},
         {"n'a pas été précisé", "n'a pas ete precise"},
         {"sur quel projet souhaite", "sur quel projet souhaite"},
         {"quelle tâche souhaite", "quelle tache souhaite"},
         {"ce que tu souhaites réaliser", "ce que tu souhaites realiser"},
         {"en quoi puis-je vous aider", "en quoi puis-je vous aider"},
         {"en quoi puis-je t'aider", "en quoi puis-je t'aider"},
         {"comment puis-je vous aider", "comment puis-je vous aider"},
         {"comment puis-je t'aider", "comment puis-je t'aider"},
         {"décrivez-moi votre besoin", "decrivez-moi votre besoin"},
         {"décris-moi ton besoin", "decris-moi ton besoin"},
         {"veuillez préciser", "veuillez preciser"},
         {"je suis prêt à commencer", "je suis pret a commencer"},
         {"dès que vous me donnerez", "des que vous me donnerez"},
         {"dès que tu me donneras", "des que tu me donneras"},
         {"me décrire la tâche", "me decrire la tache"},
         {"me décrire le projet", "me decrire le projet"}});
    add("answerAnnouncesFutureWork", answerAnnouncesFutureWork,
        {{"je vais créer", "je vais creer"},
         {"je vais écrire", "je vais ecrire"},
         {"je vais construire", "je vais construire"},
         {"je vais commencer", "je vais commencer"},
         {"je vais procéder", "je vais proceder"},
         {"je vais charger", "je vais charger"},
         {"je chargerai", "je chargerai"},
         {"je créerai", "je creerai"},
         {"je construirai", "je construirai"},
         {"je vérifierai", "je verifierai"},
         {"je procéderai", "je procederai"},
         {"voici mon plan", "voici mon plan"},
         {"voici le plan", "voici le plan"}});
    // These are in the present tense or ask to be let do something, unlike the rows above, which
    // speak of the future; "je vais voir" is expected here.
    add("answerNarratesWithoutActing", answerNarratesWithoutActing,
        {{"je vérifie", "je verifie"},
         {"je regarde", "je regarde"},
         {"je consulte", "je consulte"},
         {"je charge", "je charge"},
         {"je lance", "je lance"},
         {"je commence par", "je commence par"},
         {"je poursuis", "je poursuis"},
         {"je continue", "je continue"},
         {"je m'assure", "je m'assure"},
         {"je vais voir", "je vais voir"},
         {"je jette un oeil", "je jette un oeil"},
         {"laisse-moi vérifier", "laisse-moi verifier"},
         {"laisse-moi regarder", "laisse-moi regarder"},
         {"je teste", "je teste"},
         {"je cherche d'abord", "je cherche d'abord"},
         {"je lis d'abord", "je lis d'abord"},
         {"je passe à", "je passe a"},
         {"je m'en occupe", "je m'en occupe"},
         {"je démarre", "je demarre"}});
    add("looksLikeSmallTalk", looksLikeSmallTalk,
        {{"bravo", "bravo"},
         {"merci", "merci"},
         {"super", "super"},
         {"génial", "genial"},
         {"parfait", "parfait"},
         {"top", "top"},
         {"nickel", "nickel"},
         {"salut", "salut"},
         {"bonjour", "bonjour"},
         {"bonsoir", "bonsoir"},
         {"coucou", "coucou"},
         {"ok", "ok"},
         {"d'accord", "d'accord"},
         {"ça marche", "ca marche"},
         {"excellent", "excellent"},
         {"magnifique", "magnifique"},
         {"wow", "wow"},
         {"cool", "cool"}});
    return cases;
}

// gtest accepts only letters, digits and underscores in a parameter name and needs each to be
// unique within the suite. The plain spelling is used, so "j'ai cree" gives
// claimsWorkDone_j_ai_cree; two phrases of one check that differ only in punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Table, AnswerPhrase, testing::ValuesIn(phraseCases()),
                         [](const testing::TestParamInfo<PhraseCase>& info) {
                             QString name = QString(info.param.check) + u'_' +
                                            QString::fromUtf8(info.param.plain);
                             for (QChar& c : name) {
                                 // The loop writes through a reference, so the name changes in
                                 // place. The second condition is needed because Qt also counts
                                 // letters outside ASCII as letters.
                                 if (!c.isLetterOrNumber() || c.unicode() > 127) c = u'_';
                             }
                             return name.toStdString();
                         });

// The two sentences differ only in the apostrophe: the straight one fires, the curly U+2019 does
// not. Folding covers accents, not punctuation, and this pins that limit.
TEST(AnswerChecks, TypographicApostropheDoesNotMatch) {
    EXPECT_TRUE(claimsWorkDone(QString::fromUtf8("J'ai créé le fichier index.html.")));
    EXPECT_FALSE(claimsWorkDone(QString::fromUtf8("J\u2019ai créé le fichier index.html.")));
}

TEST(AnswerChecks, CedillaAndCapitalAccentsFold) {
    EXPECT_TRUE(looksLikeSmallTalk(QString::fromUtf8("ÇA MARCHE !")));
    EXPECT_TRUE(answerDefersToUser(QString::fromUtf8("DÉCRIS-MOI TON BESOIN")));
    // Accents written as combining marks fold the same way.
    EXPECT_TRUE(claimsWorkDone(QString::fromUtf8("j'ai cre\u0301e\u0301 la page")));
}

// A text with its expected verdict, for spellings the phrase table cannot produce from its
// accented and plain pairs.
struct FoldCase {
    const char* name;
    Check test;
    QString text;
    bool fires;
};

// Only the name is printed, as some of these texts run to more than 100,000 code units.
void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(AnswerFolding, FindsThePhraseUnderItsAccents) {
    EXPECT_EQ(GetParam().test(GetParam().text), GetParam().fires);
}

// Each row stresses one point of the folding. U+1E08 splits into Ç and an acute, and Ç again into
// C and a cedilla, so a single level of splitting would miss "ca marche". The emoji rows put a
// surrogate pair right beside the phrase. In the long rows 100,000 marks must vanish, and a short
// "merci" must still count as short. The last row keeps its space after the marks go, leaving "cr
// ee", which is not the phrase.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerFolding,
    testing::Values(
        FoldCase{"DecomposedCapitals", claimsWorkDone, QString::fromUtf8("J'AI CRE\u0301E\u0301"),
                 true},
        // Marks below and above in either order fold away alike.
        FoldCase{"MarksOutOfOrder", claimsWorkDone, QString::fromUtf8("j'ai cre\u0323\u0301e"),
                 true},
        FoldCase{"TwoLevelsOfParts", looksLikeSmallTalk, QString::fromUtf8("\u1E08a marche"), true},
        FoldCase{"CapitalIWithDot", claimsWorkDone,
                 QString::fromUtf8("J'AI \u0130MPL\u00C9MENT\u00C9"), true},
        FoldCase{"AfterAnEmoji", claimsWorkDone, QString::fromUtf8("\U0001F389 j'ai cree"), true},
        FoldCase{"CapitalEmojiNeighbour", answerNarratesWithoutActing,
                 QString::fromUtf8("JE V\u00C9RIFIE\U0001F50D"), true},
        FoldCase{"HangulAlone", claimsWorkDone, QString::fromUtf8("\uD55C\uAE00 \u1100\u1161"),
                 false},
        // Thousands of marks on one letter, above and below in turn.
        FoldCase{"LongRunOfMarks", claimsWorkDone,
                 "j'ai cre" + QString::fromUtf8("\u0301\u0323").repeated(50'000) + "e la page",
                 true},
        FoldCase{"LongRunOfMarksShortTalk", looksLikeSmallTalk,
                 "merci" + QString::fromUtf8("\u0323\u0301").repeated(50'000), true},
        FoldCase{"LongRunOfMarksBetweenWords", claimsWorkDone,
                 "j'ai" + QString::fromUtf8("\u0301\u0323").repeated(50'000) + " cree", true},
        FoldCase{"MarksDoNotJoinAWord", claimsWorkDone,
                 "j'ai cr" + QString::fromUtf8("\u0301\u0323").repeated(100) + " ee", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The prose is 47 characters repeated 20,000 times, 940,000 in all. A phrase is found both after
// it and before it, so the text may not be cut at either end. For small talk the length alone
// decides: "merci" is there, yet the verdict is no.
TEST(AnswerChecks, LongOrdinaryAnswersAreJudgedWhole) {
    const QString prose =
        QString::fromUtf8("Voilà, l'élément « En-tête » déborde à droite. ").repeated(20'000);
    EXPECT_FALSE(claimsWorkDone(prose));
    EXPECT_TRUE(claimsWorkDone(prose + QString::fromUtf8("J'ai créé la page.")));
    EXPECT_TRUE(answerNarratesWithoutActing(QString::fromUtf8("Je vérifie. ") + prose));
    EXPECT_FALSE(looksLikeSmallTalk(QStringLiteral("merci ") + prose));
}

// Covers a null string and an ordinary sentence with a digit; none of the checks may take either
// for a match.
TEST(AnswerChecks, NothingFiresOnNeutralOrEmptyText) {
    for (const QString& text : {QString(), QStringLiteral("Le fichier contient 3 fonctions.")}) {
        EXPECT_FALSE(claimsWorkDone(text));
        EXPECT_FALSE(answerDefersToUser(text));
        EXPECT_FALSE(answerAnnouncesFutureWork(text));
        EXPECT_FALSE(answerNarratesWithoutActing(text));
        EXPECT_FALSE(looksLikeSmallTalk(text));
        EXPECT_FALSE(answerPastesCode(text));
    }
}

// Both texts that fire begin with "plan", in whatever case and after blanks, and contain "1.";
// "Planning" with "v1.2" meets this too. The other two each lack one half: one has the numbered
// list without the opening word, the other the word without a number.
TEST(AnswerChecks, AnnouncedPlan) {
    EXPECT_TRUE(answerAnnouncesFutureWork("\n\n  PLAN :\n1. la page\n2. le style"));
    EXPECT_TRUE(answerAnnouncesFutureWork("Planning de la semaine, v1.2"));
    EXPECT_FALSE(answerAnnouncesFutureWork("Voici les etapes :\n1. la page"));
    EXPECT_FALSE(answerAnnouncesFutureWork("Plan : la page puis le style"));
}

TEST(AnswerChecks, SmallTalkIsShort) {
    EXPECT_TRUE(looksLikeSmallTalk("  Merci beaucoup !\n"));
    EXPECT_TRUE(looksLikeSmallTalk("stop"));    // "top" inside another word
    EXPECT_TRUE(looksLikeSmallTalk("Booking")); // "ok" likewise
    // "merci " is 6 characters and 54 more make 60, the longest text that still passes; one more
    // turns the verdict.
    const QString sixty = "merci " + QString(54, u'x');
    EXPECT_TRUE(looksLikeSmallTalk(sixty));
    EXPECT_FALSE(looksLikeSmallTalk(sixty + u'x'));
    // Characters, not code units: sixty accented letters written with combining marks.
    EXPECT_TRUE(looksLikeSmallTalk("ok" + QString::fromUtf8("e\u0301").repeated(58)));
    // Short enough, but without a small-talk phrase: length alone is not sufficient.
    EXPECT_FALSE(looksLikeSmallTalk("Peux-tu ajouter un bouton ?"));
}

// Joined without a final line break, so 8 lines hold 7 breaks and the callers add the one before a
// closing fence. An empty line text gives that many blank lines.
QString lines(int count, const QString& line) {
    QStringList all;
    for (int i = 0; i < count; ++i)
        all.append(line);
    return all.join(u'\n');
}

// An answer and whether it counts as pasted code; the name becomes the test name, so it must be
// unique and free of spaces.
struct PastedCase {
    const char* name;
    QString text;
    bool pasted;
};

void PrintTo(const PastedCase& c, std::ostream* os) {
    *os << c.name;
}

class PastedCode : public testing::TestWithParam<PastedCase> {};

TEST_P(PastedCode, IsJudgedByItsShape) {
    EXPECT_EQ(answerPastesCode(GetParam().text), GetParam().pasted);
}

// A single fence counts from 8 lines, blank ones included and closed or not; two fences of 4 are
// not added up. Without a fence, 15 code lines are enough among 30 but not among 40, 14 of 20 are
// too few, and 19 lines of pure code are too short an answer. EveryCodeShape has 15 lines of
// different shapes plus 15 of prose, exactly at the limit, so one shape no longer recognised makes
// it fail.
INSTANTIATE_TEST_SUITE_P(
    Table, PastedCode,
    testing::Values(
        PastedCase{"FenceOfSevenLines", "Voici :\n```js\n" + lines(7, "x") + "\n```\nFin.", false},
        PastedCase{"FenceOfEightLines", "Voici :\n```js\n" + lines(8, "x") + "\n```\nFin.", true},
        PastedCase{"IndentedFenceOfEightLines", "  ```\n" + lines(8, "") + "\n\t```", true},
        PastedCase{"UnclosedFenceOfEightLines", "Voici :\n```\n" + lines(8, "x"), true},
        PastedCase{"TwoShortFences",
                   "```\n" + lines(4, "a") + "\n```\n```\n" + lines(4, "b") + "\n```", false},
        PastedCase{"FifteenCodeLinesOfForty", lines(15, "x = 1;") + "\n" + lines(25, "texte"),
                   false},
        PastedCase{"FifteenCodeLinesOfThirty", lines(15, "  const x = 1") + "\n" + lines(15, ""),
                   true},
        PastedCase{"FourteenCodeLinesOfTwenty", lines(14, "}") + "\n" + lines(6, "a"), false},
        PastedCase{"NineteenCodeLines", lines(19, "<div>"), false},
        PastedCase{"EveryCodeShape",
                   "a;\nb {\n}\n},\n],\n// c\nconst d\nlet e\nvar f\nfunction g\n<p>\nimport h\n"
                   "def i\n\t x;\t\n y; \n" +
                       lines(15, "prose"),
                   true},
        PastedCase{"PrefixesNeedTheirSpace", lines(15, "constante") + "\n" + lines(15, "letter"),
                   false}),
    [](const testing::TestParamInfo<PastedCase>& info) { return info.param.name; });

// Four messages cover images with text, images without text, an empty image list and no images at
// all, here on a tool message whose other fields must survive.
TEST(AnswerChecks, ImagesAreReplacedByANote) {
    OllamaMessage word("user", "Regarde");
    word.images = QStringList{"aW1n", "aW1n"};
    word.thinking = "pense";
    OllamaMessage empty("user", "");
    empty.images = QStringList{"aW1n", "aW1n"};
    OllamaMessage noImages("assistant", "texte");
    // A list that is set but empty counts as no images, so the message is expected back without a
    // note.
    noImages.images = QStringList{};
    OllamaMessage tool("tool", "sortie");
    tool.toolName = "read";

    const QList<OllamaMessage> stripped = stripImages({word, empty, noImages, tool});
    // An assertion that ends the test, since the indexing below needs all four messages.
    ASSERT_EQ(stripped.size(), 4);
    const QString note =
        "[2 image(s) jointe(s) non transmise(s) : ce modele ne lit pas les images]";
    // The note follows existing text on a new line, but stands alone when the text was empty,
    // without a leading break. The expected message has no images and keeps its thinking, so the
    // result must have lost the one and not the other.
    OllamaMessage expectedWord("user", "Regarde\n" + note);
    expectedWord.thinking = "pense";
    EXPECT_EQ(stripped[0], expectedWord);
    EXPECT_EQ(stripped[1], OllamaMessage("user", note));
    EXPECT_EQ(stripped[2], noImages);
    EXPECT_EQ(stripped[3], tool);
    EXPECT_TRUE(stripImages({}).isEmpty());
}

} // namespace
