// Workspace checks: native tool calls of the model server, the command sandbox, the code map
// and the restore-point tool.
#include "agent/SystemPrompts.h"
#include "agent/ToolCatalogue.h"
#include "models/OllamaMessage.h"
#include "models/OllamaStreamResponse.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using SelfTest::expect;

namespace {

// The raw string pieces join into a single line with no line break, as fromJsonLine takes one
// line. The two calls differ on purpose: the first has one string argument, the second an array of
// strings and an integer, so one decode covers all the shapes checked below.
const QByteArray nativeLine =
    R"({"message":{"role":"assistant","content":"","tool_calls":[)"
    R"({"function":{"name":"chercher","arguments":{"pattern":"Demucs v4"}}},)"
    R"({"function":{"name":"plan","arguments":{"steps":["a","b"],"etape":2}}}]},"done":false})";

// Detail text for the plan check, shown so a bad conversion can be read off. Steps a and b with
// stage 2 give ["a", "b"] 2; absent steps show as [] and an absent stage as -1, which tells a
// missing argument from a wrong one.
QString stepsAndStage(const ToolCall& call) {
    QStringList quoted;
    for (const QString& step : call.steps.value_or(QStringList()))
        quoted.append(QLatin1Char('"') + step + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QStringLiteral("] ") +
           QString::number(call.etape.value_or(-1));
}

void decodedNativeCalls() {
    const std::optional<OllamaStreamResponse> response =
        OllamaStreamResponse::fromJsonLine(nativeLine);
    // The line may fail to decode or may carry no message; both cases fold into nullopt here, so
    // the guard below handles them together with a wrong number of calls.
    const std::optional<QList<OllamaToolCall>> calls =
        response && response->message ? response->message->toolCalls : std::nullopt;
    // This guard must stay ahead of at(0) and at(1), which require an index within the list. On
    // failure it records the check under the same label as the success path and gives up the rest,
    // since everything after it needs both calls.
    if (!calls || calls->size() != 2) {
        expect(false, QStringLiteral("un appel natif se decode"));
        return;
    }
    expect(calls->at(0).function.name == QStringLiteral("chercher"),
           QStringLiteral("un appel natif se decode"));
    const ToolCall search = toolCallFromNative(calls->at(0));
    expect(search.tool == QStringLiteral("chercher") &&
               search.pattern == QStringLiteral("Demucs v4"),
           QStringLiteral("les arguments natifs remplissent ToolCall"));
    const ToolCall plan = toolCallFromNative(calls->at(1));
    // Both fields are optional, and comparing an empty optional with a value is simply false, so
    // an argument lost in conversion fails the check instead of being read.
    expect(plan.steps == QStringList{QStringLiteral("a"), QStringLiteral("b")} && plan.etape == 2,
           QStringLiteral("tableaux et entiers natifs sont convertis"), stepsAndStage(plan));
    // The decoded calls go back into an assistant message, as a conversation does when it is sent
    // again, so this covers the way out as well as the way in.
    OllamaMessage echo(QStringLiteral("assistant"), QString());
    echo.toolCalls = *calls;
    const QJsonValue echoed = echo.asDict().value(QStringLiteral("tool_calls"));
    // A value that is not an array already makes this false; toArray() then gives an empty array
    // and the loop does nothing.
    bool dictionaries = echoed.isArray() && echoed.toArray().size() == 2;
    for (const QJsonValue& entry : echoed.toArray())
        dictionaries = dictionaries && entry.isObject();
    expect(dictionaries, QStringLiteral("l'echo assistant reemet tool_calls au serveur"));
}

void nativeCatalogue() {
    OllamaMessage result(QStringLiteral("tool"), QStringLiteral("resultat"));
    result.toolName = QStringLiteral("chercher");
    expect(result.asDict().value(QStringLiteral("tool_name")) ==
               QJsonValue(QStringLiteral("chercher")),
           QStringLiteral("un resultat role tool porte tool_name"));

    QStringList names;
    for (const QJsonValue& schema : AGENT_NATIVE_TOOLS()) {
        const QJsonValue function = schema.toObject().value(QStringLiteral("function"));
        // An entry without a "function" object is passed over here; if that happened to many, the
        // minimum count below would catch it.
        if (function.isObject())
            names.append(function.toObject().value(QStringLiteral("name")).toString());
    }
    // The floor of 25 keeps the loop from succeeding on an empty or truncated list, where "every
    // name is known" would hold without proving anything. The test goes one way: a name in
    // TOOL_NAMES need not appear in the native catalogue.
    bool known = names.size() >= 25;
    for (const QString& name : names)
        known = known && TOOL_NAMES().contains(name);
    expect(known, QStringLiteral("chaque outil natif du catalogue existe dans l'executeur"),
           names.join(QLatin1Char(',')));
    expect(names.contains(QStringLiteral("chercher")) && names.contains(QStringLiteral("write")) &&
               names.contains(QStringLiteral("check")),
           QStringLiteral("le catalogue natif couvre les outils essentiels"));
    const QString prompt = agentSystemPrompt(QString(), QString(), QString(), QStringLiteral("t"),
                                             std::nullopt, QString(), QString(), true);
    expect(prompt.contains(QStringLiteral("APPELS D'OUTILS NATIFS")),
           QStringLiteral("le prompt natif annonce les outils API"));
    // Only the name is set, the arguments keep their default state. The conversion must still
    // carry the name across, so that such a call gets a tool's answer rather than vanishing.
    OllamaToolCall bare;
    bare.function.name = QStringLiteral("write");
    expect(toolCallFromNative(bare).tool == QStringLiteral("write"),
           QStringLiteral("un appel natif sans arguments atteint quand meme l'executeur"));
}

QCoro::Task<> sandbox(WorkspaceFixture& fx) {
    // Because of &&, cat runs only if the redirection succeeded, so "ok" in the output shows the
    // file was both written and read back inside the workspace.
    const ToolResult inside = co_await fx.call(
        workspaceCall(QStringLiteral("execute"), "command",
                      QStringLiteral("echo ok > sable_test.txt && cat sable_test.txt")));
    expect(!inside.isError && inside.output.contains(QStringLiteral("ok")),
           QStringLiteral("le bac a sable laisse ecrire dans le workspace"), inside.output);

    // The probe sits directly in the home directory, outside the workspace. Its path is put in
    // single quotes for the shell, so a space in it does not split the redirection target.
    const QString probe = QDir::homePath() + QStringLiteral("/korvu_sandbox_probe.txt");
    const ToolResult outside = co_await fx.call(
        workspaceCall(QStringLiteral("execute"), "command",
                      QStringLiteral("echo intrusion > '") + probe + QLatin1Char('\'')));
    // Both halves count: the tool has to report the failure, and the disk has to show that no file
    // appeared.
    expect(outside.isError && !QFile::exists(probe),
           QStringLiteral("le bac a sable refuse d'ecrire hors du workspace"), outside.output);
    // Runs whatever the outcome. A probe left behind by a failed run would make the existence test
    // above fail in the next one too; removing a missing file merely returns false.
    QFile::remove(probe);
    co_await fx.call(
        workspaceCall(QStringLiteral("delete"), "path", QStringLiteral("sable_test.txt")));

    // Nothing here starts the command; only the program and its arguments are inspected. They are
    // joined without a separator, so the path is found whether it stands alone or inside a longer
    // argument.
    const Sandbox::Invocation invocation =
        ProjectManager::sandboxedInvocation(QStringLiteral("ls"), QStringLiteral("/tmp/x"));
    expect(invocation.exe.contains(QStringLiteral("bwrap")) &&
               invocation.args.join(QString()).contains(QStringLiteral("/tmp/x")),
           QStringLiteral("l'invocation sandbox cible le workspace du projet"));
}

QCoro::Task<> codeMap(WorkspaceFixture& fx) {
    // The sample mixes declarations the map must show with a plain variable it must leave out; the
    // HTML file adds an element id.
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path", QStringLiteral("carte/app.js"),
                                   "content",
                                   QStringLiteral("function dessiner(x) {}\nclass Calque {}\n"
                                                  "const majEtat = (s) => {}\nlet total = 3\n")));
    co_await fx.call(
        workspaceCall(QStringLiteral("write"), "path", QStringLiteral("carte/page.html"), "content",
                      QStringLiteral("<div id=\"galerie\"><span>rien</span></div>\n")));
    const ToolResult map = co_await fx.call(workspaceCall(QStringLiteral("carte")));
    // The exclusion looks for "total = 3" and not just "total", so the bare word elsewhere in the
    // map's text does not fail the check.
    expect(!map.isError && map.output.contains(QStringLiteral("dessiner")) &&
               map.output.contains(QStringLiteral("Calque")) &&
               map.output.contains(QStringLiteral("galerie")) &&
               !map.output.contains(QStringLiteral("total = 3")),
           QStringLiteral("la carte liste fonctions, classes et ids, pas les variables banales"),
           map.output.left(200));
    co_await fx.call(workspaceCall(QStringLiteral("delete"), "path", QStringLiteral("carte")));
}

