/*
 * Runs a fixed list of shell commands through the agent's tool in a throwaway project and prints
 * two lines for each. The exit code is 0 even when a command or the project's creation fails, so
 * the outcome is read from the printed lines.
 */
#include "app/HeadlessModes.h"
#include "core/Text.h"
#include "store/ProjectManager.h"

// "--npmtest": node and npm tried through the agent's own shell tool, in a project made for
// the trial and deleted after it.

namespace {

const QString trialProject = QStringLiteral("__npmtest__");

// The first two non-blank lines of the output, joined.
QString summary(const QString& output) {
    QStringList lines;
    for (const QString& line : output.split(u'\n')) {
        const QString trimmed = Text::trimmedAsciiBlanks(line);
        // Blank lines do not count towards the two: "\nv1\n\nv2\nv3" gives "v1 / v2".
        if (!trimmed.isEmpty()) lines.append(trimmed);
        if (lines.size() == 2) break;
    }
    return Text::firstCharacters(lines.join(QStringLiteral(" / ")), 140);
}

} // namespace

QCoro::Task<int> HeadlessModes::npmtest(Print print) {
    ProjectManager& pm = ProjectManager::shared();
    // A run cut short can leave its project behind, so that one goes first; a failed deletion is
    // only printed and the creation is still tried.
    if (const auto leftover = ModeSupport::findProject(trialProject)) {
        if (const std::optional<QString> failure = pm.deleteProject(*leftover))
            print(QStringLiteral("Projet d'essai precedent non supprime : ") + *failure);
    }
    const StoreResult<Project> made =
        pm.createProject(trialProject, QString(), QStringLiteral("gemma4:12b"));
    if (!made) {
        print(QStringLiteral("Projet d'essai non cree : ") + made.failure());
        co_return 0;
    }
    const Project project = *made;

    // Order matters: npm init writes the package.json, the install fills node_modules, and the
    // last two commands read from there. A failure does not stop the loop.
    const QStringList commands{
        QStringLiteral("node --version"),
        QStringLiteral("npm --version"),
        QStringLiteral("npm init -y"),
        QStringLiteral("npm install three --no-audit --no-fund"),
        QStringLiteral("ls node_modules/three/build | head -3"),
        QStringLiteral("node -e \"const t=require('three/package.json'); "
                       "console.log('three', t.version)\""),
    };
    for (const QString& command : commands) {
        ToolCall call;
        call.tool = QStringLiteral("execute");
        call.command = command;
        const ToolResult result = co_await ModeSupport::runTool(call, project.id);
        print(QStringLiteral("$ ") + command);
        print(QStringLiteral("  -> ") +
              (result.isError ? QStringLiteral("ERREUR") : QStringLiteral("ok")) +
              QStringLiteral(" | ") + summary(result.output));
    }
    // Looked up again after the commands: when the project is already gone there is nothing to
    // delete.
    if (const auto created = pm.project(project.id)) {
        if (const std::optional<QString> failure = pm.deleteProject(*created))
            print(QStringLiteral("Projet d'essai non supprime : ") + *failure);
    }
    co_return 0;
}
