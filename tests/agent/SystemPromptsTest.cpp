/*
 * Checks the text sent to the model: the date banner, the agent and chat system prompts, and the
 * tool documentation. The prompts are built with a fixed date and with sections given, empty or
 * absent, then compared on their order, separators and endings. The user memory is not an
 * argument: the prompt functions read it from a file, so tests that need one write it before they
 * build the prompt. Expected texts are partly assembled from the same functions the prompts use,
 * such as dateBanner and AGENT_TOOLS_DOC, whose wording has tests of its own.
 */
#include "agent/SystemPrompts.h"

#include "agent/MemoireUtilisateur.h"
#include "agent/ToolCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Day, hour and minute are all below ten, which shows the padding rule: the time is written 09h05
// with zeros, the day as a plain 1. Passing this date to the prompt functions keeps their text
// independent of the clock.
const QDateTime nineOhFive(QDate(2026, 2, 1), QTime(9, 5));

// Each call replaces the previous memory, since opening with WriteOnly truncates the file. The
// file is closed, and so flushed, when the function returns, which lets a prompt built right
// afterwards see the text. The ASSERT leaves only this helper: on failure the calling test is
// marked failed but goes on.
void writeUserMemory(const QByteArray& text) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Checks that the pieces appear in the text in this order, without overlapping.
testing::AssertionResult inOrder(const QString& text, const QStringList& pieces) {
    qsizetype from = 0;
    for (const QString& piece : pieces) {
        // Taking the first match after the offset leaves the most text for the following pieces,
        // so if some ordered placement exists, this search finds one. Text between two pieces is
        // not checked.
        const qsizetype at = text.indexOf(piece, from);
        if (at < 0)
            return testing::AssertionFailure()
                   << "missing after offset " << from << ": " << piece.left(120).toStdString();
        // Continuing after the whole piece makes repeated pieces count separately: in "aa" the
        // list a, a matches at 0 and 1, and a third a would fail from offset 2.
        from = at + piece.size();
    }
    return testing::AssertionSuccess();
}

const QString identityStart =
    QStringLiteral("Tu es Korvu, un agent de codage autonome qui s'execute sur l'ordinateur de\n"
                   "l'utilisateur, avec un acces REEL au disque et au terminal.");
// Text expected when the project memory is std::nullopt. An empty but present memory gives another
// heading, as EmptyProjectMemoryKeepsItsHeading shows.
const QString noProjectMemory = QStringLiteral(
    "MEMOIRE DU PROJET\nAucune pour l'instant. Quand tu decouvres quelque chose qui resservira\n"
    "(commande de build, convention, piege), ecris-le dans KORVU.md\n"
    "a la racine du workspace : ce fichier t'est relu a chaque tour.");

} // namespace

struct DateCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and made
    // of plain letters, digits or underscores.
    const char* name;
    QDateTime date;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// DateCase. Without it a failure would print the raw bytes of the structure.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class FrenchNow : public testing::TestWithParam<DateCase> {};

TEST_P(FrenchNow, WritesTheLongFrenchDate) {
    EXPECT_EQ(frenchNow(GetParam().date), GetParam().text);
}

// The accented month names février, août and décembre are written out, and midnight is 00h00, not
// 24h00. UtcShownInLocalTime converts 10:07 local time to UTC and still expects 10h07, so
// frenchNow has to go back to local time before it formats. On a machine whose zone is UTC that
// last case cannot tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    SystemPrompts, FrenchNow,
    testing::Values(
        DateCase{"NineOhFive", nineOhFive, QStringLiteral("dimanche 1 février 2026, 09h05")},
        DateCase{"LateEvening", QDateTime(QDate(2026, 8, 15), QTime(23, 59)),
                 QStringLiteral("samedi 15 août 2026, 23h59")},
        DateCase{"Midnight", QDateTime(QDate(2027, 12, 31), QTime(0, 0)),
                 QStringLiteral("vendredi 31 décembre 2027, 00h00")},
        DateCase{"UtcShownInLocalTime", QDateTime(QDate(2026, 3, 2), QTime(10, 7)).toUTC(),
                 QStringLiteral("lundi 2 mars 2026, 10h07")}),
    [](const auto& info) { return std::string(info.param.name); });

