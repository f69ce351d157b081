// The Blender tool: runs a Python script of the workspace in Blender without its window, on
// this machine or on a remote one over SSH, and reports what the run produced or where the
// script failed.

#include "agent/tools/BlenderTool.h"

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/ToolRules.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"
#include "store/AppSettings.h"
#include "store/ProjectManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

namespace {

using ToolFrame::fail;
using ToolFrame::ok;

// Ten minutes, handed to execute() as the limit of the whole command line, copies included for a
// remote run. failureReport() writes "10 minutes" in its text, so the two change together.
constexpr double runSeconds = 600;
// BatchMode makes ssh fail at once instead of waiting for a password or a confirmation that nobody
// could type here. accept-new records the key of a host seen for the first time but still refuses
// a known host whose key has changed.
const QString sshCommand =
    QStringLiteral("ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new");
const QString scpOptions = QStringLiteral("-o BatchMode=yes -o StrictHostKeyChecking=accept-new");
// Kept in lower case, because collectProduced() lowers a file's suffix before looking it up here:
// "Rendu.PNG" is found through "png".
const QStringList producedExtensions{"png",   "jpg", "jpeg", "glb", "gltf",
                                     "blend", "obj", "fbx",  "mp4"};

// QFileInfo follows symbolic links, so a link to the program counts, while a folder, even one with
// its execute bit set, does not pass isFile().
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// One shell word, whatever the text holds.
QString quoted(const QString& text) {
    // Between single quotes a shell reads everything literally except the quote itself, which the
    // escape closes, writes and reopens: l'eau becomes 'l'\''eau'.
    return QLatin1Char('\'') + ToolRules::shellSingleQuoteEscape(text) + QLatin1Char('\'');
}

// The whole answer when blender() finds neither a local program nor a remote host. It says the
// script is not at fault and gives the next calls in ready-to-copy form, so the model asks the
// user instead of rewriting its script.
const QString noBlenderText = QStringLiteral(
    "Blender n'est installe NI sur cet ordinateur, ni sur un serveur configure.\n"
    "Ce n'est pas une erreur de ton script : l'outil n'a rien a executer.\n"
    "Demande a l'utilisateur ce qu'il veut faire, avec `question` :\n"
    "{\"tool\":\"question\",\"content\":\"Blender n'est pas installe sur cet ordinateur. Comment "
    "veux-tu qu'on procede ?\",\"options\":[\"Installer Blender (gratuit, blender.org)\","
    "\"Utiliser un serveur distant deja equipe\",\"Continuer en 3D web avec three.js\"],"
    "\"recommande\":\"Installer Blender (gratuit, blender.org)\"}\n"
    "- Installation : {\"tool\":\"open\",\"path\":\"https://www.blender.org/download/\"} (ou "
    "le paquet Debian : l'utilisateur lance `sudo apt install blender` dans un terminal). Elle "
    "est detectee automatiquement au prochain appel ; un emplacement inhabituel se declare dans "
    "Reglages > General > Outils 3D.\n"
    "- Serveur distant : l'utilisateur renseigne « utilisateur@serveur » dans Reglages > General "
    "> Outils 3D (connexion SSH par cle, Blender installe la-bas), et cet outil s'en sert tout "
    "seul.\n"
    "- three.js : reste dans la page web, charge la competence three-js et ses fiches de beaute.");

// The files the run wrote: produced-file extensions modified since it started, hidden entries
// skipped, in the order the file system lists them. Links to folders are not entered.
void collectProduced(const QString& folder, const QString& workspace, const QDateTime& since,
                     QStringList& lines) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // Skipping a folder whose name starts with a dot leaves out its whole subtree, not just
        // the entry.
        if (entry.fileName().startsWith(QLatin1Char('.'))) continue;
        if (entry.isDir()) {
            if (!entry.isSymLink()) collectProduced(entry.filePath(), workspace, since, lines);
            continue;
        }
        if (!producedExtensions.contains(entry.suffix().toLower())) continue;
        // A file stamped exactly at `since` is kept; only strictly older ones are dropped.
        if (entry.lastModified() < since) continue;
        // `workspace` must come without a trailing slash, which cleanPath() ensures in the caller:
        // with "/w/p", mid(5) turns "/w/p/out/a.png" into "out/a.png". The size is divided as an
        // integer, so 1535 bytes show as 1 Ko and anything under 1024 as 0. successReport() later
        // cuts the line at " (" to get the path back.
        lines << entry.filePath().mid(workspace.size() + 1) + QStringLiteral(" (") +
                     QString::number(entry.size() / 1024) + QStringLiteral(" Ko)");
    }
}

