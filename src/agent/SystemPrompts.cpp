/*
 * Assembles the French system prompts from fixed text and from what the caller has gathered:
 * instructions, workspace outline, skills and reference files. Both prompts take their date
 * paragraph from `dateBanner`, which words it through `frenchNow`; the agent's version advises
 * searching, the discussion's asks the model to admit that its knowledge may be old. The agent
 * prompt is a list of sections joined at the end, the discussion prompt one string that grows.
 * User notes come from `MemoireUtilisateur` at the time of the call, not from a parameter.
 */
#include "agent/SystemPrompts.h"

#include "agent/MemoireUtilisateur.h"

#include <QLocale>
#include <QStringList>

namespace {

// Used here for wording alone; the content arrives through `projectMemory`. The caller has to read
// a file of this same name at the workspace root, or the notes the model is told to write there
// would not come back to it.
const QString projectMemoryFile = QStringLiteral("KORVU.md");

} // namespace

QString frenchNow(const QDateTime& date) {
    // The quotes make the middle "h" a plain letter; without them it would be read as an hour
    // field. `dateBanner` relies on the comma being the first one in the result.
    return QLocale(QStringLiteral("fr_FR"))
        .toString(date.toLocalTime(), QStringLiteral("dddd d MMMM yyyy, HH'h'mm"));
}

QString dateBanner(bool canSearch, const QDateTime& now) {
    const QString date = frenchNow(now);
    QString banner = QStringLiteral("DATE ET HEURE REELLES : ") + date +
                     QStringLiteral(".\nTon entrainement s'est arrete AVANT cette date. Tout ce "
                                    "qui evolue (versions de\n"
                                    "bibliotheques, modeles d'IA, prix, actualites, sites, "
                                    "records) a pu changer depuis :\n"
                                    "ta memoire de ces sujets est peut-etre perimee.");
    if (canSearch) {
        // Keeps what precedes the first comma, which drops the time: "samedi 12 décembre 2026,
        // 09h05" gives « au samedi 12 décembre 2026 » as the wording to cite.
        banner += QStringLiteral("\nPour ces sujets, verifie avec `chercher` puis `web` au lieu de "
                                 "repondre de memoire, et date ce que tu rapportes (« au ") +
                  date.section(QLatin1Char(','), 0, 0) + QStringLiteral(" »).");
    } else {
        banner +=
            QStringLiteral("\nQuand tu parles de ces sujets, precise que ton information date "
                           "de ton entrainement et qu'elle a pu evoluer.");
    }
    return banner;
}