// Both variants open with the same two sentences and differ in their ending: with search the model
// is told to verify with the tools, without it to say that its information dates from training.
TEST(SystemPrompts, DateBannerWithAndWithoutSearch) {
    const QString start = QStringLiteral("DATE ET HEURE REELLES : dimanche 1 février 2026, 09h05.\n"
                                         "Ton entrainement s'est arrete AVANT cette date.");
    const QString searchable = dateBanner(true, nineOhFive);
    EXPECT_TRUE(searchable.startsWith(start));
    EXPECT_TRUE(searchable.contains(QStringLiteral("est peut-etre perimee")));
    EXPECT_TRUE(searchable.endsWith(QStringLiteral(
        "\nPour ces sujets, verifie avec `chercher` puis `web` au lieu de repondre de "
        "memoire, et date ce que tu rapportes (« au dimanche 1 février 2026 »).")));
    // The ending repeats the date as an example of how to date a finding, but without the time, so
    // 09h05 stays unique even though the day appears twice.
    EXPECT_EQ(searchable.count(QStringLiteral("09h05")), 1);

    const QString plain = dateBanner(false, nineOhFive);
    EXPECT_TRUE(plain.startsWith(start));
    EXPECT_TRUE(plain.endsWith(
        QStringLiteral("\nQuand tu parles de ces sujets, precise que ton information date de ton "
                       "entrainement et qu'elle a pu evoluer.")));
    // This variant has no dated example at the end, so the month appears in the opening sentence
    // only.
    EXPECT_EQ(plain.count(QStringLiteral("février")), 1);
}

TEST(SystemPrompts, MinimalAgentPromptHasSevenPartsInOrder) {
    // Instructions made of blanks count as none. The empty references, skills and external tools
    // drop their sections, false drops the native call section, and the absent project memory is
    // replaced by a fixed text. What remains is identity, date, environment, user memory, tool
    // documentation, project memory and workspace state.
    const QString prompt = agentSystemPrompt(
        QStringLiteral("  \n \n"), QStringLiteral("(workspace vide)"), QString(),
        QStringLiteral("Machine : test"), std::nullopt, QString(), QString(), false, nineOhFive);
    // Six of the seven parts are joined here with exactly one blank line between them, so an extra
    // section or separator anywhere after the identity breaks the match.
    const QString rest = QStringLiteral("\n\n") + dateBanner(true, nineOhFive) +
                         QStringLiteral("\n\nENVIRONNEMENT\nMachine : test\n\n") +
                         MemoireUtilisateur::blocPourPrompt() + QStringLiteral("\n\n") +
                         AGENT_TOOLS_DOC() + QStringLiteral("\n\n") + noProjectMemory +
                         QStringLiteral("\n\nETAT DU WORKSPACE\n(workspace vide)");
    // Has to stop the test on failure: the next line cuts rest.size() characters off the end,
    // which isolates the identity only if the prompt really ends with rest.
    ASSERT_TRUE(prompt.endsWith(rest));
    const QString identity = prompt.chopped(rest.size());
    EXPECT_TRUE(identity.startsWith(identityStart + QStringLiteral("\n\n")));
    EXPECT_TRUE(identity.endsWith(QStringLiteral("\n\nTu reponds toujours en francais.")));
    EXPECT_TRUE(identity.contains(QStringLiteral("« je suis une IA, je ne peux pas »")));
    EXPECT_TRUE(identity.contains(QStringLiteral("« ouvre-le toi-meme »")));
    EXPECT_TRUE(identity.contains(QStringLiteral("« voici le code a copier »")));
    EXPECT_TRUE(identity.contains(QStringLiteral("« si tu travailles localement »")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("09h05")));
    // Looks for the headings of the optional sections, which must disappear along with their
    // content. The heading is streamed so that a failure names the one that was found.
    for (const char* absent :
         {"APPELS D'OUTILS NATIFS", "INSTRUCTIONS DU PROJET", "COMPETENCES DISPONIBLES",
          "OUTILS EXTERNES (MCP)", "FICHIERS DE REFERENCE"})
        EXPECT_FALSE(prompt.contains(QString::fromUtf8(absent))) << absent;
}