// Builds the answer to a failed run in layers: the end of the output, the script lines around the
// error with an edit ready to copy, and, for a remote run, a reminder that the server's setup may
// be the cause. The middle layer is left out when the output names no line of the script or the
// script cannot be read.
QString failureReport(const ToolContext& context, const QString& path, const ExecResult& run,
                      const QString& remoteHost) {
    const QString output = run.combined();
    QString text = run.timedOut ? QStringLiteral("Blender a depasse les 10 minutes : simplifie la "
                                                 "scene ou baisse les samples du rendu.\n")
                                : QStringLiteral("Blender a echoue.\n");
    // The end of the output is kept because Python prints the exception itself after the list of
    // calls. The search for the error line below still works on the full output, so a long log
    // cannot hide it.
    text += Text::lastCharacters(output, 2500);

    if (const std::optional<int> n = BlenderTool::pythonErrorLine(output, path)) {
        // Read as the editing tools would, so that the proposed edit is allowed.
        const WorkspaceResult<QString> script = context.pm->readFile(context.projectId, path);
        if (script) {
            const QStringList lines = script->split(QLatin1Char('\n'));
            const qsizetype first = std::max<qsizetype>(1, *n - 2);
            const qsizetype last = std::min<qsizetype>(*n + 2, lines.size());
            if (first <= last) {
                text += QStringLiteral("\n\nLE FICHIER, AUTOUR DE LA LIGNE %1 :\n").arg(*n);
                for (qsizetype k = first; k <= last; ++k) {
                    // Line numbers count from 1 and the list from 0, hence `k - 1`. The marker and
                    // its blank equivalent have the same width, which keeps the excerpt aligned.
                    text += (k == *n ? QStringLiteral(">>") : QStringLiteral("  ")) +
                            QLatin1Char(' ') + QString::number(k) + QStringLiteral(" | ") +
                            lines.at(k - 1) + QLatin1Char('\n');
                }
            }
            // Checked separately from the excerpt: a number one past the end still shows the
            // neighbouring lines, but there is no line to quote in an edit. jsonString() escapes
            // the quotes and backslashes of the line, so `old` decodes to exactly what the file
            // holds, indentation included.
            if (*n <= lines.size()) {
                text += QStringLiteral("\nLa ligne %1 est celle marquee >>. Corrige-la EXACTEMENT, "
                                       "par exemple pour la supprimer :\n")
                            .arg(*n) +
                        QStringLiteral("{\"tool\":\"edit\",\"path\":\"") + path +
                        QStringLiteral("\",\"old\":") + BlenderTool::jsonString(lines.at(*n - 1)) +
                        QStringLiteral(",\"new\":\"\"}\n") +
                        QStringLiteral("Recopie ce `old` tel quel : un edit approximatif ne "
                                       "trouvera rien et te fera perdre un tour.");
            }
        }
    }
    text += QStringLiteral("\n\nCorrige le script avec edit, puis rappelle blender. Rappel : "
                           "bpy.ops agit sur l'objet ACTIF (bpy.context.object apres un _add).");
    // blender() passes an empty host for a local run even when a server is configured, so this
    // paragraph appears only if the server was really used.
    if (!remoteHost.isEmpty()) {
        text += QStringLiteral("\nCe rendu passait par le serveur distant ") + remoteHost +
                QStringLiteral(" : si l'erreur parle de connexion, de « Permission denied » ou de "
                               "« command not found », c'est la configuration du serveur "
                               "(Reglages > General > Outils 3D), pas ton script — dis-le a "
                               "l'utilisateur.");
    }
    return text;
}

