/*
 * Judges French text by fixed phrases and by the shape of its lines, and prepares message lists
 * without images. The phrase tests share one path: folded() sends the text through putFolded()
 * into a UnitWriter, then containsAny() looks for a listed phrase in the result. A phrase must
 * therefore be listed in lower case without accents, or it can never match. answerPastesCode()
 * works on the raw lines instead, and stripImages() uses neither path.
 */
#include "agent/AnswerChecks.h"

#include "core/Text.h"

#include <QList>
#include <QStringList>

namespace {

// Both bounds are included. Precomposed Hangul syllables also have canonical decompositions, so
// putFolded() needs this range to leave them out of the split.
constexpr char32_t hangulFirst = 0xAC00;
constexpr char32_t hangulLast = 0xD7A3;

// A text written one code unit at a time, without a call per unit.
class UnitWriter {
public:
    // The expected size is a first guess, not a limit: put() grows the buffer when it is full.
    explicit UnitWriter(qsizetype expected)
        : m_text(expected, Qt::Uninitialized) {}

    void put(char16_t unit) {
        // The added 16 lets an empty buffer grow, which doubling alone would not: 0 becomes 16,
        // then 48. Growth is needed because one unit can split into two that are both kept, as
        // some Indic vowel signs do.
        if (m_used == m_text.size()) m_text.resize(m_text.size() * 2 + 16);
        m_text.data()[m_used++] = QChar(unit);
    }

    // Cuts off the unwritten tail before handing the text over. Call it last: m_used still counts
    // the units that have left with the text.
    QString take() {
        m_text.truncate(m_used);
        return std::move(m_text);
    }

private:
    QString m_text;
    // Units written so far; what lies beyond them in m_text holds no meaningful characters.
    qsizetype m_used = 0;
};

// Writes one code point lower-cased, split into its canonical parts (recursively: "ḉ" is "ç"
// and an accent, "ç" is "c" and a cedilla), without the non-spacing marks among them.
void putFolded(UnitWriter& out, char32_t codePoint, int depth) {
    // Tested at each level of the recursion, which is how accents disappear: "é" splits into "e"
    // and U+0301, and the second part ends here.
    if (QChar::category(codePoint) == QChar::Mark_NonSpacing) return;
    // A Hangul syllable carries no mark: it stays whole, as a recomposition would leave it.
    if (depth < 8 && QChar::decompositionTag(codePoint) == QChar::Canonical &&
        (codePoint < hangulFirst || codePoint > hangulLast)) {
        // The conversion to UCS-4 keeps a part beyond U+FFFF in one piece. Each level adds one to
        // the depth, and at depth 8 a code point is written unsplit, which bounds the recursion.
        for (const char32_t part : QChar::decomposition(codePoint).toUcs4())
            putFolded(out, part, depth + 1);
        return;
    }
    // Lower-cased again after the split: "İ" is an "I" and a dot above.
    codePoint = QChar::toLower(codePoint);
    if (QChar::requiresSurrogates(codePoint)) {
        out.put(QChar::highSurrogate(codePoint));
        out.put(QChar::lowSurrogate(codePoint));
    } else {
        out.put(char16_t(codePoint));
    }
}

// Lower case, accents and cedillas removed. Each code point is folded on its own, in one pass:
// normalising the whole text reorders runs of marks in quadratic time, and since every phrase
// looked for is plain ASCII, neither the order of the dropped marks nor a recomposition of
// what is left can change a match.
QString folded(const QString& text) {
    const qsizetype size = text.size();
    UnitWriter result(size);
    for (qsizetype i = 0; i < size; ++i) {
        char32_t codePoint = text.at(i).unicode();
        if (codePoint < 0x80) { // most of any answer: no table to look up
            // ASCII capitals lie 32 below their small letters: "J" (74) becomes "j" (106).
            result.put(
                char16_t(codePoint >= u'A' && codePoint <= u'Z' ? codePoint + 32 : codePoint));
            continue;
        }
        // A valid pair is folded as one code point and its second half skipped. A lone surrogate,
        // even as the last unit, goes on as it is.
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        putFolded(result, QChar::toLower(codePoint), 0);
    }
    return result.take();
}

// A phrase matches anywhere, even inside a longer word, and case counts, so the text must be
// folded first.
bool containsAny(const QString& text, const QStringList& phrases) {
    for (const QString& phrase : phrases) {
        if (text.contains(phrase)) return true;
    }
    return false;
}

QStringView trimmedSpacesAndTabs(QStringView line) {
    return Text::trimmedWhere(line, [](QChar c) { return c == u' ' || c == u'\t'; });
}

// One matching ending or start is enough: "return x;" passes by its ending, "import os" by its
// start. The blank after "let " keeps out words such as "lettre".
bool isCodeLike(QStringView line) {
    const QStringView trimmed = trimmedSpacesAndTabs(line);
    if (trimmed.isEmpty()) return false;
    for (const char16_t* ending : {u";", u"{", u"}", u"},", u"],"}) {
        if (trimmed.endsWith(QStringView(ending))) return true;
    }
    for (const char16_t* start :
         {u"//", u"const ", u"let ", u"var ", u"function ", u"<", u"import ", u"def "}) {
        if (trimmed.startsWith(QStringView(start))) return true;
    }
    return false;
}

} // namespace