// The order is the test: each checkpoint must follow its own write, since it is what keeps that
// state. The same tool then lists points when called bare, shows an old version with "to" set to
// "voir", and restores when given a path and a point without "to".
QCoro::Task<> history(WorkspaceFixture& fx) {
    const QString memo = QStringLiteral("memo.txt");
    const QString first = QStringLiteral("test historique v1");
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path", memo, "content",
                                   QStringLiteral("version un")));
    co_await fx.pm().checkpoint(fx.projectId(), first);
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path", memo, "content",
                                   QStringLiteral("version deux")));
    co_await fx.pm().checkpoint(fx.projectId(), QStringLiteral("test historique v2"));

    const ToolResult list = co_await fx.call(workspaceCall(QStringLiteral("historique")));
    expect(!list.isError && list.output.contains(first),
           QStringLiteral("historique liste les points de restauration"), list.output.left(150));

    // The point is found by its label. If none matches, id stays empty and the calls below still
    // run, leaving their own checks to judge the result.
    QString id;
    for (const Checkpoint& point : co_await fx.pm().checkpoints(fx.projectId())) {
        if (point.label == first) {
            id = point.id;
            break;
        }
    }
    // At this moment the file holds "version deux", so "version un" in the output can only come
    // from the restore point.
    const ToolResult shown = co_await fx.call(workspaceCall(
        QStringLiteral("historique"), "path", memo, "to", QStringLiteral("voir"), "name", id));
    expect(!shown.isError && shown.output.contains(QStringLiteral("version un")),
           QStringLiteral("historique 'voir' lit l'ancienne version sans toucher au fichier"),
           shown.output);
    // This read must stay between viewing and restoring: it shows that viewing changed nothing,
    // which could no longer be told after the restore.
    const ToolResult current =
        co_await fx.call(workspaceCall(QStringLiteral("read"), "path", memo));
    expect(current.output.contains(QStringLiteral("version deux")),
           QStringLiteral("le fichier actuel reste intact apres 'voir'"));
    const ToolResult restored =
        co_await fx.call(workspaceCall(QStringLiteral("historique"), "path", memo, "name", id));
    expect(!restored.isError, QStringLiteral("historique restaure le fichier"), restored.output);
}

} // namespace

// The first two checks need no fixture and run synchronously; the other three share its workspace
// and are awaited one by one, so their files do not mix. sandbox and codeMap delete what they
// wrote, while history leaves memo.txt behind, which a check added after it would find.
QCoro::Task<> WorkspaceChecks::nativeCallsSandboxCodeMap(WorkspaceFixture& fx) {
    decodedNativeCalls();
    nativeCatalogue();
    co_await sandbox(fx);
    co_await codeMap(fx);
    co_await history(fx);
}