// Tells apart three outcomes of a run without error: nothing written, files but no rendered image,
// and an image to look at. The first two come with the statements to add to the script, the last
// with the `read` call to make; the end of Blender's log closes the report in each case.
QString successReport(const ToolContext& context, const QString& path, const ExecResult& run,
                      const QDateTime& started) {
    const QString workspace = QDir::cleanPath(context.pm->workspaceURL(context.projectId));
    QStringList produced;
    // One second of margin, for file systems that store whole seconds: a run started at 12:00:05.7
    // may write a file stamped 12:00:05, which would otherwise look older than the run. Files
    // brought back by scp carry the time of the copy, as -p is not given, so the remote clock
    // plays no part.
    collectProduced(workspace, workspace, started.addSecs(-1), produced);

    QString text = QStringLiteral("Blender a execute ") + path + QStringLiteral(" sans erreur.");
    if (produced.isEmpty()) {
        text += QStringLiteral(
            " ATTENTION : aucun fichier produit. Un script qui ne rend rien et n'exporte rien ne "
            "laisse aucune trace — ajoute bpy.ops.render.render(write_still=True) et/ou "
            "bpy.ops.export_scene.gltf(...) avec un chemin ABSOLU calcule depuis __file__.");
    } else {
        text += QStringLiteral(" Fichiers produits :\n") + produced.join(QLatin1Char('\n'));
        const QStringList images = ToolRules::renderedImages(produced);
        if (!images.isEmpty()) {
            // Entries look like "out/rendu.png (120 Ko)"; the part before " (" is the path that
            // `read` expects. Just the first image is proposed, in the order collectProduced() met
            // them.
            const QString image = images.first().section(QStringLiteral(" ("), 0, 0);
            text += QStringLiteral("\n\nREGARDE ton rendu maintenant ({\"tool\":\"read\",\"path\":"
                                   "\"") +
                    image +
                    QStringLiteral("\"}) : cadrage, proportions, lumiere, matieres. Corrige le "
                                   "script et relance tant que l'image n'est pas belle.");
        } else {
            text += QStringLiteral(
                "\n\nMAIS AUCUNE IMAGE N'A ETE RENDUE : tu n'as donc VU rien de ce que tu as "
                "construit, et tu ne peux pas juger ton travail. Ajoute a ton script, dans cet "
                "ordre :\n"
                "  sc.camera = cam            # sans ca, « No camera found »\n"
                "  sc.render.filepath = os.path.join(D, 'rendu.png')   # chemin ABSOLU : un "
                "chemin relatif part ailleurs\n"
                "  bpy.ops.render.render(write_still=True)\n"
                "puis rappelle blender et regarde l'image avec read.");
        }
    }

    // Blank lines go before the filter so that they do not use up the twelve places kept below.
    QStringList lines;
    for (const QString& line : run.combined().split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) lines << line;
    }
    const QStringList kept = ToolRules::blenderLogFilter(lines);
    // The last twelve lines: of 30 kept, mid(18) is shown, and with fewer than twelve the start is
    // held at 0.
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nSortie :\n") +
                kept.mid(std::max<qsizetype>(0, kept.size() - 12)).join('\n');
    return text;
}