TEST(SystemPrompts, FullAgentPromptHasTwelvePartsInOrder) {
    // Must come before both the prompt and the expected text are built: blocPourPrompt() below
    // reads the same file, and the two have to see the same memory.
    writeUserMemory("Prenom : Lea\n");
    const QString skills = QStringLiteral("- design-web : Charte\n- three-js : 3D");
    const QString prompt = agentSystemPrompt(
        QStringLiteral("\n  Site vitrine sobre.  \n"), QStringLiteral("index.html"),
        QStringLiteral("\n--- notes.md ---\nA lire\n"), QStringLiteral("Machine : test"),
        QStringLiteral("npm test"), skills, QStringLiteral("meteo/previsions : la meteo"), true,
        nineOhFive);

    // Adds native calls, project instructions, skills, external tools and references to the seven
    // parts of the minimal prompt. Gaps are allowed between pieces but not inside one, so the long
    // pieces that span several headings also prove that nothing sits between those sections. The
    // instructions arrive with blanks around them and are expected trimmed.
    EXPECT_TRUE(inOrder(
        prompt,
        {identityStart, QStringLiteral("\n\nTu reponds toujours en francais.\n\n"),
         dateBanner(true, nineOhFive) + QStringLiteral("\n\nAPPELS D'OUTILS NATIFS\n"),
         QStringLiteral("« <<<ECRIRE chemin ... >>> »"),
         QStringLiteral("\n\nENVIRONNEMENT\nMachine : test\n\n") +
             MemoireUtilisateur::blocPourPrompt() +
             QStringLiteral("\n\nINSTRUCTIONS DU PROJET\nSite vitrine sobre.\n\n") +
             AGENT_TOOLS_DOC() + QStringLiteral("\n\nCOMPETENCES DISPONIBLES\n"),
         QStringLiteral("{\"tool\":\"skill\",\"name\":\"design-web\"}\n\n") + skills +
             QStringLiteral(
                 "\n\nRegles d'aiguillage :\n"
                 "- toute page web ou site → charge `design-web` puis `directions-artistiques`\n"
                 "- app interactive (etat, boutons, donnees, formulaires) → ajoute `web-app`\n"
                 "- donnees externes ou API → ajoute `api-et-donnees`\n"
                 "- animations ou effets → ajoute `animations`\n"
                 "- jeu 2D → charge `jeux-canvas` ; scene 3D → `three-js`\n"
                 "- etudier, expliquer ou presenter un sujet → charge `dossier-savoir`\n"
                 "Charger deux ou trois competences pertinentes vaut mieux qu'improviser.\n\n"
                 "OUTILS EXTERNES (MCP)\n"
                 "Appel : {\"tool\":\"mcp\",\"name\":\"serveur/outil\",\"arguments\":{...}}\n\n"
                 "meteo/previsions : la meteo\n\n"
                 "MEMOIRE DU PROJET (KORVU.md, ecrite par toi, relue a chaque tour)\nnpm test\n\n"
                 "ETAT DU WORKSPACE\nindex.html\n\n"
                 "FICHIERS DE REFERENCE\n--- notes.md ---\nA lire\n")}));
    // inOrder accepts text after the last piece, so the ending is checked apart. The line break
    // that closes the references is kept.
    EXPECT_TRUE(
        prompt.endsWith(QStringLiteral("FICHIERS DE REFERENCE\n--- notes.md ---\nA lire\n")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("tes notes sur la personne, relues a chaque tour, sur "
                                       "tous ses projets :\nPrenom : Lea\n")));
}

TEST(SystemPrompts, EmptyProjectMemoryKeepsItsHeading) {
    const QString prompt =
        agentSystemPrompt(QString(), QStringLiteral("a.txt"), QString(), QString(), QString(),
                          QString(), QString(), false, nineOhFive);
    // The three line breaks are the one that ends the heading, followed by an empty body, and the
    // two that separate sections.
    EXPECT_TRUE(prompt.endsWith(
        QStringLiteral("\n\nMEMOIRE DU PROJET (KORVU.md, ecrite par toi, relue a chaque tour)\n\n\n"
                       "ETAT DU WORKSPACE\na.txt")));
}