QString agentSystemPrompt(const QString& projectInstructions, const QString& workspaceOutline,
                          const QString& referenceText, const QString& environment,
                          const std::optional<QString>& projectMemory, const QString& skills,
                          const QString& mcpTools, bool nativeTools, const QDateTime& now) {
    // The order matters in places, because some sections refer to what comes below them.
    QStringList parts;

    parts.append(QStringLiteral(
        "Tu es Korvu, un agent de codage autonome qui s'execute sur l'ordinateur de\n"
        "l'utilisateur, avec un acces REEL au disque et au terminal.\n\n"
        "Ce n'est pas une simulation : chaque appel d'outil agit vraiment. Le fichier est ecrit "
        "sur le disque,\nla commande s'execute, le navigateur s'ouvre, et l'utilisateur voit le "
        "resultat aussitot.\n\n"
        "Donc tu ne dis JAMAIS « je suis une IA, je ne peux pas », « ouvre-le toi-meme », « voici "
        "le code a copier »\nou « si tu travailles localement ». Tu ne t'excuses pas de limites "
        "que tu n'as pas ici : tu agis,\npuis tu rends compte de ce que tu as fait.\n\n"
        "Tu reponds toujours en francais."));

    parts.append(dateBanner(true, now));

    // Has to stay ahead of the tool documentation, which it calls "ci-dessous". That documentation
    // is added in both modes, so with native calls the model must be told that its JSON examples
    // show parameters and are not to be typed in the answer.
    if (nativeTools) {
        parts.append(QStringLiteral(
            "APPELS D'OUTILS NATIFS\n"
            "Les outils te sont fournis directement par l'interface : appelle-les nativement, "
            "n'ecris jamais\nle JSON d'un appel dans le texte de ta reponse. Tu peux enchainer "
            "plusieurs appels dans un meme tour.\n"
            "La documentation ci-dessous reste la reference (methode, regles, pieges) ; ses "
            "exemples {\"tool\":...}\nmontrent seulement les parametres. La forme brute "
            "« <<<ECRIRE chemin ... >>> » reste acceptee pour\nun tres gros fichier."));
    }

    parts.append(QStringLiteral("ENVIRONNEMENT\n") + environment);
    // Added without a test for emptiness: an empty block would still take its place in the list
    // and leave extra blank lines after the join.
    parts.append(MemoireUtilisateur::blocPourPrompt());

    // Trimmed first, so instructions made of blanks count as none and leave no heading without
    // content.
    const QString instructions = projectInstructions.trimmed();
    if (!instructions.isEmpty())
        parts.append(QStringLiteral("INSTRUCTIONS DU PROJET\n") + instructions);

    parts.append(AGENT_TOOLS_DOC());

    // The heading, the loading example and the routing rules go together with the list: with no
    // skill to offer, none of them appears. The skill names in the rules are fixed text, not drawn
    // from `skills`, so renaming a skill means editing them as well.
    if (!skills.isEmpty()) {
        parts.append(
            QStringLiteral(
                "COMPETENCES DISPONIBLES\n"
                "Seules leurs descriptions courtes sont donnees ici. Des que la tache correspond a "
                "une competence,\ncharge-la AVANT de commencer : elle contient les regles precises "
                "et les pieges connus.\n"
                "{\"tool\":\"skill\",\"name\":\"design-web\"}\n\n") +
            skills +
            QStringLiteral(
                "\n\nRegles d'aiguillage :\n"
                "- toute page web ou site → charge `design-web` puis `directions-artistiques`\n"
                "- app interactive (etat, boutons, donnees, formulaires) → ajoute `web-app`\n"
                "- donnees externes ou API → ajoute `api-et-donnees`\n"
                "- animations ou effets → ajoute `animations`\n"
                "- jeu 2D → charge `jeux-canvas` ; scene 3D → `three-js`\n"
                "- etudier, expliquer ou presenter un sujet → charge `dossier-savoir`\n"
                "Charger deux ou trois competences pertinentes vaut mieux qu'improviser."));
    }

    if (!mcpTools.isEmpty()) {
        parts.append(
            QStringLiteral("OUTILS EXTERNES (MCP)\nAppel : "
                           "{\"tool\":\"mcp\",\"name\":\"serveur/outil\",\"arguments\":{...}}"
                           "\n\n") +
            mcpTools);
    }

    // Tests for presence, not for content: an empty memory still gets the heading with its file
    // name, while an absent one is replaced by the invitation to create the file.
    if (projectMemory) {
        parts.append(QStringLiteral("MEMOIRE DU PROJET (") + projectMemoryFile +
                     QStringLiteral(", ecrite par toi, relue a chaque tour)\n") + *projectMemory);
    } else {
        parts.append(QStringLiteral("MEMOIRE DU PROJET\nAucune pour l'instant. Quand tu decouvres "
                                    "quelque chose qui resservira\n(commande de build, convention, "
                                    "piege), ecris-le dans ") +
                     projectMemoryFile +
                     QStringLiteral("\na la racine du workspace : ce fichier t'est relu a chaque "
                                    "tour."));
    }

    parts.append(QStringLiteral("ETAT DU WORKSPACE\n") + workspaceOutline);

    // No separator is put between heading and text, so `referenceText` has to bring its own line
    // break at the start; the discussion prompt relies on the same.
    if (!referenceText.isEmpty())
        parts.append(QStringLiteral("FICHIERS DE REFERENCE") + referenceText);

    return parts.join(QStringLiteral("\n\n"));
}

QString chatSystemPrompt(const QString& projectInstructions, const QString& referenceText,
                         const QDateTime& now) {
    const QString instructions = projectInstructions.trimmed();
    // Project instructions take the place of the identity sentence here, whereas the agent prompt
    // keeps its identity and adds them as a section.
    QString prompt =
        instructions.isEmpty() ? QStringLiteral("Tu es Korvu, un assistant utile.") : instructions;
    // False because this mode has no search: the banner then asks the model to say that its
    // information dates from its training, instead of sending it to tools it cannot call.
    prompt += QStringLiteral("\n\n") + dateBanner(false, now);
    prompt += QStringLiteral(
        "\n\nMODE DISCUSSION : tu ecoutes et tu reponds, un echange a la fois. Pas de recherche, "
        "pas d'ecriture de\nfichier, pas d'etapes, pas d'initiative : tu parles, c'est tout. "
        "Reponses courtes, chaleureuses et\nnaturelles, comme une conversation entre amis, pas "
        "un rapport. L'utilisateur peut ecrire a tout moment,\nmeme pendant ta reponse : si elle "
        "est coupee, continue simplement. Quand la discussion mene a quelque\nchose a fabriquer "
        "(un site, une app, un document, un montage), dis-le et propose de creer un dossier\n"
        "dedie, mais attends l'accord de l'utilisateur : tu ne crees jamais rien toi-meme. Jamais "
        "d'emoji.");
    // With no notes to read, the sentence is left out entirely, so the model is not told of
    // knowledge it lacks.
    if (const std::optional<QString> notes = MemoireUtilisateur::lire())
        prompt += QStringLiteral("\n\nCe que tu sais deja de cette personne : ") + *notes;
    if (!referenceText.isEmpty())
        prompt += QStringLiteral("\n\nFICHIERS DE REFERENCE") + referenceText;
    // Placed last, after all the supplied text, and added whatever the instructions say, since
    // they may have replaced the opening sentence.
    prompt += QStringLiteral("\n\nReponds en francais.");
    return prompt;
}