// Checks the request, picks the machine, runs the script and hands the result to one of the two
// reports. Each check returns before anything is started. The call and the context are taken by
// value because a coroutine outlives its caller's statement: the copies stay in its frame across
// the co_await.
QCoro::Task<ToolResult> blender(ToolCall call, ToolContext context) {
    const QString path = call.path.value_or(QString());
    if (path.isEmpty()) {
        co_return fail(call, QStringLiteral("Parametre 'path' manquant : le chemin du script "
                                            "Python a executer."));
    }
    if (!path.endsWith(QStringLiteral(".py"))) {
        co_return fail(call, QStringLiteral("`blender` execute un script Python : donne un fichier "
                                            ".py (ecris-le d'abord avec write), pas ") +
                                 path + QLatin1Char('.'));
    }
    const QString name = path.section(QLatin1Char('/'), -1);
    // Just the file name has to be plain. The folders before it may hold spaces or other
    // characters, since they appear only inside quoted local paths; the name also becomes part of
    // an scp remote path.
    if (!BlenderTool::isPlainScriptName(name)) {
        co_return fail(call, QStringLiteral("`blender` execute un script Python au nom simple "
                                            "(lettres, chiffres, _ . -, finissant par .py) : "
                                            "renomme-le avec move, pas ") +
                                 path + QLatin1Char('.'));
    }

    // Both settings are looked up again at each call, so a Blender installed in the meantime is
    // found without a restart. A local program wins over a configured server.
    const std::optional<QString> local = BlenderTool::blenderBinaryPath();
    const QString remoteHost = BlenderTool::blenderRemoteHost();
    if (!local && remoteHost.isEmpty()) co_return fail(call, noBlenderText);

    const WorkspaceResult<QString> location = context.pm->workspaceFileURL(context.projectId, path);
    if (!location) co_return fail(call, location.errorDescription());
    if (!QFileInfo(*location).isFile())
        co_return fail(call, ToolFrame::missingFileHint(context.pm, context.projectId, path));
    const QString workspace = QDir::cleanPath(context.pm->workspaceURL(context.projectId));
    // The command gets the path derived from the resolved location rather than the one written in
    // the call. The cut relies on the location starting with the workspace path followed by one
    // slash.
    const QString relative = location->mid(workspace.size() + 1);

    // Taken before the run, since successReport() counts as produced what was modified from this
    // moment on. The same instant, in seconds, names the remote run folder.
    const QDateTime started = QDateTime::currentDateTime();
    const QString command =
        local ? BlenderTool::localCommandLine(*local, relative)
              : BlenderTool::remoteCommandLine(remoteHost, relative,
                                               QStringLiteral(".korvu-blender/run-") +
                                                   QString::number(started.toSecsSinceEpoch()),
                                               AppSettings::blenderRemoteCommand());
    const ExecResult run = co_await context.pm->execute(context.projectId, command, runSeconds);

    // The exit code is not enough: Blender started with --python can end with code 0 although the
    // script raised an exception. Python's traceback heading in the output therefore counts as a
    // failure too.
    const bool failed =
        run.code != 0 || run.timedOut ||
        run.combined().contains(QStringLiteral("Traceback (most recent call last)"));
    if (failed) {
        co_return fail(call, failureReport(context, path, run, local ? QString() : remoteHost));
    }
    co_return ok(call, successReport(context, path, run, started));
}

} // namespace

