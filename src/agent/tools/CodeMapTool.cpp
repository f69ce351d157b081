// The code-map tool: the declarations of the workspace's source files, file by file.

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The limits stack: 60 files of 40 declarations at 90 characters could reach 216,000 characters,
// so the overall cut at 6000 often decides what is shown.
constexpr int maxFiles = 60;
constexpr int maxDeclarations = 40;
constexpr qsizetype declarationCharacters = 90;
constexpr qsizetype mapCharacters = 6000;

const QStringList sourceExtensions{"js", "mjs", "cjs", "ts", "jsx", "tsx", "swift", "py", "html"};

// With this option \w covers accented letters, so `def été` is recognised as a declaration.
QRegularExpression pattern(const QString& text) {
    return QRegularExpression(text, QRegularExpression::UseUnicodePropertiesOption);
}

// Expects a trimmed line, as the declaration patterns are anchored at its start; an indented
// method is thus found like a top-level one. `const go = (` counts but `const n = 3` does not,
// since a variable has to begin a function, a parenthesis or an object. In HTML just the id
// attributes matter.
bool isDeclaration(const QString& line, bool html) {
    static const QRegularExpression idAttribute = pattern(QStringLiteral("id=\"[^\"]+\""));
    static const QList<QRegularExpression> declarations{
        pattern(QStringLiteral(
            "^(public |private |final )*(func|class|struct|enum|protocol|extension)\\s+\\w+")),
        pattern(QStringLiteral("^(export\\s+)?(default\\s+)?(async\\s+)?function\\s*\\*?\\s*\\w+")),
        pattern(QStringLiteral(
            "^(export\\s+)?(const|let|var)\\s+\\w+\\s*=\\s*(async\\s*)?(\\(|function|\\{)")),
        pattern(QStringLiteral("^(def|class)\\s+\\w+")),
    };
    if (html) return idAttribute.match(line).hasMatch();
    for (const QRegularExpression& declaration : declarations) {
        if (declaration.match(line).hasMatch()) return true;
    }
    return false;
}

// One instance serves one call: walk() goes down the folders and hands each file to map(), which
// adds to `lines` and counts in `mapped`.
struct CodeMap {
    ProjectManager* pm = nullptr;
    QString projectId;
    QString workspace;
    int mapped = 0;
    QStringList lines;

    // Folders in the order the file system lists them; links to folders are not entered, so a
    // link can neither loop nor lead out of the workspace.
    void walk(const QString& folder) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().startsWith(QLatin1Char('.'))) continue;
            if (entry.isDir()) {
                // An ignored folder is pruned with all it contains, before its files can use up
                // places in the map.
                if (!entry.isSymLink() && !ProjectManager::ignoredDirs().contains(entry.fileName()))
                    walk(entry.filePath());
                continue;
            }
            map(entry);
        }
    }

    void map(const QFileInfo& file) {
        const QString extension = file.suffix().toLower();
        // Past the limit the walk still goes on, but further files are neither read nor listed.
        if (!sourceExtensions.contains(extension) || mapped >= maxFiles) return;
        const QString path = file.filePath().mid(workspace.size() + 1);
        const WorkspaceResult<QString> text = pm->peekFile(projectId, path);
        // An unreadable file is passed over without using one of the sixty places.
        if (!text) return;
        ++mapped;

        const QStringList fileLines = text->split(QLatin1Char('\n'));
        lines << path + QStringLiteral(" (") + QString::number(fileLines.size()) +
                     QStringLiteral(" lignes)");
        int kept = 0;
        // Numbers count from 1 in the untrimmed file, so they can be used directly to find the
        // line.
        for (qsizetype n = 1; n <= fileLines.size() && kept < maxDeclarations; ++n) {
            const QString line = Text::trimmedAsciiBlanks(fileLines.at(n - 1));
            if (!isDeclaration(line, extension == u"html")) continue;
            lines << QStringLiteral("  ") + QString::number(n) + QStringLiteral(": ") +
                         Text::firstCharacters(line, declarationCharacters);
            ++kept;
        }
    }
};

// The workspace path is cleaned first because map() cuts it off together with one slash.
QCoro::Task<ToolResult> carte(ToolCall call, ToolContext context) {
    CodeMap map;
    map.pm = context.pm;
    map.projectId = context.projectId;
    map.workspace = QDir::cleanPath(context.pm->workspaceURL(context.projectId));
    map.walk(map.workspace);
    // Tests the files read, not the declarations: a file without any still gives its heading line.
    if (map.mapped == 0) {
        co_return ToolFrame::ok(call, QStringLiteral("Aucun fichier source a cartographier dans le "
                                                     "workspace."));
    }
    // The cut applies to the map alone, after the heading, and may fall in the middle of a line.
    co_return ToolFrame::ok(
        call, QStringLiteral("CARTE DU CODE — fichier puis « ligne: "
                             "declaration » :\n") +
                  Text::firstCharacters(map.lines.join(QLatin1Char('\n')), mapCharacters));
}

} // namespace

void registerCodeMapTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("carte"), carte);
}