TEST(SystemPrompts, AgentPromptReadsTheUserMemoryEachTime) {
    // Both prompts come from identical arguments, so a difference between them can only come from
    // the memory file. The first check needs that file to be absent or empty when the test starts.
    auto build = [] {
        return agentSystemPrompt(QString(), QString(), QString(), QString(), std::nullopt,
                                 QString(), QString(), false, nineOhFive);
    };
    EXPECT_TRUE(build().contains(QStringLiteral("MEMOIRE UTILISATEUR — vide")));
    writeUserMemory("Prefere le tutoiement");
    // The text was written without a final line break, yet the sentence that follows it must start
    // on a new line.
    EXPECT_TRUE(build().contains(QStringLiteral(":\nPrefere le tutoiement\nGarde-la courte")));
}

TEST(SystemPrompts, ChatPromptWithInstructionsMemoryAndReferences) {
    writeUserMemory("  Camille, photographe\n");
    const QString prompt =
        chatSystemPrompt(QStringLiteral("\n Parle de cuisine. \n"),
                         QStringLiteral("\n--- recette.txt ---\nTarte\n"), nineOhFive);
    // The trimmed instructions take the place of the default identity, which is why Tu es Korvu
    // must be absent below. The banner is the variant without search; the agent prompts use the
    // one that mentions `chercher` and `web`.
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Parle de cuisine.\n\n") +
                                  dateBanner(false, nineOhFive) +
                                  QStringLiteral("\n\nMODE DISCUSSION : ")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("Tu es Korvu")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("tu parles, c'est tout")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("(un site, une app, un document, un montage)")));
    // The memory is trimmed and put inside a sentence, whereas the references keep their final
    // line break. That break plus the two of the separator give the three before the closing
    // instruction.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral(
        "Jamais d'emoji.\n\nCe que tu sais deja de cette personne : Camille, photographe"
        "\n\nFICHIERS DE REFERENCE\n--- recette.txt ---\nTarte\n\n\nReponds en francais.")));
    // Agent sections must not leak into a conversation without tools. The user memory is present
    // in this prompt, but under its own sentence and not under the agent's heading.
    for (const char* absent : {"OUTILS DISPONIBLES", "ENVIRONNEMENT", "MEMOIRE DU PROJET",
                               "ETAT DU WORKSPACE", "MEMOIRE UTILISATEUR"})
        EXPECT_FALSE(prompt.contains(QString::fromUtf8(absent))) << absent;
}

// Blank instructions fall back to the default identity. The ending leaves no room for a memory
// sentence or a references section, so the user memory has to be empty here as well.
TEST(SystemPrompts, ChatPromptWithoutAnything) {
    const QString prompt = chatSystemPrompt(QStringLiteral(" \n"), QString(), nineOhFive);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Tu es Korvu, un assistant utile.\n\n") +
                                  dateBanner(false, nineOhFive) +
                                  QStringLiteral("\n\nMODE DISCUSSION : ")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Jamais d'emoji.\n\nReponds en francais.")));
}