bool answerPastesCode(const QString& answer) {
    // Empty lines are kept by the split, so they count towards the total used in the 20-line and
    // one-half tests below.
    const QList<QStringView> lines = QStringView(answer).split(u'\n');
    bool insideFence = false;
    int count = 0;
    for (const QStringView line : lines) {
        if (trimmedSpacesAndTabs(line).startsWith(u"```")) {
            // The fence lines themselves are not counted, so more than 7 means at least 8 lines
            // between them.
            if (insideFence && count > 7) return true;
            insideFence = !insideFence;
            count = 0;
        } else if (insideFence) {
            ++count;
        }
    }
    if (insideFence && count > 7) return true; // a block never closed runs to the end
    if (lines.size() < 20) return false;
    qsizetype codeLike = 0;
    for (const QStringView line : lines) {
        if (isCodeLike(line)) ++codeLike;
    }
    // Doubling avoids the rounding of a division: with 31 lines, 15 code-like ones fail (30 < 31)
    // and 16 pass. Up to 30 lines the minimum of 15 decides alone.
    return codeLike > 14 && 2 * codeLike >= lines.size();
}

bool claimsWorkDone(const QString& answer) {
    // Built once, at the first call. An entry also covers longer forms: "a été créée" folds to "a
    // ete creee", which contains "a ete cree".
    static const QStringList phrases{
        "j'ai cree",      "j'ai ecrit",          "j'ai ajoute",           "j'ai modifie",
        "j'ai corrige",   "j'ai mis a jour",     "j'ai implemente",       "j'ai construit",
        "fichiers crees", "est maintenant pret", "sont maintenant prets", "a ete cree",
        "ont ete crees",  "le jeu est pret",     "le site est pret",
    };
    return containsAny(folded(answer), phrases);
}