namespace BlenderTool {

// A configured path that is not an executable file is not an error: the search goes on with the
// fixed locations, and nothing is returned only when those fail as well.
std::optional<QString> blenderBinaryPath() {
    QString setting =
        Text::trimmedAsciiBlanks(QSettings().value(QStringLiteral("blenderPath")).toString());
    if (!setting.isEmpty()) {
        // A macOS application is a folder, which isExecutableFile() would refuse:
        // "/Applications/Blender.app" becomes "/Applications/Blender.app/Contents/MacOS/Blender".
        if (setting.endsWith(QStringLiteral(".app")))
            setting += QStringLiteral("/Contents/MacOS/Blender");
        if (isExecutableFile(setting)) return setting;
    }
    for (const QString& candidate : fixedLocations()) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// Order is priority, as the caller stops at the first match: the macOS applications of the machine
// and then of the user, Homebrew, and the usual Unix and snap paths.
QStringList fixedLocations() {
    return {QStringLiteral("/Applications/Blender.app/Contents/MacOS/Blender"),
            QDir::homePath() + QStringLiteral("/Applications/Blender.app/Contents/MacOS/Blender"),
            QStringLiteral("/opt/homebrew/bin/blender"),
            QStringLiteral("/usr/local/bin/blender"),
            QStringLiteral("/usr/bin/blender"),
            QStringLiteral("/snap/bin/blender")};
}

QString blenderRemoteHost() {
    return Text::trimmedAsciiBlanks(QSettings().value(QStringLiteral("blenderRemote")).toString());
}

// Letters and digits of all scripts are accepted, so "scène-1.py" passes. "-x.py" is refused
// because a program could read it as an option, and ".py" because a character other than a dot
// must come first.
bool isPlainScriptName(const QString& name) {
    static const QRegularExpression plain(
        QStringLiteral("^[\\p{L}\\p{N}_][\\p{L}\\p{N}_.-]*\\.py$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return plain.match(name).hasMatch();
}

// Scans the whole output and lets each match replace the one before. Python lists the most recent
// call last, so what remains is the innermost call inside the script, even when the traceback goes
// on into Blender's own modules.
std::optional<int> pythonErrorLine(const QString& output, const QString& scriptPath) {
    const QString name = scriptPath.section(QLatin1Char('/'), -1);
    std::optional<int> found;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // Compared by file name rather than by path, because a remote run sees the bare name while
        // a local one sees the workspace path.
        if (!line.contains(QStringLiteral("File \"")) || !line.contains(name)) continue;
        const qsizetype at = line.indexOf(QStringLiteral("line "));
        if (at < 0) continue;
        qsizetype end = at + 5;
        while (end < line.size() && line.at(end).isDigit() && line.at(end).unicode() < 128)
            ++end;
        bool isNumber = false;
        const int number = line.mid(at + 5, end - at - 5).toInt(&isNumber);
        // No digits, or a number too large for an int, leaves `isNumber` false, and the line found
        // earlier stays.
        if (isNumber && number >= 1) found = number;
    }
    return found;
}

// Qt serializes arrays, not lone strings, so the text is wrapped in an array and the brackets are
// cut off: a/b gives ["a/b"], then "a/b", then "a\/b". JSON reads "\/" as "/", so the value is
// unchanged.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The shortest array holding a string is [""], four bytes; anything shorter has no literal to
    // extract.
    if (array.size() < 4) return QStringLiteral("\"\"");
    // Written as the platform's serializer writes it, with "/" escaped.
    return QString::fromUtf8(array.mid(1, array.size() - 2))
        .replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

// --background does without the window and --factory-startup ignores the user's preferences and
// startup scene, so a script meets the same starting state here and on a server. Blender handles
// its arguments in order, so --python stays after them.
QString localCommandLine(const QString& blender, const QString& script) {
    return quoted(blender) + QStringLiteral(" --background --factory-startup --python ") +
           quoted(script);
}

// Builds one line for the local shell: create the folder, send the script, run it, fetch the
// results, delete the folder. The steps are joined by && so that a failure skips the rest, but the
// deletion follows a ";" and is tried even then.
QString remoteCommandLine(const QString& host, const QString& script, const QString& runFolder,
                          const QString& remoteCommand) {
    // A line for the remote shell, its values quoted for it, then quoted whole for the local
    // shell: ssh hands the remote shell its arguments joined by spaces.
    auto onRemote = [&](const QString& line) {
        // Two shells each remove one level of quotes. For a folder r the inner line is mkdir -p
        // 'r', sent as 'mkdir -p '\''r'\'''; the local shell strips the outer level and the remote
        // one receives the inner line intact.
        return sshCommand + QLatin1Char(' ') + quoted(host) + QLatin1Char(' ') + quoted(line);
    };
    const QString name = script.section(QLatin1Char('/'), -1);
    // "./" keeps a local path from reading as an option or as "host:path". The remote paths of
    // scp are not quoted for the remote side (its file-transfer mode takes them as they are):
    // the run folder and the plain script name hold no character a shell would read.
    return onRemote(QStringLiteral("mkdir -p ") + quoted(runFolder)) + QStringLiteral(" && scp ") +
           scpOptions + QLatin1Char(' ') + quoted(QStringLiteral("./") + script) +
           QLatin1Char(' ') +
           quoted(host + QLatin1Char(':') + runFolder + QLatin1Char('/') + name) +
           QStringLiteral(" && ") +
           onRemote(QStringLiteral("cd ") + quoted(runFolder) + QStringLiteral(" && ") +
                    remoteCommand + QStringLiteral(" --background --factory-startup --python ") +
                    quoted(name)) +
           QStringLiteral(" && scp -r ") + scpOptions + QLatin1Char(' ') +
           quoted(host + QLatin1Char(':') + runFolder + QStringLiteral("/*")) +
           QStringLiteral(" . ; ") + onRemote(QStringLiteral("rm -rf ") + quoted(runFolder));
}

} // namespace BlenderTool

// The name given here is the `tool` value of a call that reaches blender().
void registerBlenderTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("blender"), blender);
}