// Every section of the tool documentation, in order: its heading as it stands, then the quoted
// texts and examples it must carry.
TEST(SystemPrompts, ToolDocumentationSectionsInOrder) {
    const QString doc = AGENT_TOOLS_DOC();
    // Adjacent literals without a comma between them form one piece: mkdir, move and delete are a
    // single string that must appear on one line, joined by the middle dots. A comma lost while
    // editing therefore merges two checks without a compile error. Headings after the first begin
    // with two line breaks, which also checks the blank line above them. The web call listed twice
    // in the research example demands two separate occurrences.
    const QList<QStringList> sections{
        {"OUTILS DISPONIBLES",
         "Pour utiliser un outil, reponds UNIQUEMENT par un objet JSON, rien autour "
         ":\n\n{\"tool\":\"list\",\"path\":\".\"}",
         "{\"tool\":\"read\",\"path\":\"src/app.js\"}",
         "{\"tool\":\"write\",\"path\":\"f.js\",\"content\":\"...\"}",
         "{\"tool\":\"edit\",\"path\":\"f.js\",\"old\":\"...\",\"new\":\"...\"}",
         "{\"tool\":\"mkdir\",\"path\":\"src/components\"} · "
         "{\"tool\":\"move\",\"path\":\"a.js\",\"to\":\"src/a.js\"} · "
         "{\"tool\":\"delete\",\"path\":\"vieux.js\"}",
         "{\"tool\":\"glob\",\"pattern\":\"*.js\"} · {\"tool\":\"grep\",\"pattern\":\"fonction\"}",
         "{\"tool\":\"execute\",\"command\":\"npm install\"}",
         "\"minutes\":10",
         "{\"tool\":\"open\",\"path\":\"index.html\"}",
         "\"name\":\"Safari\"",
         "{\"tool\":\"plan\",\"steps\":[\"Etape 1\",\"Etape 2\"],\"etape\":1}",
         "{\"tool\":\"plan\",\"etape\":2}",
         "{\"tool\":\"check\",\"path\":\"index.html\"}",
         "{\"tool\":\"skill\",\"name\":\"design-web\"}",
         "{\"tool\":\"base\",\"path\":\"style.css\"}",
         "{\"tool\":\"paquet\",\"name\":\"chart.js\"}",
         "{\"tool\":\"lancer\",\"command\":\"npm run dev\"}",
         "{\"tool\":\"journal\"}",
         "{\"tool\":\"arreter\"}",
         "{\"tool\":\"chercher\",\"pattern\":\"...\"}",
         "{\"tool\":\"web\",\"url\":\"https://...\"}",
         "{\"tool\":\"carte\"}",
         "{\"tool\":\"blender\",\"path\":\"scene.py\"}",
         "{\"tool\":\"question\",\"content\":\"Quel style "
         "?\",\"options\":[\"Sombre\",\"Clair\"],\"recommande\":\"Sombre\"}\n",
         "{\"tool\":\"document\",\"path\":\"dossier.html\",\"to\":\"pdf\"}",
         "{\"tool\":\"projet\",\"name\":\"robotique\",\"content\":\"...\"}",
         "{\"tool\":\"historique\"}",
         "{\"tool\":\"memoire\"}",
         "\"content\":\"...\"",
         "{\"tool\":\"soustache\",\"objectif\":\"...\"}",
         "{\"tool\":\"chronologie\",\"path\":\"clip.mp4\"}"},
        {"\n\nPILOTER UNE PAGE COMME UN HUMAIN (session persistante)",
         "{\"tool\":\"naviguer\",\"url\":\"index.html\"}",
         "{\"tool\":\"cliquer\",\"name\":\"Envoyer\"} · {\"tool\":\"remplir\",\"name\":\"Email\"",
         "· {\"tool\":\"lirepage\"}", "EXACT"},
        {"\n\nAPPRENDRE", "`chercher`", "`web`", "Ce qui resservira va dans\nKORVU.md", "PERSONNE",
         "`memoire`", "PUBLIE", "`check`", "`naviguer`"},
        {"\n\nMISSION DE RECHERCHE (« cherche-moi... », comparatif, veille)", "EST",
         "1. `chercher`", "2.", "rapport.md", "3.", "COMPLETE", "« voir rapport.md »", "INTERDIT",
         "PORTE"},
        {"\n\nEXEMPLE COMPLET D'UNE RECHERCHE — « fais une recherche sur Demucs v4 »",
         "{\"tool\":\"chercher\"", "{\"tool\":\"web\"", "{\"tool\":\"web\"",
         "<<<ECRIRE rapport.md\n", "\n>>>", "rapport.md"},
        {"\n\nECRIRE UN FICHIER — forme recommandee, contenu brut sans echappement :\n<<<ECRIRE "
         "src/index.html\n...contenu tel quel...\n>>>\nA utiliser TOUJOURS pour HTML, CSS, JSON et "
         "tout fichier de plus de deux lignes."},
        {"\n\nREGLES\n1. ", "\n2. ", "\n3. ", "UNE SEULE", "\n4. ", "\\n", "\\\"", "<<<ECRIRE",
         "\n5. ", "\n6. ", "\n7. ", "`question`", "REPREND", "\n8. ", "INTERDIT", "RIEN"},
        {"\n\nVERIFIER UNE PAGE WEB — OBLIGATOIRE", "`check`", "<canvas>", "http://localhost"},
        {"\n\nMODELISATION 3D — BLENDER", "ECRIS", "{\"tool\":\"blender\",\"path\":\"scene.py\"}",
         "`blender`", "JAMAIS", "`question`", "REGARDER", "blender/afficher-le-modele"},
        {"\n\nBAC A SABLE", "TOUT", "QUE dans le workspace", "« Operation not permitted »",
         "NORMAL"},
        {"\n\nSERVEURS", "`execute`", "PAS pour `npm run dev`", "`lancer`", "`check`", "`journal`",
         "`arreter`"},
        {"\n\nDELEGUER", "`soustache`", "MEME tour", "EN MEME TEMPS"},
        {"\n\nCHRONOLOGIE", "GARANTI", "QUAND", "« Fichier joint : NOM »", "`chronologie`"},
        {"\n\nMULTIMEDIA", "VOIS", "ENTENDS", "PLUS la piste son", "`read`"},
        {"\n\nOUVRIR vs LIRE — ne confonds JAMAIS", "`open`", "A L'ECRAN", "`web`", "POUR TOI",
         "\"open -a Nom\""},
        {"\n\nD'UNE DISCUSSION VERS UN PROJET", "PROPOSE", "`question`", "`projet`"},
        {"\n\nTROIS REGISTRES — distingue-les sans les melanger", "\n- DISCUSSION",
         "\n- RECHERCHE (« cherche... », « trouve-moi... »)",
         "\n- DOSSIER / PRESENTATION (« etudie... », « explique-moi... », « prepare un support... "
         "»)",
         "`dossier-savoir`", "TOT", "A LA FIN"},
        {"\n\nRETOUR EN ARRIERE", "TOUJOURS", "AVANT", "APRES", "« rien a restaurer »",
         "`historique`", "\"to\":\"voir\"", "SANS", "REMPLACE"},
        {"\n\nGIT ET GITHUB", "VRAI", "git status, git log --oneline -5, git diff", "BRANCHE",
         "git checkout -b agent/<sujet>", "git push -u origin <branche>", "gh pr create --fill",
         "INTERDIT", "push --force, rebase", "main ou master",
         "gh pr list, gh issue list, gh repo view <owner/repo>"},
        {"\n\nDEPENDANCES", "`paquet` UNIQUEMENT", "« au cas ou »", "`chercher`", "JAMAIS", "AVANT",
         "import map", "`three-js`"},
        {"\n\nPLANIFIER", "`plan`", "`etape`", "IMPORTANTE", "PUIS", "`question`",
         "« Executer le plan » / « Ajuster (dis-moi quoi changer) »", "Executer"},
        {"\n\nECRITURE ET CONVENTIONS\n- `write` REMPLACE", "« ... reste du code inchange »",
         "« // votre code ici »", "EFFACE", "`edit`", "\n- ", "\n- TON", "« Bien sur !... »",
         "`fichier.js:42`"},
        {"\n\nMETHODE POUR UN SITE OU UNE APP — resultat COMPLET qui fonctionne, pas une ebauche "
         ":\n1. ",
         "TOUS", "\n2. ", "« TODO »", "\n3. ", "`list`", "`read`", "\n4. ", "`execute`", "`open`",
         "AUSSITOT", "\n5. "},
    };
    // One flat list carries the search offset from section to section. A phrase missing from its
    // own section may be found further on, but the offset is then past the next heading, and the
    // search for that heading fails unless it is repeated later.
    QStringList pieces;
    for (const QStringList& section : sections)
        pieces += section;
    EXPECT_TRUE(inOrder(doc, pieces));
    // inOrder ignores what precedes the first piece and follows the last, so both ends are pinned
    // here.
    EXPECT_TRUE(doc.startsWith(QStringLiteral("OUTILS DISPONIBLES")));
    EXPECT_TRUE(doc.endsWith(QStringLiteral("reponds en texte avec un resume.")));
    // The single mention is the one in the APPRENDRE section; naming the file in another section
    // fails here.
    EXPECT_EQ(doc.count(QStringLiteral("KORVU.md")), 1);
    // Model-facing text: no accented letters.
    EXPECT_FALSE(doc.contains(QRegularExpression(QStringLiteral("[À-ÿ]"))));
}

