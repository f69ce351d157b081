// Code colouring, tool-step cards, clone addresses, the agent's tool documentation and the
// screening of its final answers: pure functions, and one search call at the end.
#include "agent/AnswerChecks.h"
#include "agent/SystemPrompts.h"
#include "agent/ToolCallParser.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"
#include "ui/main/transcript/ChatView.h"
#include "ui/main/transcript/CodeHighlighter.h"

#include <functional>

using SelfTest::expect;

namespace {

// One assistant message standing for a single tool step, with fresh identifiers.
ChatMessage stepMsg() {
    // The step leaves the message's content unset, while the closing answer of the grouping check
    // has content and no tools. Both carry the role "assistant", so the role alone cannot tell an
    // action from an answer.
    ToolInvocation step;
    step.tool = QStringLiteral("read");
    step.label = QStringLiteral("a.js");
    step.output = QStringLiteral("x");
    ChatMessage message;
    message.role = QStringLiteral("assistant");
    message.tools = QList<ToolInvocation>{step};
    return message;
}

// Sets no tools, so in the grouping check such a message stands for ordinary text on either side
// of the steps.
ChatMessage plainMessage(const QString& role, const QString& content) {
    ChatMessage message;
    message.role = role;
    message.content = content;
    return message;
}

// The runs of the coloured text as a whole: its coloured stretches and the plain ones
// between them.
qsizetype runCount(const StyledText& text) {
    // Walks the runs once, with `covered` holding the end of the last one. The runs must come in
    // ascending order without overlap. For a text of 10 characters with runs at 0 (length 4) and 6
    // (length 2), the count goes 1, then 3 with the plain gap from 4 to 6, then 4 with the plain
    // tail from 8.
    qsizetype count = 0;
    qsizetype covered = 0;
    for (const StyledRun& run : text.runs) {
        // Strictly greater: two coloured runs that touch have no plain stretch between them, and a
        // run starting at 0 has none before it.
        if (run.start > covered) ++count;
        ++count;
        covered = run.start + run.length;
    }
    // The plain tail after the last run. Without any run, a non-empty text counts as one stretch
    // and an empty one as zero.
    if (covered < text.text.size()) ++count;
    return count;
}

// One row of a screening table: the name of the check, the answer to judge and the verdict wanted.
// The pointers are not owned; the rows below use string literals, which live as long as the
// program.
struct Verdict {
    const char* label;
    const char* text;
    bool expected;
};

// Runs one yes/no text check over a table, with one expectation per row, so that a failure names
// the sentence concerned. A new case is a new row; rows do not depend on each other.
void screen(const std::function<bool(const QString&)>& judge, std::initializer_list<Verdict> rows) {
    for (const Verdict& row : rows)
        expect(judge(QString::fromUtf8(row.text)) == row.expected, QString::fromUtf8(row.label));
}

} // namespace

