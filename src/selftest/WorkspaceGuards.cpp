// The workspace guards of the file tools, the plan tool's checklist and the project memory.
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

namespace {

using WorkspaceCalls::edit;
using WorkspaceCalls::onPath;
using WorkspaceCalls::write;

// `etape` is the number of the step in progress, counted from 1.
ToolCall plan(const QStringList& steps, qint64 etape) {
    ToolCall call;
    call.tool = QStringLiteral("plan");
    call.steps = steps;
    call.etape = etape;
    return call;
}

} // namespace

// Starts from the src/index.js that the file tools stretch left, and removes its own guard folder
// and KORVU.md at the end. In between, the record of seen files is cleared before each scenario
// that depends on it.
QCoro::Task<> WorkspaceChecks::guardsPlanMemory(WorkspaceFixture& fx) {
    using SelfTest::expect;
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();
    const QString pre = QStringLiteral("guard/pre.txt");
    const QString neuf = QStringLiteral("guard/neuf.txt");

    ToolCall shell;
    shell.tool = QStringLiteral("execute");
    // The doubled backslash reaches the shell as \n, which printf itself turns into a line break.
    shell.command = QStringLiteral("printf 'ete precedee\\n'");
    ToolResult r = co_await fx.call(shell);
    expect(r.output.contains(QLatin1String("ete precedee")),
           QStringLiteral("sortie shell lisible"));

    r = co_await fx.call(write(QStringLiteral("../../evade.txt"), QStringLiteral("x")));
    expect(r.isError, QStringLiteral("ecriture hors du workspace refusee"), r.output);

    r = co_await fx.call(onPath(QStringLiteral("read"), QStringLiteral("/etc/hosts")));
    expect(r.isError, QStringLiteral("lecture d'un chemin absolu refusee"), r.output);

    // Two levels above the workspace: the refusal has to come before anything is removed, since
    // this path covers more than the project's own files.
    r = co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("../..")));
    expect(r.isError, QStringLiteral("suppression hors du workspace refusee"), r.output);

    r = co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("src/index.js")));
    expect(!r.isError, QStringLiteral("delete supprime un fichier"), r.output);

    // Confirms the deletion by its effect: reading the same path must now fail.
    r = co_await fx.call(onPath(QStringLiteral("read"), QStringLiteral("src/index.js")));
    expect(r.isError, QStringLiteral("le fichier supprime n'est plus lisible"));

    // A file that exists on disk but that this task never read.
    pm.forgetSeenFiles(temp);
    (void)co_await fx.call(onPath(QStringLiteral("mkdir"), QStringLiteral("guard")));
    (void)pm.writeFile(temp, pre, QStringLiteral("alpha\nbeta\n"));
    // Cleared again after the file is prepared, so that nothing done during the preparation can
    // count as having read it.
    pm.forgetSeenFiles(temp);
    // The same call is made twice, before and after a read. As nothing else changes, the read
    // alone explains the different result.
    const ToolCall firstEdit = edit(pre, QStringLiteral("alpha"), QStringLiteral("ALPHA"));
    r = co_await fx.call(firstEdit);
    expect(r.isError, QStringLiteral("edit refuse un fichier jamais lu"), r.output);
    expect(r.output.contains(QLatin1String("lire")), QStringLiteral("le refus explique quoi faire"),
           r.output);

    (void)co_await fx.call(onPath(QStringLiteral("read"), pre));
    r = co_await fx.call(firstEdit);
    expect(!r.isError, QStringLiteral("edit passe une fois le fichier lu"), r.output);

    // Forgets the read of the previous scenario, so the edit below can be allowed only because the
    // task has just written the file.
    pm.forgetSeenFiles(temp);
    (void)co_await fx.call(write(neuf, QStringLiteral("un\ndeux\n")));
    r = co_await fx.call(edit(neuf, QStringLiteral("un"), QStringLiteral("UN")));
    expect(!r.isError, QStringLiteral("un fichier qu'il vient d'ecrire est modifiable"), r.output);

    (void)co_await fx.call(onPath(QStringLiteral("read"), pre));
    // The file has just been read, so the refusal cannot come from the rule on unread files. It
    // must come from the comment standing in for the rest of the code, which would have replaced
    // the "beta" line.
    r = co_await fx.call(write(pre, QStringLiteral("ALPHA\n// ... reste du code inchange\n")));
    expect(r.isError, QStringLiteral("write refuse un contenu tronque"), r.output);

    // At this point the file holds "ALPHA" and "beta". The refused text has no "beta", so finding
    // it proves that nothing was written.
    const auto original = pm.readFile(temp, pre);
    expect(original.ok() && original->contains(QLatin1String("beta")),
           QStringLiteral("le fichier original est intact apres le refus"));

    r = co_await fx.call(write(pre, QStringLiteral("ALPHA\nBETA\n")));
    expect(!r.isError, QStringLiteral("un contenu complet passe"), r.output);

    // The counterpart of the refusal above: three dots inside a string are ordinary code, so dots
    // alone must not count as a truncated text.
    r = co_await fx.call(
        write(neuf, QStringLiteral("let x = [1, 2, 3];\nconsole.log('a...b');\n")));
    expect(!r.isError,
           QStringLiteral("du vrai code avec des points de suspension n'est pas bloque"), r.output);

    const QStringList steps{QStringLiteral("Creer src"), QStringLiteral("Ecrire html"),
                            QStringLiteral("Ecrire css")};
    r = co_await fx.call(plan(steps, 2));
    // With step 2 in progress, step 1 is shown as done "[x]" and step 2 as current "[>]". The
    // optional fields are tested before they are read, so a result without a checklist fails the
    // check instead of crashing.
    expect(!r.isError && r.steps && r.steps->size() == 3 && r.currentStep && *r.currentStep == 2,
           QStringLiteral("l'outil plan renvoie sa checklist"), r.output);
    expect(r.output.contains(QLatin1String("[x] Creer src")) &&
               r.output.contains(QLatin1String("[>] Ecrire html")),
           QStringLiteral("les etapes faites et en cours sont marquees"), r.output);

    r = co_await fx.call(plan(QStringList(), 1));
    expect(r.isError, QStringLiteral("un plan vide est refuse"));

    // Has to run before KORVU.md is written below, as that file is what gives the project a
    // memory.
    expect(!pm.projectMemory(temp), QStringLiteral("aucune memoire projet au depart"));

    (void)co_await fx.call(write(QStringLiteral("KORVU.md"),
                                 QStringLiteral("# Conventions\nBuild : npm run build\n")));
    // Written through the tool but read through the store, which shows that an ordinary write by
    // the agent is enough to set the project memory.
    const std::optional<QString> memory = pm.projectMemory(temp);
    expect(memory && memory->contains(QLatin1String("npm run build")),
           QStringLiteral("TIRVA.md est relu comme memoire du projet"),
           memory.value_or(QStringLiteral("nil")));

    (void)co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("guard")));
    (void)co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("KORVU.md")));
}