// A phrase between guillemets is one the model may reuse as it stands (an option label, a
// message it will meet): a line break inside would become part of it.
TEST(SystemPrompts, QuotedPhrasesStayOnOneLine) {
    // Skills, external tools and native calls are switched on so that their optional texts are
    // searched as well.
    const QString prompt =
        agentSystemPrompt(QString(), QString(), QString(), QString(), std::nullopt,
                          QStringLiteral("- a : b"), QStringLiteral("m"), true, nineOhFive);
    // Matches an opening guillemet followed by a line break before any closing one. A phrase split
    // as «a, break, b» is caught at its first line, while «a b» followed by a break is not,
    // because the closing guillemet stops the run.
    const QRegularExpression brokenQuote(QStringLiteral("«[^»\n]*\n"));
    // Without a match captured() is a null string. Comparing it, instead of asking whether there
    // was a match, makes a failure print the broken phrase.
    EXPECT_EQ(brokenQuote.match(prompt).captured(), QString());
    EXPECT_EQ(brokenQuote.match(chatSystemPrompt(QString(), QString(), nineOhFive)).captured(),
              QString());
}

TEST(SystemPrompts, ToolDocumentationShowsEveryTextTool) {
    // A tool added to TOOL_NAMES without an example call in the documentation fails here. The
    // closing quote is part of the search, so a longer name that starts with the same letters does
    // not count.
    for (const QString& name : TOOL_NAMES()) {
        // The form of an mcp call is given in the OUTILS EXTERNES section of the prompt, which is
        // written only when external tools are passed.
        if (name == QLatin1String("mcp")) continue;
        EXPECT_TRUE(
            AGENT_TOOLS_DOC().contains(QStringLiteral("{\"tool\":\"") + name + QLatin1Char('"')))
            << name.toStdString();
    }
}

