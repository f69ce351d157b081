// Remote MCP tools, the sub-agent guards, the syntax check of written files, the background
// process tools, the consent rule of page loads, and web reading.
#include "backends/web/WebReader.h"
#include "core/SignalOnce.h"
#include "selftest/McpTestServer.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <chrono>

namespace {

using WorkspaceCalls::tool;
using WorkspaceCalls::write;

using SelfTest::expect;

using SelfTest::nil;
// Used just to ask whether a call needs permission; the calls that carry it are not run here.
const QString remoteSite = QStringLiteral("https://www.example.com/");

// The name has the form "server/tool". Without arguments the field stays unset, which is how the
// calls meant to be refused are made.
ToolCall mcp(const QString& qualified, std::optional<JSONValue> arguments = std::nullopt) {
    ToolCall call = tool(QStringLiteral("mcp"));
    call.name = qualified;
    call.arguments = std::move(arguments);
    return call;
}

ToolCall command(const QString& name, const QString& line) {
    ToolCall call = tool(name);
    call.command = line;
    return call;
}

// One result page of the public search service: a result behind its redirect link, then one
// linked directly, each with its summary.
const QString searchPage = QStringLiteral(
    R"(<div><a rel="nofollow" class="result__a" href="//recherche.example/l/?uddg=https%3A%2F%2Ffr.wikipedia.org%2Fwiki%2FPython_(langage)&rut=x">Python — <b>Wikipedia</b></a>)"
    "\n"
    R"(<a class="result__snippet" href="#">Python est un <b>langage</b> de programmation interprete.</a>)"
    "\n"
    R"(<a rel="nofollow" class="result__a" href="https://www.python.org/">Python.org</a>)"
    "\n"
    R"(<a class="result__snippet" href="#">The official home of the Python Programming Language.</a></div>)");
// The address expected from the first result's link: the uddg parameter is percent-decoded, %3A
// and %2F becoming ":" and "/", and it ends before "&rut=x".
const QString articleAddress = QStringLiteral("https://fr.wikipedia.org/wiki/Python_(langage)");

// Holds one case for each thing flattening must handle: an entity in a paragraph, a script whose
// text must vanish, and preformatted code with an escaped "<".
const QString pageToFlatten = QStringLiteral(
    "<html><head><style>body{}</style></head><body><h1>Titre</h1><p>Un &amp; deux</p>"
    "<script>ignore()</script><pre>let a = 1 &lt; 2;</pre></body></html>");

// Whether the search page's host takes a connection: a search that reached it and failed (a
// refusal, a page without results) is a failure, not a machine without network.
QCoro::Task<bool> searchHostReached() {
    const QUrl page(WebReader::searchPage());
    // Without a host there is nothing to connect to. The answer is the same as for no network, so
    // the caller skips the search check.
    if (page.host().isEmpty()) co_return false;
    QTcpSocket socket;
    // Starts the connection without waiting for it. A port given in the address wins; otherwise
    // http means 80 and anything else 443.
    socket.connectToHost(page.host(),
                         quint16(page.port(page.scheme() == QLatin1String("http") ? 80 : 443)));
    // Settled once connected, or unconnected again after a refusal or a failed lookup.
    QElapsedTimer clock;
    clock.start();
    // The limit covers the whole attempt and not one wait: each pass waits for what is left, so
    // after 3 s the next wait may last 7 s at most.
    constexpr qint64 limitMs = 10'000;
    // A loop is needed because the socket passes through lookup and connecting states, and each
    // change emits the same signal. Waiting for one signal would stop at an intermediate state.
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < limitMs) {
        co_await SignalOnce(&socket, &QAbstractSocket::stateChanged,
                            {.limit = std::chrono::milliseconds(limitMs - clock.elapsed())});
    }
    // After a timeout the socket is still in an intermediate state, which counts as not reached.
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace

// Relies on the MCP server started at the end of recurrencesReportEscalation and stops it after
// the last remote call. The later groups do not use it, but they have an order of their own: the
// log is read before any process is launched, then while one runs, and the processes are stopped
// last.
QCoro::Task<> WorkspaceChecks::remoteToolsAndProcesses(WorkspaceFixture& fx) {
    const QString catalogue = McpTestServer::catalogue();
    expect(catalogue.contains(QLatin1String("calc/additionner")),
           QStringLiteral("le catalogue MCP liste les outils distants"), catalogue);
    // Made before the call: a braced list inside an awaited expression trips the compiler.
    const JSONValue::Object twoAndThree{{QStringLiteral("a"), 2}, {QStringLiteral("b"), 3}};
    // The tool runs on the test server, so the answer 2 + 3 = 5 shows that the arguments went out
    // and the result came back. Trimming ignores a trailing line break.
    const ToolResult sum =
        co_await fx.call(mcp(QStringLiteral("calc/additionner"), JSONValue(twoAndThree)));
    expect(!sum.isError && sum.output.trimmed() == QLatin1String("5"),
           QStringLiteral("un outil MCP distant s'appelle et repond"), sum.output);
    // The server part of the name is unknown, so the error must list the declared one. This needs
    // the test server still running.
    const ToolResult unknown = co_await fx.call(mcp(QStringLiteral("inconnu/outil")));
    expect(unknown.isError && unknown.output.contains(QLatin1String("calc")),
           QStringLiteral("un serveur inconnu liste ceux declares"), unknown.output);
    const ToolResult noSlash = co_await fx.call(mcp(QStringLiteral("sans-slash")));
    expect(noSlash.isError && noSlash.output.contains(QLatin1String("serveur/outil")),
           QStringLiteral("le format du nom est explique"), noSlash.output);
    McpTestServer::stop();

    const ToolResult nested = co_await fx.subAgentProbe();
    expect(nested.isError && nested.output.contains(QLatin1String("toi-meme")),
           QStringLiteral("une sous-tache ne peut pas s'imbriquer"), nested.output);
    // No goal is set on the call, and that alone must be refused.
    const ToolResult noGoal = co_await fx.call(tool(QStringLiteral("soustache")));
    expect(noGoal.isError, QStringLiteral("objectif manquant refuse"), noGoal.output);

    // Writing a file also checks its syntax, so the verdict is read from the result of the write
    // itself. The stray semicolon after the brace makes this script invalid.
    const ToolResult brokenJs = co_await fx.call(
        write(QStringLiteral("lint/casse.js"), QStringLiteral("const a = {;\nconsole.log(a);")));
    // Without a node that runs, the JavaScript checks judge nothing: each says why in a skip line.
    const qsizetype unchecked = brokenJs.output.indexOf(QLatin1String("Syntaxe non verifiee : "));
    // The marker is 23 characters long, and what follows it up to the end of the line is the
    // reason. From "Syntaxe non verifiee : node absent" this keeps "node absent". An empty string
    // means the marker was not found and the checks can judge.
    const QString noNode =
        unchecked < 0 ? QString() : brokenJs.output.mid(unchecked + 23).section(u'\n', 0, 0);
    // The first write decides for the three JavaScript checks: with a reason in noNode they are
    // reported as skipped, otherwise they are judged as usual.
    const auto expectJs = [&](bool condition, const QString& label, const QString& detail) {
        if (noNode.isEmpty()) {
            expect(condition, label, detail);
        } else {
            SelfTest::skip(label + QStringLiteral(" : ") + noNode);
        }
    };
    expectJs(brokenJs.isError && brokenJs.output.contains(QLatin1String("INVALIDE")),
             QStringLiteral("une erreur de syntaxe JS est signalee a l'ecriture"), brokenJs.output);
    const ToolResult goodJs = co_await fx.call(
        write(QStringLiteral("lint/bon.js"), QStringLiteral("const a = 1;\nconsole.log(a);")));
    expectJs(!goodJs.isError, QStringLiteral("du JS valide passe sans bruit"), goodJs.output);
    // The imported y.js is not created, so the check must look at syntax alone and accept import
    // and export without resolving them.
    const ToolResult module =
        co_await fx.call(write(QStringLiteral("lint/module.js"),
                               QStringLiteral("import { x } from './y.js';\nexport const z = x;")));
    expectJs(!module.isError, QStringLiteral("un module ES valide n'est pas pris pour une erreur"),
             module.output);
    const ToolResult brokenJson =
        co_await fx.call(write(QStringLiteral("lint/casse.json"), QStringLiteral(R"({"a": 1,,})")));
    expect(brokenJson.isError, QStringLiteral("un JSON invalide est signale"), brokenJson.output);
    const ToolResult goodJson =
        co_await fx.call(write(QStringLiteral("lint/bon.json"), QStringLiteral(R"({"a": 1})")));
    expect(!goodJson.isError, QStringLiteral("un JSON valide passe"), goodJson.output);
    ToolCall removeLint = tool(QStringLiteral("delete"));
    removeLint.path = QStringLiteral("lint");
    co_await fx.call(removeLint);

    // Has to come before the first launch, since it tests the log with no process.
    const ToolResult emptyLog = co_await fx.call(tool(QStringLiteral("journal")));
    expect(emptyLog.isError, QStringLiteral("journal sans processus le dit"), emptyLog.output);
    // Port 0 lets the system choose a free port, so the check cannot collide with a server already
    // running, and the loopback address keeps it off the network.
    const ToolResult server = co_await fx.call(command(
        QStringLiteral("lancer"), QStringLiteral("python3 -m http.server 0 --bind 127.0.0.1")));
    expect(!server.isError, QStringLiteral("un serveur demarre en arriere-plan"), server.output);
    const ToolResult log = co_await fx.call(tool(QStringLiteral("journal")));
    expect(!log.isError && log.output.contains(QLatin1String("actif")),
           QStringLiteral("le journal montre le processus actif"), log.output);
    // The command false exits at once with a failure status, so the launch must notice an early
    // death instead of reporting a start.
    const ToolResult dying =
        co_await fx.call(command(QStringLiteral("lancer"), QStringLiteral("false")));
    expect(dying.isError, QStringLiteral("une commande qui meurt aussitot est signalee"),
           dying.output);
    // Also ends the Python server launched above, which would otherwise keep running after these
    // checks.
    const ToolResult stopped = co_await fx.call(tool(QStringLiteral("arreter")));
    expect(!stopped.isError, QStringLiteral("arreter repond toujours"), stopped.output);

    ToolCall remoteCheck = tool(QStringLiteral("check"));
    remoteCheck.path = remoteSite;
    expect(remoteCheck.needsPermission(),
           QStringLiteral("verifier un site distant demande la permission"));
    // The scheme is http, and a port and a path are present, so it is the local host that must
    // make this call free.
    ToolCall localCheck = tool(QStringLiteral("check"));
    localCheck.path = QStringLiteral("http://localhost:3000/x");
    expect(!localCheck.needsPermission(), QStringLiteral("verifier une page locale reste libre"));
    // This tool receives a remote address in url, whereas the check above carries it in path; the
    // rule must cover both fields.
    ToolCall remoteNavigation = tool(QStringLiteral("naviguer"));
    remoteNavigation.url = remoteSite;
    expect(remoteNavigation.needsPermission(),
           QStringLiteral("naviguer vers un site distant demande la permission"));

    const QList<WebReader::SearchResult> results = WebReader::parseSearchResults(searchPage, 8);
    expect(results.size() == 2, QStringLiteral("les resultats de recherche sont extraits"),
           QString::number(results.size()));
    // Taking the first element of an empty list is not allowed in Qt, so an empty result becomes
    // an empty optional and the checks below fail cleanly.
    const std::optional<WebReader::SearchResult> first =
        results.isEmpty() ? std::nullopt : std::optional(results.first());
    expect(first && first->url == articleAddress,
           QStringLiteral("l'URL reelle est depliee du redirecteur"), first ? first->url : nil);
    expect(first && first->title.contains(QLatin1String("Wikipedia")),
           QStringLiteral("le titre est nettoye du HTML"), first ? first->title : nil);
    expect(first && first->snippet.contains(QLatin1String("langage")),
           QStringLiteral("le resume accompagne chaque resultat"));

    ToolCall search = tool(QStringLiteral("chercher"));
    search.pattern = QStringLiteral("documentation python langage");
    const ToolResult found = co_await fx.call(search);
    // The search needs the network (or a stand-in search page); offline it cannot run.
    bool reached = true;
    // The host is probed only after a failed search. If it accepts a connection, the failure is
    // counted; if not, the check is skipped.
    if (found.isError) reached = co_await searchHostReached();
    if (!reached) {
        SelfTest::skip(QStringLiteral("recherche en ligne : pas de reseau"));
    } else {
        expect(!found.isError && found.output.contains(QLatin1String("http")),
               QStringLiteral("la recherche en ligne renvoie des liens reels"),
               found.output.left(200));
    }

    // Entities must be decoded after the tags are dealt with: "&lt;" has to end up as a plain "<"
    // in the code line and not be taken for the start of a tag.
    const QString text = WebReader::flatten(pageToFlatten);
    expect(text.contains(QLatin1String("Titre")) && text.contains(QLatin1String("Un & deux")) &&
               text.contains(QLatin1String("let a = 1 < 2;")),
           QStringLiteral("le HTML est aplati en texte lisible"), text);
    expect(!text.contains(QLatin1String("ignore()")),
           QStringLiteral("les scripts sont retires de la page"), text);
}
