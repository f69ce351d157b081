// The group "Analyse des appels d'outils": how tool calls are read out of a model's text.
#include "agent/ToolCallParser.h"
#include "selftest/SelfTestGroups.h"

namespace {

using SelfTest::nil;

QString orNil(const std::optional<QString>& text) {
    return text ? *text : nil;
}

// Shows nil both for a missing call and for a call without content, so the detail alone does not
// tell the two apart.
QString contentOf(const std::optional<ToolCall>& call) {
    return call ? orNil(call->content) : nil;
}

// A text that gave no call answers false, so a failed parse becomes a failed check and not a read
// through an empty optional.
bool toolIs(const std::optional<ToolCall>& call, const QString& tool) {
    return call && call->tool == tool;
}

// What a reader sees before the call: the text up to the first write block or brace.
QString textBeforeCall(const QString& fixture) {
    // Positions are taken in the text without its code fences; otherwise the opening fence of a
    // wrapped call would count as part of what precedes it.
    const QString text = stripCodeFences(fixture);
    const qsizetype block = text.indexOf(QLatin1String("<<<ECRIRE"));
    const qsizetype brace = text.indexOf(u'{');
    // Without a call the fixture comes back untouched, neither trimmed nor stripped of its fences.
    if (block < 0 && brace < 0) return fixture;
    // A marker that was not found is -1 and would win a plain minimum, so the minimum is taken
    // only when both exist. In fixture o the block starts at 17 and the first brace comes later,
    // inside the page; the cut at 17 then loses its line feed to trimmed().
    const qsizetype end = block < 0 ? brace : brace < 0 ? block : std::min(block, brace);
    return text.left(end).trimmed();
}

// Any field name other than command fills the path; the remaining fields keep their defaults.
ToolCall callOf(const QString& tool, const QString& field, const QString& value) {
    ToolCall call;
    call.tool = tool;
    if (field == QLatin1String("command"))
        call.command = value;
    else
        call.path = value;
    return call;
}

} // namespace

