// Blender refusals, edit hints, the compaction of a long conversation, tolerant write blocks,
// code pasted into an answer, and the skills library with its reference sheets.
#include "agent/AnswerChecks.h"
#include "agent/SkillLibrary.h"
#include "agent/ToolCallParser.h"
#include "agent/tools/BlenderTool.h"
#include "agent/tools/FileTools.h"
#include "engine/ChatViewModel.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/SelfTestSkills.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/Conversation.h"

#include <QDateTime>
#include <algorithm>

using SelfTest::expect;

namespace {

// Sets the tool and nothing else. A check that needs a path or a name adds it to the returned
// call; the others use the bare call to test what happens without one.
ToolCall bareToolCall(const QString& tool) {
    ToolCall call;
    call.tool = tool;
    return call;
}

// The line breaks go between the copies, with none after the last: 3 copies hold 2 breaks. Text
// added behind must bring its own break, as the closing fence does below.
QString joinedCopies(const QString& line, int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines.join('\n');
}

// The checks below read skills and sheets the program does not ship, which the run provides:
// one that is missing makes its check fail, naming it.
bool hasSkill(const QString& name) {
    // Goes through load() and not resolve(), which the checks below expect to accept a nearly
    // right name: a neighbour must not count as the skill itself.
    return SkillLibrary::load(name).has_value();
}

QString missingSkill(const QString& name) {
    return QStringLiteral("competence absente (") + name + QLatin1Char(')');
}

// The program handed back the library's own text for `name`, whatever its wording.
bool givesOwnText(const ToolResult& result, const QString& name) {
    // An empty text is turned down because every output contains the empty string, and the check
    // would then pass on nothing. The tool may put words of its own around the text.
    const std::optional<QString> own = SelfTestSkills::ownText(name);
    return own && !own->isEmpty() && result.output.contains(*own);
}

// Loads 30 messages, compacts them, then compares two views of the same conversation: the window
// counted for the model, which must shrink, and the full list of messages, which must not lose
// any.
QCoro::Task<> compaction(const Project& project) {
    Conversation conversation;
    conversation.id = QStringLiteral("chat_test_compaction");
    conversation.project = project.id;
    conversation.modified = QDateTime::currentDateTime();
    for (int i = 1; i <= 30; ++i) {
        ChatMessage message;
        // Odd numbers are the user's and even ones the assistant's, so the conversation opens with
        // a question and message 30 closes it with an answer.
        message.role = i % 2 == 1 ? QStringLiteral("user") : QStringLiteral("assistant");
        message.content = QStringLiteral("message numero %1 sur le site vitrine").arg(i);
        conversation.messages.append(message);
    }
    // Held in memory only: the engine is not bound to a file until a turn saves it.
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->loadConversation(conversation, project);
    // Taken before compacting, it shows that the loaded messages are all counted. The low count
    // expected afterwards then comes from the compaction and not from a failed load.
    const int before = engine->messagesSinceCompaction();
    expect(before >= 30, QStringLiteral("30 messages avant compaction"), QString::number(before));
    co_await engine->compactConversation(true);
    const QList<ChatMessage>& messages = engine->messages();
    // The marker is recognised by both its system role and the start of its text, so a change to
    // that wording in the engine must be made here too.
    expect(std::any_of(messages.begin(), messages.end(),
                       [](const ChatMessage& message) {
                           return message.role == QLatin1String("system") &&
                                  message.content.startsWith(
                                      QStringLiteral("\u2726 Conversation compactee"));
                       }),
           QStringLiteral("le marqueur de compaction est insere"));
    const int after = engine->messagesSinceCompaction();
    expect(after < 8, QStringLiteral("apres compaction, la fenetre du modele repart courte"),
           QString::number(after));
    // More than 30 means the original messages plus at least the marker: 31 or above. A compaction
    // that replaced the old messages with its summary would fall short.
    expect(messages.size() > 30, QStringLiteral("les anciens messages restent visibles"),
           QString::number(messages.size()));
}

} // namespace

