// The file tools and the shell tool, run for real on the temporary project.
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

namespace {

using WorkspaceCalls::edit;
using WorkspaceCalls::onPath;
using WorkspaceCalls::tool;

ToolCall command(const QString& line) {
    ToolCall call = tool(QStringLiteral("execute"));
    call.command = line;
    return call;
}

// Serves both glob and grep, which read their search text from the same field: a file name pattern
// for one, a text for the other.
ToolCall withPattern(const QString& name, const QString& pattern) {
    ToolCall call = tool(name);
    call.pattern = pattern;
    return call;
}

} // namespace

// One file is followed through its life: written as src/lib/app.js, edited, searched, then moved
// to src/index.js. The next stretch deletes it under that last name, so neither the order nor the
// final path can change alone.
QCoro::Task<> WorkspaceChecks::fileTools(WorkspaceFixture& fx) {
    using SelfTest::expect;
    const QString app = QStringLiteral("src/lib/app.js");

    ToolResult r = co_await fx.call(onPath(QStringLiteral("mkdir"), QStringLiteral("src/lib")));
    expect(!r.isError, QStringLiteral("mkdir cree une arborescence"), r.output);

    ToolCall write = onPath(QStringLiteral("write"), app);
    // The edits below depend on this text: "return 1;" occurs once, while the letter "n" occurs
    // several times.
    write.content = QStringLiteral("function main() {\n  return 1;\n}\n");
    r = co_await fx.call(write);
    expect(!r.isError, QStringLiteral("write cree un fichier"), r.output);

    r = co_await fx.call(onPath(QStringLiteral("read"), app));
    expect(r.output.contains(QLatin1String("function main")),
           QStringLiteral("read relit le contenu"), r.output);

    r = co_await fx.call(edit(app, QStringLiteral("return 1;"), QStringLiteral("return 42;")));
    expect(!r.isError, QStringLiteral("edit remplace un passage unique"), r.output);

    // Reads the file again, because the edit's own answer would not prove that the change reached
    // the disk.
    r = co_await fx.call(onPath(QStringLiteral("read"), app));
    expect(r.output.contains(QLatin1String("return 42;")),
           QStringLiteral("edit a bien ete applique"));

    // "n" is found in "function", "main" and "return", so the tool cannot know which one is meant
    // and must refuse.
    r = co_await fx.call(edit(app, QStringLiteral("n"), QStringLiteral("N")));
    expect(r.isError, QStringLiteral("edit refuse un motif ambigu"), r.output);

    r = co_await fx.call(edit(app, QStringLiteral("absent"), QStringLiteral("x")));
    expect(r.isError, QStringLiteral("edit signale un motif introuvable"));

    r = co_await fx.call(onPath(QStringLiteral("list"), QStringLiteral("src")));
    expect(r.output.contains(QLatin1String("lib/")),
           QStringLiteral("list affiche les sous-dossiers"), r.output);

    // The pattern names no folder although the file lies two levels down, and the result must give
    // its whole relative path.
    r = co_await fx.call(withPattern(QStringLiteral("glob"), QStringLiteral("*.js")));
    expect(r.output.contains(app), QStringLiteral("glob trouve en profondeur"), r.output);

    r = co_await fx.call(withPattern(QStringLiteral("grep"), QStringLiteral("main")));
    expect(r.output.contains(QLatin1String("app.js")), QStringLiteral("grep trouve le texte"),
           r.output);

    // For a move, `path` is the source and `to` the destination.
    ToolCall move = onPath(QStringLiteral("move"), app);
    move.to = QStringLiteral("src/index.js");
    r = co_await fx.call(move);
    expect(!r.isError, QStringLiteral("move renomme"), r.output);

    // Read through the store and not the read tool, so the check does not rest on the tool layer
    // that made the move.
    const bool readable = fx.pm().readFile(fx.projectId(), QStringLiteral("src/index.js")).ok();
    expect(readable, QStringLiteral("le fichier deplace est lisible"));

    // A single command serves two checks: echo for the captured output, pwd for the folder it runs
    // in.
    r = co_await fx.call(command(QStringLiteral("echo bonjour && pwd")));
    expect(r.output.contains(QLatin1String("bonjour")), QStringLiteral("execute renvoie stdout"),
           r.output);
    expect(r.output.contains(QLatin1String("workspace")),
           QStringLiteral("execute tourne dans le workspace"), r.output);

    r = co_await fx.call(command(QStringLiteral("exit 3")));
    expect(r.isError, QStringLiteral("execute signale un code de sortie non nul"));

    // About 1.3 MB, far more than a pipe usually holds, so the output must be drained while the
    // command runs or both sides would wait forever. 199999 is the last number but one, so the end
    // of the output has to be in the result.
    r = co_await fx.call(command(QStringLiteral("seq 1 200000")));
    // The detail would print over a megabyte: the label says enough.
    expect(r.output.contains(QLatin1String("199999")),
           QStringLiteral("execute encaisse une grosse sortie sans bloquer"));
}