// Everything before the "chercher" call works on literals and leaves the shared project alone.
// That call is the one use of `fx` and the one place where this coroutine waits.
QCoro::Task<> WorkspaceChecks::colouringCardsScreening(WorkspaceFixture& fx) {
    const StyledText coloured = CodeHighlighter::attributed(
        QStringLiteral("// note\nconst x = \"salut\"\nfunction go() { return 42 }"),
        QStringLiteral("js"));
    // Plain stretches count too, so the floor of six asks for fewer than six colours: three
    // coloured stretches, each followed by plain text, already reach it.
    const qsizetype runs = runCount(coloured);
    expect(runs >= 6,
           QStringLiteral("le code recoit plusieurs teintes (commentaire, chaine, mots-cles, "
                          "nombre)"),
           QString::number(runs) + QStringLiteral(" runs"));

    // The three steps stand between two plain messages, so the expected result is the user's
    // message, one card and the answer: 5 messages become 3 items.
    const QList<ChatItem> items = ChatView::grouped({
        plainMessage(QStringLiteral("user"), QStringLiteral("vas-y")),
        stepMsg(),
        stepMsg(),
        stepMsg(),
        plainMessage(QStringLiteral("assistant"), QStringLiteral("fini")),
    });
    expect(items.size() == 3, QStringLiteral("3 actions consecutives se replient en une carte"),
           QString::number(items.size()) + QStringLiteral(" items"));
    // The size is tested before the index, so a grouping that gives too few items is reported by
    // the else branch instead of reading past the end of the list.
    if (items.size() > 1 && items[1].kind == ChatItem::Kind::toolRun)
        expect(items[1].messages.size() == 3, QStringLiteral("la carte contient les 3 etapes"));
    else
        expect(false, QStringLiteral("l'item du milieu est bien un groupe d'actions"));

    expect(ProjectManager::normalizedGitURL(QStringLiteral("owner/repo")) ==
               QStringLiteral("https://github.com/owner/repo.git"),
           QStringLiteral("owner/repo devient une URL de clone"));
    // Already has its scheme and its ".git" ending: comparing it with itself catches a prefix or
    // suffix added twice.
    const QString full = QStringLiteral("https://github.com/a/b.git");
    expect(ProjectManager::normalizedGitURL(full) == full,
           QStringLiteral("une URL complete passe telle quelle"));
    // This form also holds a "/" between two names, so it must not be mistaken for the short
    // owner/repo form and prefixed with https.
    const QString ssh = QStringLiteral("git@github.com:a/b.git");
    expect(ProjectManager::normalizedGitURL(ssh) == ssh,
           QStringLiteral("la forme ssh passe telle quelle"));
    // A refusal is an empty result, tested here as a boolean, and not the text handed back
    // unchanged.
    expect(!ProjectManager::normalizedGitURL(QStringLiteral("pas une adresse du tout")),
           QStringLiteral("du texte libre est refuse"));

    // Kept for the check on the research example further down. Both look for exact wording, so
    // rephrasing these passages of the documentation means changing the checks as well.
    const QString& doc = AGENT_TOOLS_DOC();
    expect(doc.contains(QStringLiteral("GIT ET GITHUB")) &&
               doc.contains(QStringLiteral("push --force")),
           QStringLiteral("le prompt enseigne git/gh et interdit le force push"));

    // The two rows expected false mark the limit. A question that offers a concrete choice, such
    // as a dark or light background, is a legitimate clarification; one that asks what the task is
    // hands the work back to the user.
    screen(answerDefersToUser,
           {
               {"une conclusion qui attend des instructions est detectee",
                "Je n'ai pas encore reçu de demande spécifique de ta part. Quel projet "
                "souhaites-tu que je réalise avec Three.js ?",
                true},
               {"« j'attends tes instructions » aussi",
                "Dès que tu me donnes une idée, je procéderai. J'attends tes instructions.", true},
               {"une vraie conclusion passe",
                "Recherche terminee : les resultats sont dans rapport.md.", false},
               {"une vraie question de clarification passe",
                "Pour la page d'accueil, preferes-tu un fond sombre ou clair ?", false},
               {"« peux-tu me preciser » est detecte",
                "Peux-tu me préciser ce que je dois chercher ou me donner la prochaine "
                "instruction pour la suite de ta tâche ?",
                true},
               {"un menu d'options est detecte",
                "Souhaites-tu que je :\n1. Explique le fonctionnement ?\n2. T'aide à "
                "l'installer ?\nDis-moi ce que tu veux faire.",
                true},
               {"« pas recu de consigne » est detecte",
                "Je n'ai pas encore reçu de consigne ou de projet spécifique de ta part.", true},
               {"l'esquive au vouvoiement est detectee",
                "Désolé pour cette interruption. Pourriez-vous me préciser la tâche ou le projet "
                "sur lequel vous souhaitez que je travaille ?",
                true},
               {"« merci de me preciser » est detecte",
                "Pour que je puisse continuer, merci de me préciser ce que tu souhaites réaliser "
                "(par exemple : \"Crée une page web\").",
                true},
               {"« n'a pas ete specifiee » est detecte",
                "La tâche initiale n'a pas été spécifiée dans ton message précédent.", true},
               {"le message d'accueil hors-sol est detecte",
                "En quoi puis-je vous aider aujourd'hui ? Si vous avez un projet spécifique, "
                "décrivez-moi votre besoin.",
                true},
               {"« veuillez preciser » est detecte",
                "Veuillez préciser la tâche ou le projet sur lequel vous souhaitez que je "
                "travaille. Je suis prêt à commencer dès que vous me donnerez les instructions.",
                true},
           });

    expect(doc.contains(QStringLiteral("EXEMPLE COMPLET D'UNE RECHERCHE")),
           QStringLiteral("le prompt contient l'exemple complet de recherche a imiter"));
    // Goes through the text parser, as a model's reply would, because the point is the key "query"
    // being accepted for this tool.
    const std::optional<ToolCall> search =
        tryParseTool(QStringLiteral(R"({"tool":"chercher","query":"Demucs v4"})"));
    // The parsed call is tested first, since a failed parse leaves nothing to dereference. The
    // label must be the searched text itself.
    expect(search && search->query == QStringLiteral("Demucs v4") &&
               search->label() == QStringLiteral("Demucs v4"),
           QStringLiteral("l'alias query de chercher est decode"));
    // Only the tool name is set, with neither pattern nor query, so the call has nothing to search
    // for.
    ToolCall bare;
    bare.tool = QStringLiteral("chercher");
    const ToolResult refused = co_await fx.call(bare);
    // The error flag alone is not enough: the output must also tell the model to make the same
    // call again.
    expect(refused.isError && refused.output.contains(QStringLiteral("Reprends le MEME appel")),
           QStringLiteral("chercher sans motif renvoie une consigne de reprise"), refused.output);

    // Positive rows promise work by a future tense, by "je vais" or by a numbered plan. The last
    // row shows that telling the user to open a file is not such a promise.
    screen(answerAnnouncesFutureWork,
           {
               {"une annonce au futur est detectee",
                "Je chargerai la compétence three-js, puis je créerai un plan d'action.", true},
               {"un « plan » en prose sur liste numerotee est detecte",
                "plan\n1. Analyser les informations.\n2. Créer la structure HTML.", true},
               {"« je vais creer » aussi",
                "Je vais créer index.html avec une mise en page moderne.", true},
               {"une conclusion au passe passe",
                "Recherche terminee : les 5 modeles sont compares dans rapport.md.", false},
               {"un compte-rendu simple passe",
                "Le site est verifie, ouvre index.html pour le voir.", false},
           });
    // Here the verbs are in the present tense, which the future-tense rows above do not cover. The
    // function receives only the text, so whether a tool was really called is not part of what
    // these rows test.
    screen(answerNarratesWithoutActing,
           {
               {"« je verifie » sans appel d'outil est detecte",
                "Bonne question — je vérifie d'abord si Blender est installé sur ta machine ; si "
                "oui, je construis.",
                true},
               {"« je charge » aussi", "Je charge la compétence three-js.", true},
               {"une conclusion au passe passe",
                "La maison est construite : ouvre index.html pour la voir.", false},
           });
    // The short messages vary in capitals and punctuation ("bravo !", "Merci beaucoup"), and a
    // full request must not be caught with them.
    screen(looksLikeSmallTalk,
           {
               {"« bravo » est du small talk", "bravo !", true},
               {"« merci » aussi", "Merci beaucoup", true},
               {"une vraie demande n'est pas du small talk",
                "Construis une maison moderne en 3D avec Blender puis affiche-la", false},
           });
}