// Apart from the calls made through the fixture, these checks put their questions straight to the
// parsers and the library. The skill checks in the second half read the run's skills folder, so
// SelfTestSkills::provide() must have filled it beforehand.
QCoro::Task<> WorkspaceChecks::blenderCompactionPaste(WorkspaceFixture& fx) {
    const ToolResult noScript = co_await fx.call(bareToolCall(QStringLiteral("blender")));
    // The refusal has to name the field to fill in, since the model has only this text to correct
    // its call with.
    expect(noScript.isError && noScript.output.contains(QStringLiteral("path")),
           QStringLiteral("blender sans script est refuse"), noScript.output);
    ToolCall notPython = bareToolCall(QStringLiteral("blender"));
    notPython.path = QStringLiteral("index.html");
    const ToolResult wrongFile = co_await fx.call(notPython);
    expect(wrongFile.isError && wrongFile.output.contains(QStringLiteral(".py")),
           QStringLiteral("blender refuse un fichier qui n'est pas un script Python"),
           wrongFile.output);

    const QString traceback = QStringLiteral(
        "Traceback (most recent call last):\n  File \"/tmp/p/workspace/scene.py\", line 8, in "
        "<module>\n    bpy.context.wm.namespaces_register_types()\nAttributeError: 'Context' "
        "object has no attribute 'wm'");
    expect(BlenderTool::pythonErrorLine(traceback, QStringLiteral("scene.py")) == 8,
           QStringLiteral("la ligne fautive du traceback est extraite"));
    expect(
        !BlenderTool::pythonErrorLine(QStringLiteral("tout va bien"), QStringLiteral("scene.py")),
        QStringLiteral("pas de ligne quand il n'y a pas de traceback"));
    // The result includes the surrounding quotes: the 3 characters a"b become the 6 of "a\"b",
    // ready to be pasted as a whole JSON value.
    const QString escaped = BlenderTool::jsonString(QStringLiteral("a\"b"));
    expect(escaped == QStringLiteral("\"a\\\"b\""),
           QStringLiteral("la ligne fautive est echappee pour un appel edit copiable"), escaped);

    // The pattern tried on this sheet differs from its first rule by the colour alone, #000 in
    // place of #101216. It is not found as it stands, yet is close enough for the hint to quote
    // the real rule.
    const QString styleSheet = QStringLiteral(
        "body {\n  margin: 0;\n  background: #101216;\n}\n#scene { position: fixed; inset: 0; }");
    const std::optional<QString> hint = FileTools::closestRegionHint(
        styleSheet, QStringLiteral("body {\n  margin: 0;\n  background: #000;\n}"));
    // The hint may be absent, so it is read only inside this branch. The other branch records a
    // failure, otherwise a missing hint would skip both checks unnoticed.
    if (hint) {
        expect(hint->contains(QStringLiteral("background: #101216")),
               QStringLiteral("l'indice d'edit cite la region reelle du fichier"), *hint);
        expect(hint->contains(QStringLiteral("recopiant 'old'")),
               QStringLiteral("l'indice d'edit ordonne de recopier tel quel"));
    } else {
        expect(false, QStringLiteral("closestRegionHint trouve une region pour un pattern proche"));
    }
    expect(!FileTools::closestRegionHint(styleSheet, QStringLiteral("zzz")),
           QStringLiteral("aucun indice pour un pattern sans rapport"));

    co_await compaction(fx.project());

    // The block is left without its closing mark. Its body is 40 lines of 12 characters and 39
    // line breaks, 519 characters in all, well over the 300 checked below.
    const std::optional<ToolCall> longBlock =
        parseWriteBlock(QStringLiteral("<<<ECRIRE donnees.js\n") +
                        joinedCopies(QStringLiteral("const x = 1;"), 40));
    if (longBlock)
        expect(longBlock->tool == QLatin1String("write") &&
                   longBlock->path == QStringLiteral("donnees.js") &&
                   longBlock->content.value_or(QString()).size() > 300,
               QStringLiteral("un bloc ECRIRE sans >>> final ecrit quand meme le contenu"));
    else
        expect(false, QStringLiteral("parseWriteBlock tolere l'absence du >>> final"));
    // The same unclosed form with a body of 5 characters. Together the two checks hold the rule
    // that length decides whether an unclosed block is kept or taken for a cut answer.
    expect(!parseWriteBlock(QStringLiteral("<<<ECRIRE a.js\ncourt")),
           QStringLiteral("un bloc tronque trop court reste refuse (vrai accident)"));

    QStringList pasted;
    // The single arg() fills both places of %1: for 3 the line reads "const ligne3 = { valeur: 3
    // };". The lines therefore all differ, and nothing fences them off.
    for (int i = 1; i <= 25; ++i)
        pasted.append(QStringLiteral("const ligne%1 = { valeur: %1 };").arg(i));
    const QString fenced = QStringLiteral("Voici le code :\n```js\n") +
                           joinedCopies(QStringLiteral("let x = 1;"), 12) + QStringLiteral("\n```");
    // Each row pairs an answer with the verdict expected for it. The rows that must pass are as
    // important as the others: file names in a sentence, or a one-line command in a fence, must
    // not be taken for pasted code.
    const struct {
        const char* label;
        QString text;
        bool expected;
    } pastes[] = {
        {"un code colle sans barrieres est detecte",
         QStringLiteral("Voici le fichier :\n") + pasted.join('\n'), true},
        {"une conclusion normale n'est pas prise pour du code",
         QStringLiteral("Le site est fini. Trois fichiers : index.html, style.css, app.js. Ouvre "
                        "index.html pour le voir."),
         false},
        {"un fichier colle en bloc ``` est detecte", fenced, true},
        {"plusieurs blocs aussi", fenced + QStringLiteral("\n```html\n<div>\n</div>\n```"), true},
        {"un petit exemple de 1-2 lignes reste permis",
         QStringLiteral("Utilise `npm run dev`.\n```sh\nnpm run dev\n```\nVoila."), false},
        {"une vraie conclusion sans code passe",
         QStringLiteral("J'ai cree index.html, style.css et main.js. Le jeu marche."), false},
        {"un bloc laisse ouvert par une reponse coupee est detecte",
         QStringLiteral("```js\n") + joinedCopies(QStringLiteral("code"), 20), true},
    };
    for (const auto& row : pastes)
        expect(answerPastesCode(row.text) == row.expected, QString::fromUtf8(row.label));

    // A skill or sheet of the user's own that the program cannot load, in place of which the run
    // checks its own.
    for (const QString& problem : SelfTestSkills::usersThatDoNotLoad())
        expect(false,
               QStringLiteral("la competence de l'utilisateur se charge : ") +
                   problem.section(QStringLiteral(" \u2014 "), 0, 0),
               problem.section(QStringLiteral(" \u2014 "), 1));
    // The sheets are listed by bare name: three-js/references/controles.md must appear as
    // "controles", with neither the folder nor the extension.
    const QStringList sheets = SkillLibrary::references(QStringLiteral("three-js"));
    const bool hasControls = sheets.contains(QStringLiteral("controles"));
    expect(hasControls && sheets.contains(QStringLiteral("physique-collisions")),
           QStringLiteral("les fiches de three-js sont detectees"),
           sheets.join(QStringLiteral(", ")));
    // The body must give the sheet in its "skill/sheet" form, the very name that the next call
    // passes to the skill tool.
    const std::optional<Skill> threeJs = SkillLibrary::load(QStringLiteral("three-js"));
    expect(threeJs && threeJs->body.contains(QStringLiteral("three-js/controles")),
           QStringLiteral("la competence annonce ses fiches"),
           hasControls ? QString() : missingSkill(QStringLiteral("three-js/controles")));
    // ownText() splits this name at the slash to find the sheet's file, and the tool gets the same
    // name, so both sides speak of one sheet.
    ToolCall sheet = bareToolCall(QStringLiteral("skill"));
    sheet.name = QStringLiteral("three-js/controles");
    const ToolResult loaded = co_await fx.call(sheet);
    expect(!loaded.isError && givesOwnText(loaded, *sheet.name),
           QStringLiteral("une fiche se charge par competence/fiche"), loaded.output.left(80));
    ToolCall designSheet = bareToolCall(QStringLiteral("skill"));
    designSheet.name = QStringLiteral("design-web/qa-navigateur");
    const ToolResult designLoaded = co_await fx.call(designSheet);
    expect(!designLoaded.isError && givesOwnText(designLoaded, *designSheet.name),
           QStringLiteral("les fiches de design-web se chargent aussi"),
           designLoaded.output.left(80));
    // The skill exists and only the sheet does not, so the error has to come from the sheet's
    // name.
    ToolCall unknownSheet = bareToolCall(QStringLiteral("skill"));
    unknownSheet.name = QStringLiteral("three-js/fiche-inexistante");
    expect((co_await fx.call(unknownSheet)).isError,
           QStringLiteral("une fiche inconnue est signalee"));

    // The two names differ by the "s" that ends "directions": one letter to insert, hence a
    // distance of 1.
    expect(SkillLibrary::editDistance(QStringLiteral("direction-artistiques"),
                                      QStringLiteral("directions-artistiques")) == 1,
           QStringLiteral("la distance d'edition est exacte"));
    const QString artDirections = QStringLiteral("directions-artistiques");
    // Asked first, so that a failure below can say whether the skill is missing or whether the
    // nearly right name was not matched.
    const bool hasArtDirections = hasSkill(artDirections);
    const std::optional<Skill> resolved =
        SkillLibrary::resolve(QStringLiteral("direction-artistiques"));
    expect(resolved && resolved->name == artDirections,
           QStringLiteral("un nom de competence au singulier est resolu"),
           hasArtDirections ? QString() : missingSkill(artDirections));
    const std::optional<Skill> exact = SkillLibrary::resolve(QStringLiteral("design-web"));
    expect(exact && exact->name == QLatin1String("design-web"),
           QStringLiteral("un nom exact reste prioritaire"));
    expect(!SkillLibrary::resolve(QStringLiteral("truc-completement-autre")),
           QStringLiteral("un nom trop eloigne n'est pas devine"));
    // The parser keeps the name as it was written, missing letter included. Finding the skill
    // behind it is left to the moment the call is run, which is tested further down.
    const std::optional<ToolCall> nearCall =
        tryParseTool(QStringLiteral(R"({"tool":"direction-artistiques"})"));
    expect(nearCall && nearCall->tool == QLatin1String("direction-artistiques"),
           QStringLiteral("un appel d'outil presque juste est reconnu comme appel"));
    expect(!tryParseTool(QStringLiteral(R"(Voici la config {"tool": "Mon Outil X"} du projet)")),
           QStringLiteral("du JSON quelconque dans la prose n'est pas pris pour un outil"));
    // The whole path at once: the misspelt name arrives as a tool, and the output must hold the
    // text of the correctly named skill, read here under its full name.
    const ToolResult skillAsTool =
        co_await fx.call(bareToolCall(QStringLiteral("direction-artistiques")));
    expect(!skillAsTool.isError && givesOwnText(skillAsTool, artDirections),
           QStringLiteral("un nom de competence en guise d'outil charge la competence"),
           hasArtDirections ? skillAsTool.output.left(80) : missingSkill(artDirections));
    // No skill comes near this name, so the call must fail, and its message must mention "skill"
    // to show the model the way.
    const ToolResult phantom = co_await fx.call(bareToolCall(QStringLiteral("outil-fantome")));
    expect(phantom.isError && phantom.output.contains(QStringLiteral("skill")),
           QStringLiteral("un outil inconnu explique comment charger une competence"),
           phantom.output);
}