bool answerDefersToUser(const QString& answer) {
    // Some short entries cover longer ones: "me preciser" matches wherever "peux-tu me preciser"
    // does. Removing the short one narrows the test, removing the long one changes nothing.
    static const QStringList phrases{
        "j'attends tes instructions",
        "j'attends ta demande",
        "j'attends vos instructions",
        "j'attends ton retour pour commencer",
        "je n'ai pas encore recu de demande",
        "je n'ai pas recu de demande",
        "quel projet souhaites-tu",
        "que souhaites-tu que je realise",
        "que veux-tu que je realise",
        "que veux-tu que je fasse",
        "dis-moi ce que tu veux",
        "des que tu me donnes une idee",
        "quelle est ta demande",
        "peux-tu me preciser",
        "peux-tu preciser",
        "me donner la prochaine instruction",
        "je ne sais pas ce que tu souhaites",
        "preciser ce que je dois chercher",
        "ce que tu souhaites que je cherche",
        "souhaites-tu que je",
        "je n'ai pas encore recu de consigne",
        "je n'ai pas recu de consigne",
        "dis-moi ce que tu souhaites",
        "me preciser",
        "merci de preciser",
        "souhaitez-vous que je",
        "j'attends vos consignes",
        "n'a pas ete specifie",
        "n'a pas ete precise",
        "sur quel projet souhaite",
        "quelle tache souhaite",
        "ce que tu souhaites realiser",
        "en quoi puis-je vous aider",
        "en quoi puis-je t'aider",
        "comment puis-je vous aider",
        "comment puis-je t'aider",
        "decrivez-moi votre besoin",
        "decris-moi ton besoin",
        "veuillez preciser",
        "je suis pret a commencer",
        "des que vous me donnerez",
        "des que tu me donneras",
        "me decrire la tache",
        "me decrire le projet",
    };
    return containsAny(folded(answer), phrases);
}

bool answerAnnouncesFutureWork(const QString& answer) {
    static const QStringList phrases{
        "je vais creer",    "je vais ecrire",  "je vais construire", "je vais commencer",
        "je vais proceder", "je vais charger", "je chargerai",       "je creerai",
        "je construirai",   "je verifierai",   "je procederai",      "voici mon plan",
        "voici le plan",
    };
    const QString text = folded(answer);
    if (containsAny(text, phrases)) return true;
    // A plan needs both signs: "Plan :" followed by "1. Créer" passes, while a text that opens
    // with "planning" and has no "1." does not.
    return QStringView(text).trimmed().startsWith(u"plan") && text.contains(u"1.");
}

bool answerNarratesWithoutActing(const QString& answer) {
    // Present forms also hit some future ones: "je chargerai" contains "je charge", so an answer
    // can pass this test and answerAnnouncesFutureWork() together.
    static const QStringList phrases{
        "je verifie",          "je regarde",       "je consulte",
        "je charge",           "je lance",         "je commence par",
        "je poursuis",         "je continue",      "je m'assure",
        "je vais voir",        "je jette un oeil", "laisse-moi verifier",
        "laisse-moi regarder", "je teste",         "je cherche d'abord",
        "je lis d'abord",      "je passe a",       "je m'en occupe",
        "je demarre",
    };
    return containsAny(folded(answer), phrases);
}

bool looksLikeSmallTalk(const QString& message) {
    static const QStringList words{
        "bravo",    "merci",     "super",     "genial",     "parfait", "top",
        "nickel",   "salut",     "bonjour",   "bonsoir",    "coucou",  "ok",
        "d'accord", "ca marche", "excellent", "magnifique", "wow",     "cool",
    };
    const QString text = folded(message).trimmed();
    // A character takes at least one UTF-16 unit, so a text of 60 units or fewer needs no
    // character count.
    if (text.size() > 60 && Text::characterCount(text) > 60) return false;
    return containsAny(text, words);
}

QList<OllamaMessage> stripImages(const QList<OllamaMessage>& messages) {
    QList<OllamaMessage> stripped;
    stripped.reserve(messages.size());
    // Each message is copied, so the caller's list keeps its images.
    for (OllamaMessage message : messages) {
        if (message.images && !message.images->isEmpty()) {
            const QString note = QStringLiteral("[%1 image(s) jointe(s) non transmise(s) : ce "
                                                "modele ne lit pas les images]")
                                     .arg(message.images->size());
            // The note goes on a line of its own after existing content, and stands alone when
            // there is none. It is built before the reset because it needs the image count.
            message.content = message.content.isEmpty() ? note : message.content + u'\n' + note;
            message.images.reset();
        }
        stripped.append(message);
    }
    return stripped;
}