TEST(SystemPrompts, ToolGlossesStartInOneColumn) {
    const QString doc = AGENT_TOOLS_DOC();
    // Blocks are separated by blank lines. Block 0 is the heading with its introduction, block 1
    // the list of example calls.
    const QStringList lines = doc.section(QStringLiteral("\n\n"), 1, 1).split(QLatin1Char('\n'));
    // Guards the loop: if the wrong block were picked, it could hold no line starting with a brace
    // and the test would pass without checking anything.
    ASSERT_GE(lines.size(), 25);
    // Set by the first line that has a gloss; the later ones are compared with it, so no column
    // number is fixed here.
    std::optional<qsizetype> column;
    for (const QString& line : lines) {
        // Lines that do not open a call, such as the continuation of a gloss, have no column to
        // check.
        if (!line.startsWith(QLatin1Char('{'))) continue;
        const qsizetype gap = line.indexOf(QStringLiteral("  "));
        // The question example and lines that join several calls with a middle dot carry no gloss,
        // so they must not contain two spaces in a row.
        if (line.startsWith(QStringLiteral("{\"tool\":\"question\"")) ||
            line.contains(QStringLiteral(" · "))) {
            EXPECT_EQ(gap, -1) << line.toStdString();
            continue;
        }
        // Two spaces mark the end of the call. Stopping here matters because the loop below
        // indexes the line from gap, which is -1 when nothing was found.
        ASSERT_GT(gap, 0) << line.toStdString();
        qsizetype start = gap;
        // Walks over the padding to the first letter of the gloss: a call that ends at 30 with
        // five spaces after it gives 35, and so does one that ends at 33 with two.
        while (line.at(start) == QLatin1Char(' '))
            ++start;
        if (!column) column = start;
        EXPECT_EQ(start, *column) << line.toStdString();
    }
}
