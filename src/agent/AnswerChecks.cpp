#include "agent/AnswerChecks.h"

#include "core/Text.h"

#include <QStringList>

namespace {

// Lower case, then accents and cedillas removed (decomposed, marks dropped).
QString folded(const QString& text) {
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) result.append(c);
    }
    return result.normalized(QString::NormalizationForm_C);
}

bool containsAny(const QString& text, const QStringList& phrases) {
    for (const QString& phrase : phrases) {
        if (text.contains(phrase)) return true;
    }
    return false;
}

QStringView trimmedSpacesAndTabs(QStringView line) {
    return Text::trimmedWhere(line, [](QChar c) { return c == u' ' || c == u'\t'; });
}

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
    const QList<QStringView> lines = QStringView(answer).split(u'\n');
    bool insideFence = false;
    int count = 0;
    for (const QStringView line : lines) {
        if (trimmedSpacesAndTabs(line).startsWith(u"```")) {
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
    return codeLike > 14 && 2 * codeLike >= lines.size();
}

bool claimsWorkDone(const QString& answer) {
    static const QStringList phrases{
        "j'ai cree",      "j'ai ecrit",          "j'ai ajoute",           "j'ai modifie",
        "j'ai corrige",   "j'ai mis a jour",     "j'ai implemente",       "j'ai construit",
        "fichiers crees", "est maintenant pret", "sont maintenant prets", "a ete cree",
        "ont ete crees",  "le jeu est pret",     "le site est pret",
    };
    return containsAny(folded(answer), phrases);
}

bool answerDefersToUser(const QString& answer) {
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
    return text.trimmed().startsWith(u"plan") && text.contains(u"1.");
}

bool answerNarratesWithoutActing(const QString& answer) {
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
    if (text.size() > 60 && Text::characterCount(text) > 60) return false;
    return containsAny(text, words);
}

QList<OllamaMessage> stripImages(const QList<OllamaMessage>& messages) {
    QList<OllamaMessage> stripped;
    stripped.reserve(messages.size());
    for (OllamaMessage message : messages) {
        if (message.images && !message.images->isEmpty()) {
            const QString note = QStringLiteral("[%1 image(s) jointe(s) non transmise(s) : ce "
                                                "modele ne lit pas les images]")
                                     .arg(message.images->size());
            message.content = message.content.isEmpty() ? note : message.content + u'\n' + note;
            message.images.reset();
        }
        stripped.append(message);
    }
    return stripped;
}