// Declares the model texts first, then checks them by theme: whole calls, repaired calls, the raw
// block form, hints from unfinished calls, broken calls, permissions. The calls are only parsed,
// never executed, and a failed check does not stop the following ones.
void SelfTest::testParser() {
    printLine(QStringLiteral("Analyse des appels d'outils"));

    // The raw literals keep quotes and backslashes exactly as a model would write them; a real
    // line feed therefore has to come from an ordinary literal placed between two raw ones.
    const QString a = QStringLiteral(R"x({"tool":"read","path":"a.js"})x");
    const QString b = QStringLiteral("Je vais lire le fichier.\n```json\n"
                                     R"x({"tool":"read","path":"src/a.js"})x"
                                     "\n```");
    const QString c = QStringLiteral("D'accord, je commence :\n"
                                     R"x({"tool":"list","path":"."})x");
    const QString d = QStringLiteral(R"x({"tool":"mkdir","path":"src"})x"
                                     "\nJe cree le dossier.");
    const QString e =
        QStringLiteral(R"x({"tool":"write","path":"a.json","content":"{\"cle\": \"valeur\"}"})x");
    // The brace inside the quoted argument has no partner. A reader that counts braces without
    // following strings would end the object there, in the middle of the command.
    const QString f = QStringLiteral(R"x({"tool":"execute","command":"echo \"}\" > x.txt"})x");
    const QString g = QStringLiteral("Bonjour, comment vas-tu ?");
    const QString h = QStringLiteral(R"x({"tool":"inconnu","path":"a"})x");
    // Cut inside the name of a key, so the object has neither its content nor its closing brace.
    const QString i = QStringLiteral(R"x({"tool":"write","path":"a.js","cont")x");
    const QString j = QStringLiteral("Voici le resultat final.");
    const QString k = QStringLiteral("Je lis le fichier.\n"
                                     R"x({"tool":"read","path":"a"})x");
    // A backslash before a space is no JSON escape, so a strict parser refuses the whole object
    // for this one character.
    const QString l = QStringLiteral(
        R"x({"tool":"write","path":"src/index.html","content":".card {\ background: white; }"})x");
    // Here the backslash stands before a real line feed, which is no valid escape either. It is
    // the only backslash in the fixture, so one found in the parsed content can only be this one.
    const QString m = QStringLiteral(R"x({"tool":"write","path":"a.html","content":"</head>\)x"
                                     "\n"
                                     R"x(<body>"})x");
    // JSON forbids a raw line feed inside a string; the repair must keep it as a line break of the
    // content and not drop it.
    const QString n = QStringLiteral(R"x({"tool":"write","path":"a.txt","content":"ligne1)x"
                                     "\n"
                                     R"x(ligne2"})x");
    // In the block form the path stands on the opening line and the content follows unescaped up
    // to the closing mark. The page holds quotes and a pair of braces on purpose, as these would
    // upset a reader looking for JSON.
    const QString o = QStringLiteral("Je cree la page.\n<<<ECRIRE src/index.html\n"
                                     "<!DOCTYPE html>\n"
                                     R"x(<html lang="fr"><body>)x"
                                     "\n"
                                     R"x(  <div class="card" style="a: {b}">Cafe Ete</div>)x"
                                     "\n</body></html>\n>>>");
    // The path is complete and the content is cut, so both the tool and the target can already be
    // announced.
    const QString p =
        QStringLiteral(R"x({"tool":"write","path":"src/index.html","content":"<!DOCTYPE htm)x");
    // This time the target itself is cut, after "expr", which is why its check compares only the
    // beginning of the command.
    const QString q = QStringLiteral(R"x({"tool":"execute","command":"npm install --save expr)x");
    const QString r = QStringLiteral("<<<ECRIRE src/style.css\nbody { col");
    const QString s = QStringLiteral("Je reflechis a la structure du projet");
    // The quote opened before x is never closed, so the last brace belongs to the string: the text
    // ends like a finished call without being one.
    const QString t = QStringLiteral(R"x({"tool":"write","path":"a", "content":"x})x");
    const QString u = QStringLiteral("Voici un resume de ce que j'ai fait.");

    expect(toolIs(tryParseTool(a), QStringLiteral("read")), QStringLiteral("JSON nu"));
    const auto parsedB = tryParseTool(b);
    expect(parsedB && parsedB->path == QStringLiteral("src/a.js"),
           QStringLiteral("JSON dans un bloc ```json"));
    expect(toolIs(tryParseTool(c), QStringLiteral("list")),
           QStringLiteral("JSON precede de texte"));
    expect(toolIs(tryParseTool(d), QStringLiteral("mkdir")), QStringLiteral("JSON suivi de texte"));
    const auto parsedE = tryParseTool(e);
    // Compares the decoded content exactly: the escaped quotes must have become plain ones and the
    // inner braces must still be there.
    expect(parsedE && parsedE->content == QStringLiteral(R"x({"cle": "valeur"})x"),
           QStringLiteral("accolades imbriquees dans content"), contentOf(parsedE));
    expect(toolIs(tryParseTool(f), QStringLiteral("execute")),
           QStringLiteral("accolade a l'interieur d'une chaine"));
    expect(!tryParseTool(g), QStringLiteral("texte simple non confondu avec un outil"));
    // The parser reports the name as written; refusing an unknown tool is left to what runs the
    // call.
    expect(toolIs(tryParseTool(h), QStringLiteral("inconnu")),
           QStringLiteral("outil inconnu mais plausible transmis a l'executeur"));
    expect(looksLikePartialTool(i), QStringLiteral("JSON incomplet detecte"));
    expect(!looksLikePartialTool(j), QStringLiteral("texte normal non pris pour du JSON"));
    expect(textBeforeCall(k) == QStringLiteral("Je lis le fichier."),
           QStringLiteral("texte avant le JSON conserve"));

    const auto parsedL = tryParseTool(l);
    expect(toolIs(parsedL, QStringLiteral("write")),
           QStringLiteral("JSON avec echappement invalide repare"), contentOf(parsedL));
    // The check above looks at the tool alone, which a repair that lost or cut the content would
    // still satisfy.
    expect(parsedL && parsedL->content &&
               parsedL->content->contains(QLatin1String("background: white")),
           QStringLiteral("le contenu repare reste intact"), contentOf(parsedL));
    const auto parsedM = tryParseTool(m);
    expect(parsedM && parsedM->content && !parsedM->content->contains(u'\\'),
           QStringLiteral("un antislash de fin de ligne ne se retrouve pas dans le fichier"),
           contentOf(tryParseTool(m)));
    const auto parsedN = tryParseTool(n);
    expect(parsedN && parsedN->content == QStringLiteral("ligne1\nligne2"),
           QStringLiteral("saut de ligne brut dans une chaine repare"));

    const auto parsedO = tryParseTool(o);
    expect(toolIs(parsedO, QStringLiteral("write")) &&
               parsedO->path == QStringLiteral("src/index.html"),
           QStringLiteral("forme <<<ECRIRE reconnue"), parsedO ? orNil(parsedO->path) : nil);
    // Ending with the html tag also shows that neither the closing mark nor the line feed before
    // it slipped into the content.
    expect(parsedO && parsedO->content && parsedO->content->contains(QLatin1String("Cafe Ete")) &&
               parsedO->content->contains(QLatin1String("{b}")) &&
               parsedO->content->endsWith(QLatin1String("</html>")),
           QStringLiteral("contenu brut copie tel quel, accolades et guillemets compris"),
           contentOf(parsedO));
    expect(textBeforeCall(o) == QStringLiteral("Je cree la page."),
           QStringLiteral("texte avant le bloc conserve"));

    const auto hintP = partialToolHint(p);
    // Shows tool and target side by side, with nil for each part that is empty, so a failure tells
    // which half of the hint is missing.
    const QString hintPDetail = hintP ? (hintP->tool.isEmpty() ? nil : hintP->tool) +
                                            QStringLiteral(" / ") +
                                            (hintP->target.isEmpty() ? nil : hintP->target)
                                      : nil + QStringLiteral(" / ") + nil;
    expect(hintP && hintP->tool == QStringLiteral("write") &&
               hintP->target == QStringLiteral("src/index.html"),
           QStringLiteral("l'outil en cours est devine avant la fin du JSON"), hintPDetail);
    const auto hintQ = partialToolHint(q);
    expect(hintQ && hintQ->target.startsWith(QLatin1String("npm install")),
           QStringLiteral("la commande en cours est affichee des le debut"));
    const auto hintR = partialToolHint(r);
    expect(hintR && hintR->tool == QStringLiteral("write") &&
               hintR->target == QStringLiteral("src/style.css"),
           QStringLiteral("la forme <<<ECRIRE annonce aussi sa cible"),
           hintR && !hintR->target.isEmpty() ? hintR->target : nil);
    expect(!partialToolHint(s), QStringLiteral("du texte normal ne produit pas de faux indice"));

    // The detector has to separate three cases: the cut call, ordinary prose, and the valid call
    // of fixture a, which must not be reported as broken although it has the same beginning.
    expect(looksLikeBrokenToolCall(t), QStringLiteral("appel d'outil casse detecte"));
    expect(!looksLikeBrokenToolCall(u),
           QStringLiteral("une vraie reponse texte n'est pas prise pour un outil casse"));
    expect(!looksLikeBrokenToolCall(a),
           QStringLiteral("un appel valide n'est pas signale comme casse"));

    const QString command = QStringLiteral("command");
    const QString path = QStringLiteral("path");
    // Pins the policy from both sides: running a command and deleting ask the user, writing and
    // creating a folder do not. A change to needsPermission() that moves one of these four tools
    // fails here.
    expect(callOf(QStringLiteral("execute"), command, QStringLiteral("ls")).needsPermission(),
           QStringLiteral("execute demande une autorisation"));
    expect(callOf(QStringLiteral("delete"), path, QStringLiteral("a")).needsPermission(),
           QStringLiteral("delete demande une autorisation"));
    expect(!callOf(QStringLiteral("write"), path, QStringLiteral("a")).needsPermission(),
           QStringLiteral("write ne demande pas d'autorisation"));
    expect(!callOf(QStringLiteral("mkdir"), path, QStringLiteral("a")).needsPermission(),
           QStringLiteral("mkdir ne demande pas d'autorisation"));
}
