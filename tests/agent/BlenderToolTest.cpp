#include "agent/tools/BlenderTool.h"

#include "WorkspaceToolFixture.h"
#include "support/LoopbackPorts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace {

// Stands in for Blender: records how it was started, runs the script as Blender's Python
// would (a traceback is printed and the exit code stays 0), and prints a line before and after.
const QByteArray blenderStandIn = R"PY(#!/usr/bin/env python3
import json, os, sys, traceback
with open(os.environ["KORVU_BLENDER_LOG"], "a") as log:
    log.write(json.dumps({"exe": sys.argv[0], "argv": sys.argv[1:], "cwd": os.getcwd()}) + "\n")
script = sys.argv[sys.argv.index("--python") + 1]
print("Blender 4.2.0 (stand-in)", flush=True)
try:
    code = compile(open(script).read(), script, "exec")
    exec(code, {"__file__": os.path.abspath(script), "__name__": "__main__"})
except SystemExit as end:
    sys.exit(end.code)
except Exception:
    traceback.print_exc()
print("Blender quit", flush=True)
)PY";

// Stand in for ssh and scp: each records its argument list, then does what the real one would
// with a "remote machine" that is a folder of this one (the remote shell is sh).
const QByteArray sshStandIn = R"PY(#!/usr/bin/env python3
import json, os, subprocess, sys
args = sys.argv[1:]
with open(os.environ["KORVU_SSH_LOG"], "a") as log:
    log.write(json.dumps(["ssh"] + args) + "\n")
while args and args[0] == "-o":
    args = args[2:]
host, command = args[0], " ".join(args[1:])
if host.startswith("absent"):
    print("ssh: connect to host nowhere port 22: Connection refused", file=sys.stderr)
    sys.exit(255)
home = os.environ["KORVU_REMOTE_HOME"]
os.makedirs(home, exist_ok=True)
sys.exit(subprocess.call(["sh", "-c", command], cwd=home))
)PY";

const QByteArray scpStandIn = R"PY(#!/usr/bin/env python3
import glob, json, os, shutil, sys
args = sys.argv[1:]
with open(os.environ["KORVU_SSH_LOG"], "a") as log:
    log.write(json.dumps(["scp"] + args) + "\n")
paths = []
while args:
    if args[0] == "-o": args = args[2:]; continue
    if args[0] == "-r": args = args[1:]; continue
    paths.append(args[0]); args = args[1:]
source, target = paths
def remote(path):
    colon, slash = path.find(":"), path.find("/")
    return colon > 0 and (slash < 0 or colon < slash)
home = os.environ["KORVU_REMOTE_HOME"]
if remote(source):
    matches = glob.glob(os.path.join(home, source.split(":", 1)[1]))
    if not matches:
        print("scp: no match", file=sys.stderr); sys.exit(1)
    for match in matches:
        destination = os.path.join(target, os.path.basename(match))
        if os.path.isdir(match): shutil.copytree(match, destination, dirs_exist_ok=True)
        else: shutil.copy(match, destination)
else:
    shutil.copy(source, os.path.join(home, target.split(":", 1)[1]))
)PY";

class BlenderRun : public WorkspaceToolFixture {
protected:
    void SetUp() override {
        WorkspaceToolFixture::SetUp();
        bin = QDir::tempPath() + QStringLiteral("/bin");
        standIn(bin + QStringLiteral("/blender"), blenderStandIn);
        standIn(bin + QStringLiteral("/ssh"), sshStandIn);
        standIn(bin + QStringLiteral("/scp"), scpStandIn);
        qputenv("PATH", (bin + QLatin1Char(':') + qEnvironmentVariable("PATH")).toUtf8());
        // The stand-ins run inside the sandbox, where the cache folder is writable and the
        // shared temporary folder is out of reach.
        qputenv("KORVU_BLENDER_LOG", (logs() + "/blender.log").toUtf8());
        // ssh and scp share one log, which keeps the order of calls across the two programs; the
        // remote tests compare that order.
        qputenv("KORVU_SSH_LOG", (logs() + "/ssh.log").toUtf8());
        remoteHome = logs() + QStringLiteral("/distant");
        qputenv("KORVU_REMOTE_HOME", remoteHome.toUtf8());
    }

    static QString logs() {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
            QStringLiteral("/blender-stand-in");
        QDir().mkpath(folder);
        return folder;
    }

    // The permissions are read after the file is written, since they start from those of the
    // existing file. Without the added owner bit the script could not be started by name.
    static void standIn(const QString& path, const QByteArray& script) {
        writeFile(path, script);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    // True when none of the places the tool searches by itself holds an executable. Tests that
    // need "no local Blender" skip otherwise, because a real installation would be picked up and
    // change the outcome.
    static bool noFixedBlender() {
        const QStringList fixed = BlenderTool::fixedLocations();
        return std::none_of(fixed.begin(), fixed.end(),
                            [](const QString& path) { return QFileInfo(path).isExecutable(); });
    }

    void useLocalBlender() {
        QSettings().setValue("blenderPath", bin + QStringLiteral("/blender"));
    }

    // The path is optional so that a call without the parameter can be told apart from one with an
    // empty string.
    ToolResult blender(const std::optional<QString>& path) {
        ToolCall call;
        call.tool = QStringLiteral("blender");
        call.path = path;
        return run(call);
    }

    // Reads the log afresh on each call, one JSON object per line with `exe`, `argv` and `cwd`.
    // The newline that ends the last record leaves an empty piece after split(), which is dropped.
    // An empty list means that Blender was not started.
    static QList<QJsonObject> blenderRuns() {
        QList<QJsonObject> runs;
        for (const QByteArray& line : contentOf(logs() + "/blender.log").split('\n')) {
            if (!line.isEmpty()) runs << QJsonDocument::fromJson(line).object();
        }
        return runs;
    }

    // Gives the calls in the order they happened; the first element is `ssh` or `scp` and the rest
    // are the arguments as the program received them, after the local shell had removed its own
    // quoting.
    static QList<QStringList> remoteCalls() {
        QList<QStringList> calls;
        for (const QByteArray& line : contentOf(logs() + "/ssh.log").split('\n')) {
            if (line.isEmpty()) continue;
            QStringList args;
            for (const QJsonValue& value : QJsonDocument::fromJson(line).array())
                args << value.toString();
            calls << args;
        }
        return calls;
    }

    // The produced-file lines of a success report, in the order they came.
    static QStringList producedLines(const QString& output) {
        // Example: " Fichiers produits :\na.png (2 Ko)\n\nSortie..." gives one entry, "a.png (2
        // Ko)". The list ends at the first blank line. Without the heading the result is empty,
        // and without a blank line left(-1) keeps the whole rest.
        const qsizetype start = output.indexOf(QStringLiteral(" Fichiers produits :\n"));
        if (start < 0) return {};
        QString rest = output.mid(start + QStringLiteral(" Fichiers produits :\n").size());
        return rest.left(rest.indexOf(QStringLiteral("\n\n"))).split('\n');
    }

    QString bin;
    // Folder that acts as the login folder on the remote side; the run folders appear under its
    // `.korvu-blender`.
    QString remoteHome;
};

// Compared as a whole with the tool's answer when neither a local nor a remote Blender is
// configured. The embedded JSON is part of the text, so its escapes count too.
const QString noBlender = QStringLiteral(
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

// Closes failure reports, starting with its own blank line. On remote runs the note about the
// server follows it, so those tests look for this text plus the note at the end.
const QString fixHint = QStringLiteral(
    "\n\nCorrige le script avec edit, puis rappelle blender. Rappel : bpy.ops agit sur l'objet "
    "ACTIF (bpy.context.object apres un _add).");

// Writes next to itself through `__file__`, so the files land beside the script wherever it runs.
// The sizes check rounding down: 4 + 3000 = 3004 bytes is shown as 2 Ko, and 5000 bytes as 4 Ko.
// Of the three printed lines, the `Fra:` and `INFO:` ones are expected to be filtered from the
// report while `Saved:` stays.
const QByteArray renderScript = R"PY(import os
D = os.path.dirname(os.path.abspath(__file__))
open(os.path.join(D, "rendu.png"), "wb").write(b"\x89PNG" + b"0" * 3000)
os.makedirs(os.path.join(D, "export"), exist_ok=True)
open(os.path.join(D, "export", "modele.glb"), "wb").write(b"g" * 5000)
print("Fra:1 Mem:12M | Rendu 1/1")
print("12:00 | INFO: Chargement")
print("Saved: 'rendu.png'")
)PY";

} // namespace

// Finding Blender

TEST_F(BlenderRun, WithoutAnyBlenderTheUserIsToBeAsked) {
    if (!noFixedBlender()) GTEST_SKIP() << "a Blender is installed here";
    // Told before the script is even looked for.
    const ToolResult result = blender(QStringLiteral("absent.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, noBlender);

    // A setting that names no executable is passed over.
    writeFile(bin + "/pas-executable", "#!/bin/sh\n");
    // The file exists but was written without the execute bit, so it must be treated like no
    // setting at all.
    QSettings().setValue("blenderPath", bin + "/pas-executable");
    EXPECT_EQ(blender(QStringLiteral("absent.py")).output, noBlender);
    EXPECT_TRUE(blenderRuns().isEmpty());
}

TEST_F(BlenderRun, AnApplicationBundleIsUsedThroughItsExecutable) {
    const QString bundle = QDir::tempPath() + QStringLiteral("/l'atelier/Blender.app");
    standIn(bundle + QStringLiteral("/Contents/MacOS/Blender"), blenderStandIn);
    // The setting names the bundle folder with blanks and a tab around it: the tool has to trim
    // the value, then go down to Contents/MacOS/Blender. The apostrophe in the folder name also
    // puts the shell quoting to the test.
    QSettings().setValue("blenderPath", QStringLiteral(" \t") + bundle + QStringLiteral("  "));
    EXPECT_EQ(BlenderTool::blenderBinaryPath(), bundle + QStringLiteral("/Contents/MacOS/Blender"));

    put("scene.py", "print('ok')\n");
    EXPECT_FALSE(blender(QStringLiteral("scene.py")).isError);
    ASSERT_EQ(blenderRuns().size(), 1);
    EXPECT_EQ(blenderRuns()[0].value("exe").toString(),
              bundle + QStringLiteral("/Contents/MacOS/Blender"));
}

// The table follows the order of the checks: parameter present, `.py` ending, plain file name,
// folder inside the workspace, file present. A row reaches a later check only by passing the
// earlier ones, which is why each expected message differs by stage.
TEST_F(BlenderRun, ArgumentsAreCheckedBeforeAnythingRuns) {
    useLocalBlender();
    // A near namesake of the missing scene.py, there for the missing-file hint to suggest.
    put("scenes.py", "");
    // Writing a file below it makes `dossier.py` a folder, which must be reported like a missing
    // file although the name exists.
    put("dossier.py/a.txt", "");
    struct Case {
        std::optional<QString> path;
        QString output;
    };
    // The ending is compared with its case, so `scene.PY` gets this message and not the one about
    // plain names.
    const QString notPython = QStringLiteral(
        "`blender` execute un script Python : donne un fichier .py (ecris-le d'abord avec "
        "write), pas ");
    // Covers names that do end in `.py` but hold a blank, a quote, a shell character or a line
    // break, start with a dash that could be read as an option, or have nothing before the ending,
    // as in `.py`.
    const QString notPlain = QStringLiteral(
        "`blender` execute un script Python au nom simple (lettres, chiffres, _ . -, finissant "
        "par .py) : renomme-le avec move, pas ");
    // The odd character is in the folder, while the file name `scene.py` is plain. The name check
    // therefore passes and the workspace check has to refuse the path.
    const QString nul = QStringLiteral("d") + QChar(0) + QStringLiteral("/scene.py");
    const QList<Case> cases{
        {std::nullopt,
         QStringLiteral("Parametre 'path' manquant : le chemin du script Python a executer.")},
        {QString(),
         QStringLiteral("Parametre 'path' manquant : le chemin du script Python a executer.")},
        {QStringLiteral("scene.txt"), notPython + QStringLiteral("scene.txt.")},
        {QStringLiteral("scene.PY"), notPython + QStringLiteral("scene.PY.")},
        {QStringLiteral("a'b.py"), notPlain + QStringLiteral("a'b.py.")},
        {QStringLiteral("sc ene.py"), notPlain + QStringLiteral("sc ene.py.")},
        {QStringLiteral("x;rm -rf ~;.py"), notPlain + QStringLiteral("x;rm -rf ~;.py.")},
        {QStringLiteral("-x.py"), notPlain + QStringLiteral("-x.py.")},
        {QStringLiteral("$(id).py"), notPlain + QStringLiteral("$(id).py.")},
        {QStringLiteral("sc\nene.py"), notPlain + QStringLiteral("sc\nene.py.")},
        {QStringLiteral(".py"), notPlain + QStringLiteral(".py.")},
        {nul, WorkspaceError::outsideWorkspace(nul).description()},
        {QStringLiteral("d\x01/scene.py"),
         WorkspaceError::outsideWorkspace(QStringLiteral("d\x01/scene.py")).description()},
        {QStringLiteral("../scene.py"),
         WorkspaceError::outsideWorkspace("../scene.py").description()},
        {QStringLiteral("scene.py"), ToolFrame::missingFileHint(&pm, project, "scene.py")},
        {QStringLiteral("dossier.py"), ToolFrame::missingFileHint(&pm, project, "dossier.py")},
    };
    for (const Case& c : cases) {
        const ToolResult result = blender(c.path);
        EXPECT_TRUE(result.isError) << c.path.value_or("-").toStdString();
        EXPECT_EQ(result.tool, QStringLiteral("blender"));
        EXPECT_EQ(result.output, c.output) << c.path.value_or("-").toStdString();
    }
    // The expected text of that row comes from missingFileHint() itself, so equality alone would
    // not show that the hint is useful. This checks that it names scenes.py. The index relies on
    // the scene.py row staying second to last.
    EXPECT_TRUE(cases[cases.size() - 2].output.contains(QStringLiteral("scenes.py")));
    EXPECT_TRUE(blenderRuns().isEmpty());
}

// The call is built by hand and never run, so that the consent decision is tested on its own.
TEST_F(BlenderRun, ItRunsAModelWrittenScriptSoTheUserIsAsked) {
    ToolCall call;
    call.tool = QStringLiteral("blender");
    call.path = QStringLiteral("scene.py");
    EXPECT_TRUE(call.needsPermission());
    EXPECT_TRUE(requiresConsent(call, false));
}

// Local runs

TEST_F(BlenderRun, ASuccessfulRenderListsWhatItProducedAndAsksToLook) {
    useLocalBlender();
    put("scene.py", renderScript);
    // Two files must stay off the list: this image, whose modification time is moved back an hour
    // below, and the one in `.cache`, a hidden folder. Neither was made by the script.
    put("ancien.png", "vieux");
    QFile old(file("ancien.png"));
    // setFileTime() needs an open file, and ReadWrite opens it without emptying it.
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime));
    old.close();
    put(".cache/cache.png", "cache");

    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_EQ(result.label, QStringLiteral("scene.py"));
    EXPECT_TRUE(result.output.startsWith(
        QStringLiteral("Blender a execute scene.py sans erreur. Fichiers produits :\n")));
    // Sorted first, so that the comparison does not depend on the order in which the folders are
    // walked.
    QStringList produced = producedLines(result.output);
    std::sort(produced.begin(), produced.end());
    EXPECT_EQ(produced, (QStringList{"export/modele.glb (4 Ko)", "rendu.png (2 Ko)"}));
    EXPECT_TRUE(result.output.contains(QStringLiteral(
        "\n\nREGARDE ton rendu maintenant ({\"tool\":\"read\",\"path\":\"rendu.png\"}) : "
        "cadrage, proportions, lumiere, matieres. Corrige le script et relance tant que "
        "l'image n'est pas belle.\n\nSortie :\n")));
    // Shows the filtering: the banner, the `Saved:` line and the closing line remain out of the
    // five lines printed.
    EXPECT_TRUE(result.output.endsWith(
        QStringLiteral("\n\nSortie :\nBlender 4.2.0 (stand-in)\nSaved: 'rendu.png'\nBlender quit")))
        << result.output.toStdString();
    EXPECT_FALSE(result.diff);

    ASSERT_EQ(blenderRuns().size(), 1);
    // The script is passed by its path relative to the workspace, which works because the
    // workspace is the current folder, as the next check confirms.
    EXPECT_EQ(blenderRuns()[0].value("argv").toVariant().toStringList(),
              (QStringList{"--background", "--factory-startup", "--python", "scene.py"}));
    // Both sides are made canonical because Python's getcwd() returns the path with symbolic links
    // resolved, while the workspace path may still go through one.
    EXPECT_EQ(QFileInfo(blenderRuns()[0].value("cwd").toString()).canonicalFilePath(),
              QFileInfo(workspace).canonicalFilePath());
}

// One successful script and the part of the report that depends on it. The name becomes the suffix
// of the test name, so it must be unique and made of letters, digits or underscores.
struct OutputCase {
    const char* name;
    QByteArray script;
    QString report; // what follows "Blender a execute scene.py sans erreur."
};

// GoogleTest finds this overload by argument type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class BlenderToolOutputs : public BlenderRun, public testing::WithParamInterface<OutputCase> {};

// The whole report is compared, so an extra or lost sentence fails as well as a wrong one.
TEST_P(BlenderToolOutputs, TellWhatIsMissing) {
    useLocalBlender();
    put("scene.py", GetParam().script);
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Blender a execute scene.py sans erreur.") +
                                 GetParam().report +
                                 QStringLiteral("\n\nSortie :\nBlender 4.2.0 (stand-in)\nBlender "
                                                "quit"));
}

// Follows the file list when something was produced but no render was recognised. It begins with
// its own blank line, which also ends the list for producedLines().
const QString noRender = QStringLiteral(
    "\n\nMAIS AUCUNE IMAGE N'A ETE RENDUE : tu n'as donc VU rien de ce que tu as construit, et "
    "tu ne peux pas juger ton travail. Ajoute a ton script, dans cet ordre :\n"
    "  sc.camera = cam            # sans ca, « No camera found »\n"
    "  sc.render.filepath = os.path.join(D, 'rendu.png')   # chemin ABSOLU : un chemin relatif "
    "part ailleurs\n"
    "  bpy.ops.render.render(write_still=True)\n"
    "puis rappelle blender et regarde l'image avec read.");

// The scripts write relative to the current folder, which is the workspace. Sizes are again
// rounded down: 2048 bytes give 2 Ko, 1500 give 1 Ko and 100 give 0 Ko. `.jpeg` and `.PNG` files
// are listed as produced, yet they do not count as a render, so the advice about the camera is
// still added.
INSTANTIATE_TEST_SUITE_P(
    Table, BlenderToolOutputs,
    testing::Values(
        OutputCase{
            "NothingProduced", "x = 1\n",
            QStringLiteral(" ATTENTION : aucun fichier produit. Un script qui ne rend rien et "
                           "n'exporte rien ne laisse aucune trace — ajoute "
                           "bpy.ops.render.render(write_still=True) et/ou "
                           "bpy.ops.export_scene.gltf(...) avec un chemin ABSOLU calcule depuis "
                           "__file__.")},
        OutputCase{"OnlyAnExport", "open('modele.glb', 'wb').write(b'g' * 2048)\n",
                   QStringLiteral(" Fichiers produits :\nmodele.glb (2 Ko)") + noRender},
        OutputCase{"JpegIsNoRender", "open('rendu.jpeg', 'wb').write(b'j' * 100)\n",
                   QStringLiteral(" Fichiers produits :\nrendu.jpeg (0 Ko)") + noRender},
        OutputCase{"CapitalExtensionCountsAsProducedNotAsRender",
                   "open('RENDU.PNG', 'wb').write(b'p' * 1500)\n",
                   QStringLiteral(" Fichiers produits :\nRENDU.PNG (1 Ko)") + noRender}),
    [](const auto& info) { return std::string(info.param.name); });

// Blank lines and `Fra:` lines are dropped before counting. That leaves 1 banner + 20 numbered
// lines + 1 closing line = 22, and the last twelve are `ligne 10` to `ligne 20` (11 lines) plus
// `Blender quit`. If the cut came before the filter, fewer useful lines would be shown.
TEST_F(BlenderRun, OnlyTheLastTwelveLinesOfOutputAreShown) {
    useLocalBlender();
    put("scene.py", "for i in range(1, 21):\n    print('ligne %d' % i)\n    print()\n"
                    "    print('Fra:%d Mem:1M' % i)\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    QStringList expected;
    for (int i = 10; i <= 20; ++i)
        expected << QStringLiteral("ligne %1").arg(i);
    expected << QStringLiteral("Blender quit");
    EXPECT_TRUE(result.output.endsWith(QStringLiteral("\n\nSortie :\n") + expected.join('\n')))
        << result.output.toStdString();
}

// Blanks, apostrophes, `$(id)` and `$HOME` must reach Blender unchanged; an unquoted or
// double-quoted path would be split or expanded by the shell. The special characters of the script
// path are in its folder, as the file name itself has to be plain, and `è` is accepted there as a
// letter.
TEST_F(BlenderRun, ScriptAndBlenderPathsReachTheShellQuoted) {
    const QString odd = QDir::tempPath() + QStringLiteral("/l'atelier $(id)/blender");
    standIn(odd, blenderStandIn);
    QSettings().setValue("blenderPath", odd);
    const QString path = QStringLiteral("mes 'scripts' $HOME/scène.py");
    put(path, "open('vu.txt', 'w').write('ok')\n");

    const ToolResult result = blender(path);
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    ASSERT_EQ(blenderRuns().size(), 1);
    EXPECT_EQ(blenderRuns()[0].value("exe").toString(), odd);
    EXPECT_EQ(blenderRuns()[0].value("argv").toVariant().toStringList(),
              (QStringList{"--background", "--factory-startup", "--python", path}));
    EXPECT_EQ(contentOf(file("vu.txt")), "ok");
}

// Failures

TEST_F(BlenderRun, ATracebackShowsTheLineAndTheEditThatRemovesIt) {
    useLocalBlender();
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QStringLiteral("x%1 = %1").arg(i);
    lines[6] = QStringLiteral("raise ValueError(\"cube/actif\")");
    put("scene.py", lines.join('\n').toUtf8());
    // Makes sure that the file was not already marked as seen, so the same check at the end can
    // only turn true through the run.
    ASSERT_FALSE(pm.hasSeenFile(project, QStringLiteral("scene.py")));

    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    ASSERT_TRUE(result.output.startsWith(QStringLiteral("Blender a echoue.\nBlender 4.2.0")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("Traceback (most recent call last)")));
    // The window is two lines on either side of the error, here 5 to 9. In `old`, `"` becomes `\"`
    // and `/` becomes `\/`, the form that jsonString() gives.
    EXPECT_TRUE(result.output.endsWith(
        QStringLiteral("\n\nLE FICHIER, AUTOUR DE LA LIGNE 7 :\n"
                       "   5 | x5 = 5\n"
                       "   6 | x6 = 6\n"
                       ">> 7 | raise ValueError(\"cube/actif\")\n"
                       "   8 | x8 = 8\n"
                       "   9 | x9 = 9\n"
                       "\nLa ligne 7 est celle marquee >>. Corrige-la EXACTEMENT, par exemple pour "
                       "la supprimer :\n"
                       "{\"tool\":\"edit\",\"path\":\"scene.py\",\"old\":\"raise "
                       "ValueError(\\\"cube\\/actif\\\")\",\"new\":\"\"}\n"
                       "Recopie ce `old` tel quel : un edit approximatif ne trouvera rien et te "
                       "fera perdre un tour.") +
        fixHint))
        << result.output.toStdString();
    // Read for the editing tools, so that the proposed edit is allowed.
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("scene.py")));
}

TEST_F(BlenderRun, ALineBeyondTheScriptShowsNoWindow) {
    useLocalBlender();
    QByteArray script = "import sys\n"
                        "print('Traceback (most recent call last):', file=sys.stderr)\n"
                        "print('  File \"/ailleurs/scene.py\", line 25, in <module>', "
                        "file=sys.stderr)\n";
    for (int i = 4; i <= 20; ++i)
        script += "x = " + QByteArray::number(i) + "\n";
    put("scene.py", script);
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_FALSE(result.output.contains(QStringLiteral("LE FICHIER")));
    EXPECT_FALSE(result.output.contains(QStringLiteral("\"tool\":\"edit\"")));
    // `Blender quit` is printed after the traceback but does not end the report: standard output
    // is placed first and the error output last.
    EXPECT_TRUE(result.output.endsWith(QStringLiteral("line 25, in <module>\n") + fixHint))
        << result.output.toStdString();
}

TEST_F(BlenderRun, AFailingExitWithoutTracebackIsAFailure) {
    useLocalBlender();
    put("scene.py", "import sys\nprint('rien a rendre')\nsys.exit(3)\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("Blender a echoue.\nBlender 4.2.0 (stand-in)\nrien a rendre\n") +
                  fixHint);
}

// One piece of Blender output and the script line expected from it; nullopt stands for no usable
// line.
struct ErrorLineCase {
    const char* name;
    QString output;
    std::optional<int> line;
};

void PrintTo(const ErrorLineCase& c, std::ostream* os) {
    *os << c.name;
}

class BlenderToolErrorLine : public testing::TestWithParam<ErrorLineCase> {};

// The script is given as `scripts/scene.py` while the tracebacks say `/w/scene.py` or just
// `scene.py`, so the match has to rest on the file name. This matters for remote runs, where the
// folder differs from the local one.
TEST_P(BlenderToolErrorLine, IsReadFromTheTraceback) {
    EXPECT_EQ(BlenderTool::pythonErrorLine(GetParam().output, QStringLiteral("scripts/scene.py")),
              GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlenderToolErrorLine,
    testing::Values(ErrorLineCase{"Simple", "  File \"/w/scene.py\", line 7, in <module>", 7},
                    ErrorLineCase{"LastOfSeveral",
                                  "  File \"/w/scene.py\", line 30, in <module>\n"
                                  "  File \"/w/scene.py\", line 12, in build\n"
                                  "  File \"/usr/lib/bpy/ops.py\", line 100, in __call__",
                                  12},
                    ErrorLineCase{"OtherFileOnly", "  File \"/usr/lib/bpy/ops.py\", line 100, in x",
                                  std::nullopt},
                    ErrorLineCase{"NoFileMarker", "scene.py line 4", std::nullopt},
                    ErrorLineCase{"LineZero", "  File \"scene.py\", line 0, in x", std::nullopt},
                    ErrorLineCase{"NoDigits", "  File \"scene.py\", line x, in y", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced: `a/b "c"`, a tab and a backslash become `"a\/b \"c\"\t\\"` with the outer quotes
// included. A null string gives an empty pair of quotes, so the result can always be placed in a
// JSON object.
TEST(BlenderToolJson, StringsAreWrittenAsTheSerializerWritesThem) {
    EXPECT_EQ(BlenderTool::jsonString(QStringLiteral("a/b \"c\"\t\\")),
              QStringLiteral("\"a\\/b \\\"c\\\"\\t\\\\\""));
    EXPECT_EQ(BlenderTool::jsonString(QString()), QStringLiteral("\"\""));
}

// Remote runs

class BlenderToolRemote : public BlenderRun {
protected:
    // A local Blender takes precedence over the server, so these tests would not go remote on a
    // machine that has one. A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        BlenderRun::SetUp();
        if (!noFixedBlender()) GTEST_SKIP() << "a Blender is installed here";
    }

    // Takes the name from the first call, the `mkdir -p`, because the number in it changes from
    // run to run and cannot be written into the expectations. It returns an empty string when
    // there is no call or no match, which the caller asserts against.
    static QString runFolderOf(const QList<QStringList>& calls) {
        static const QRegularExpression folder(QStringLiteral("\\.korvu-blender/run-[0-9]+"));
        return calls.isEmpty() ? QString() : folder.match(calls[0].last()).captured(0);
    }
};

// BatchMode makes ssh fail instead of asking for a password that nobody could type. `accept-new`
// records the key of a server not met before but still refuses one whose key has changed.
const QStringList sshOptions{"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new"};

TEST_F(BlenderToolRemote, RunsOverSshWithEveryValueQuotedOncePerShell) {
    // Blanks around the value are to be trimmed. The apostrophe in the user name must survive the
    // local shell, so the expected host argument holds it without any quoting.
    QSettings().setValue("blenderRemote", QStringLiteral("  o'brien@serveur\t"));
    // This value is a command line, not a program path: it goes to the remote shell unquoted, so
    // it may carry `env` and a variable.
    QSettings().setValue("blenderRemoteCommand", QStringLiteral("env KORVU_VIA=distant blender"));
    const QString path = QStringLiteral("mes 'scripts'/scene.py");
    put(path, renderScript);
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    const ToolResult result = blender(path);
    EXPECT_FALSE(result.isError) << result.output.toStdString();

    const QList<QStringList> calls = remoteCalls();
    const QString runFolder = runFolderOf(calls);
    ASSERT_FALSE(runFolder.isEmpty());
    // The last part after a dash is the number, for example `.korvu-blender/run-1700` gives 1700.
    // It is expected to be a time in seconds, not earlier than the start of this test.
    EXPECT_GE(runFolder.section('-', -1).toLongLong(), before);
    const QString host = QStringLiteral("o'brien@serveur");
    const QString quotedRun = "'" + runFolder + "'";
    EXPECT_EQ(
        calls,
        (QList<QStringList>{
            QStringList{"ssh"} + sshOptions + QStringList{host, "mkdir -p " + quotedRun},
            QStringList{"scp"} + sshOptions +
                QStringList{"./" + path, host + ":" + runFolder + "/scene.py"},
            QStringList{"ssh"} + sshOptions +
                QStringList{host, "cd " + quotedRun +
                                      " && env KORVU_VIA=distant blender --background "
                                      "--factory-startup --python 'scene.py'"},
            QStringList{"scp", "-r"} + sshOptions + QStringList{host + ":" + runFolder + "/*", "."},
            QStringList{"ssh"} + sshOptions + QStringList{host, "rm -rf " + quotedRun},
        }));

    // Blender ran in the remote run folder, which is gone; what it left came back.
    ASSERT_EQ(blenderRuns().size(), 1);
    EXPECT_EQ(blenderRuns()[0].value("argv").toVariant().toStringList(),
              (QStringList{"--background", "--factory-startup", "--python", "scene.py"}));
    // The run number in the path ties this run of Blender to the folder that the first call
    // created.
    EXPECT_EQ(blenderRuns()[0].value("cwd").toString(), remoteHome + "/" + runFolder);
    EXPECT_FALSE(QFileInfo::exists(remoteHome + "/" + runFolder));
    QStringList produced = producedLines(result.output);
    std::sort(produced.begin(), produced.end());
    EXPECT_EQ(produced, (QStringList{"export/modele.glb (4 Ko)", "rendu.png (2 Ko)"}));
    EXPECT_TRUE(
        result.output.contains(QStringLiteral("({\"tool\":\"read\",\"path\":\"rendu.png\"})")));
}

TEST_F(BlenderToolRemote, ATracebackThereNamesTheServer) {
    QSettings().setValue("blenderRemote", QStringLiteral("alice@serveur"));
    put("scene.py", "x = 1\nraise RuntimeError('No camera found')\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(
        result.output.contains(QStringLiteral(">> 2 | raise RuntimeError('No camera found')")));
    EXPECT_TRUE(result.output.endsWith(
        fixHint + QStringLiteral("\nCe rendu passait par le serveur distant alice@serveur : si "
                                 "l'erreur parle de connexion, de « Permission denied » ou de « "
                                 "command not found », c'est la configuration du serveur "
                                 "(Reglages > General > Outils 3D), pas ton script — dis-le a "
                                 "l'utilisateur.")))
        << result.output.toStdString();
    // The run folder is removed even so.
    EXPECT_EQ(remoteCalls().last().last().left(7), QStringLiteral("rm -rf "));
    // Only the numbered run folder is deleted; its parent `.korvu-blender` may stay, so the check
    // is for an empty folder rather than a missing one.
    EXPECT_TRUE(QDir(remoteHome + "/.korvu-blender").isEmpty());
}

TEST_F(BlenderToolRemote, AnUnreachableServerIsAFailure) {
    QSettings().setValue("blenderRemote", QStringLiteral("absent@nulle-part"));
    put("scene.py", "x = 1\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("Blender a echoue.\n")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("Connection refused")));
    EXPECT_TRUE(result.output.contains(
        QStringLiteral("Ce rendu passait par le serveur distant absent@nulle-part : ")));
    // The first step failed, and the removal ran whatever happened.
    const QList<QStringList> calls = remoteCalls();
    // Two calls are left, the `mkdir` that failed and the removal. The upload, the run and the
    // fetch must not follow a failed first step.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[1].last().startsWith(QStringLiteral("rm -rf '.korvu-blender/run-")));
    EXPECT_TRUE(blenderRuns().isEmpty());
}

// Both ways are configured; the empty ssh log shows that the server was not even contacted.
TEST_F(BlenderToolRemote, ALocalBlenderIsPreferred) {
    useLocalBlender();
    QSettings().setValue("blenderRemote", QStringLiteral("alice@serveur"));
    put("scene.py", "x = 1\n");
    EXPECT_FALSE(blender(QStringLiteral("scene.py")).isError);
    EXPECT_TRUE(remoteCalls().isEmpty());
    EXPECT_EQ(blenderRuns().size(), 1);
}

// Remote runs over a real ssh: OpenSSH's client and an sshd of the test's own on loopback.
// Both ends take the home folder from the user database, never from HOME, so each is given its
// own through nss_wrapper: this user's home is the test's HOME on the client, and a folder of
// the test on the server (so the run folders of parallel tests never meet in the real home).

class BlenderToolOverSsh : public BlenderRun {
protected:
    // The order matters. Requirements are checked first, then keys and user databases are written,
    // because sshd reads them from its start or at login. The client configuration comes after
    // startServer(), which is what chooses the port. The variables for nss_wrapper come last, so
    // that the helpers started earlier run with the system's own user database.
    void SetUp() override {
        BlenderRun::SetUp();
        if (!noFixedBlender()) GTEST_SKIP() << "a Blender is installed here";
        if (::getuid() != 0)
            GTEST_SKIP() << "sshd works only as root (privilege separation): run as root to "
                            "test the remote path over a real ssh";
        ASSERT_TRUE(QFileInfo(sshd).isExecutable()) << "install openssh-server";
        nssWrapper = libraryPath(QStringLiteral("libnss_wrapper.so"));
        ASSERT_FALSE(nssWrapper.isEmpty()) << "install libnss-wrapper";
        // The real client, not the stand-ins.
        QFile::remove(bin + QStringLiteral("/ssh"));
        QFile::remove(bin + QStringLiteral("/scp"));
        // Made by the service manager when the system runs sshd.
        QDir().mkpath(QStringLiteral("/run/sshd"));

        // Asks the system's real user database, since nss_wrapper is not loaded into this process.
        // The returned record is shared storage of the C library, so the name is copied out at
        // once.
        const passwd* user = ::getpwuid(::getuid());
        ASSERT_NE(user, nullptr);
        userName = QString::fromLocal8Bit(user->pw_name);
        server = QDir::tempPath() + QStringLiteral("/sshd");
        const QString ssh = QDir::homePath() + QStringLiteral("/.ssh");
        QDir().mkpath(ssh);
        QDir().mkpath(server);
        QDir().mkpath(remoteHome);
        // Two separate pairs: `hote` identifies the server to the client, and `id_ed25519`
        // identifies the user to the server. The public half of the second becomes the only
        // authorised key.
        ASSERT_TRUE(keygen(server + QStringLiteral("/hote")));
        ASSERT_TRUE(keygen(ssh + QStringLiteral("/id_ed25519")));
        writeFile(server + QStringLiteral("/authorized_keys"),
                  contentOf(ssh + QStringLiteral("/id_ed25519.pub")));
        // Same user, two homes: the first copy is for the client and points to the test's HOME,
        // the second is for sshd and points to the remote folder.
        userDatabase(server + QStringLiteral("/passwd-ici"), QDir::homePath());
        userDatabase(server + QStringLiteral("/passwd-distant"), remoteHome);

        startServer();
        // A fatal assertion inside startServer() returns from that method alone, so without this
        // check SetUp would carry on without a server.
        if (HasFatalFailure()) return;
        // Gives the server the alias `atelier`, which lets the setting stay a plain `user@host`
        // although the port varies. IdentitiesOnly keeps keys of a running agent out of the login.
        writeFile(ssh + QStringLiteral("/config"),
                  QStringLiteral("Host atelier\n"
                                 "    HostName 127.0.0.1\n"
                                 "    Port %1\n"
                                 "    IdentityFile ~/.ssh/id_ed25519\n"
                                 "    IdentitiesOnly yes\n"
                                 "    UserKnownHostsFile ~/.ssh/known_hosts\n")
                      .arg(port)
                      .toUtf8());
        knowServer(contentOf(server + QStringLiteral("/hote.pub")));

        // For the commands the tool runs, and so for the ssh and scp they start.
        qputenv("LD_PRELOAD", nssWrapper.toUtf8());
        // The loader reads LD_PRELOAD when a program starts, so these variables affect the
        // commands started from now on and not the test process itself. nss_wrapper needs both a
        // user and a group file, which is why the system's group file is given as it is.
        qputenv("NSS_WRAPPER_PASSWD", (server + QStringLiteral("/passwd-ici")).toUtf8());
        qputenv("NSS_WRAPPER_GROUP", "/etc/group");
        QSettings().setValue("blenderRemote", userName + QStringLiteral("@atelier"));
        QSettings().setValue("blenderRemoteCommand", bin + QStringLiteral("/blender"));
    }

    // Also runs after a skipped or failed SetUp, when sshd may never have been started; the state
    // check covers that. Waiting for the exit lets sshd finish before the base class cleans up.
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(30000);
        }
        BlenderRun::TearDown();
    }

    // A library of the system's multiarch folders.
    static QString libraryPath(const QString& name) {
        // Looks one level below /usr/lib, for example in /usr/lib/x86_64-linux-gnu, so that the
        // name of the architecture need not be known. An empty result means that it was not found.
        for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs)) {
            const QString path = QStringLiteral("/usr/lib/") + folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(path)) return path;
        }
        return QString();
    }

    // Writes the private key to `key` and the public one to `key.pub`. The empty passphrase is
    // needed because nothing could answer a prompt. A program that cannot start, takes over a
    // minute or exits with an error gives false.
    static bool keygen(const QString& key) {
        QProcess process;
        process.start(QStringLiteral("ssh-keygen"),
                      {"-q", "-t", "ed25519", "-N", "", "-C", "essai", "-f", key});
        return process.waitForFinished(60000) && process.exitCode() == 0;
    }

    // A copy of the system's user database where this user's home is `home`.
    static void userDatabase(const QString& path, const QString& home) {
        QByteArrayList lines = contentOf(QStringLiteral("/etc/passwd")).split('\n');
        for (QByteArray& line : lines) {
            QByteArrayList fields = line.split(':');
            // Example: in `root:x:0:0:root:/root:/bin/sh`, field 2 is the user number and field 5
            // the home. The field count has to be tested first: the empty piece after the last
            // newline has no field 2.
            if (fields.size() == 7 && fields[2].toUInt() == ::getuid()) {
                fields[5] = home.toLocal8Bit();
                line = fields.join(':');
            }
        }
        writeFile(path, lines.join('\n'));
    }

    // The known-hosts line of the server under its address and port.
    void knowServer(const QByteArray& hostKey) {
        writeFile(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"),
                  QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + hostKey);
    }

    // Starts sshd on a free loopback port and waits for it to listen; a port taken in the
    // meantime is traded for another.
    void startServer() {
        // The port is free when it is chosen but not reserved, so another process can take it
        // before sshd does. Each attempt picks a new port and rewrites the configuration; after
        // five, the test fails.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = LoopbackPorts::unused();
            ASSERT_NE(port, 0);
            writeFile(server + QStringLiteral("/sshd_config"),
                      QStringLiteral("ListenAddress 127.0.0.1:%1\n"
                                     "HostKey %2/hote\n"
                                     "AuthorizedKeysFile %2/authorized_keys\n"
                                     "PidFile %2/sshd.pid\n"
                                     "UsePAM no\n"
                                     "StrictModes no\n"
                                     "PasswordAuthentication no\n"
                                     "KbdInteractiveAuthentication no\n"
                                     "PermitRootLogin prohibit-password\n"
                                     "Subsystem sftp /usr/lib/openssh/sftp-server\n"
                                     "SetEnv KORVU_BLENDER_LOG=%3\n")
                          .arg(port)
                          .arg(server, qEnvironmentVariable("KORVU_BLENDER_LOG"))
                          .toUtf8());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LD_PRELOAD", nssWrapper);
            environment.insert("NSS_WRAPPER_PASSWD", server + QStringLiteral("/passwd-distant"));
            environment.insert("NSS_WRAPPER_GROUP", "/etc/group");
            daemon.setProcessEnvironment(environment);
            daemon.setProcessChannelMode(QProcess::MergedChannels);
            // `-D` keeps sshd in the foreground, so that this QProcess remains its owner and can
            // stop it. `-e` sends its log to the error channel, which is merged and read below.
            daemon.start(sshd, {"-D", "-e", "-f", server + QStringLiteral("/sshd_config")});
            ASSERT_TRUE(daemon.waitForStarted(30000));
            QByteArray said;
            // The text is accumulated because the awaited message may arrive in pieces. The loop
            // also ends when sshd exits, which is how a taken port shows itself.
            while (!said.contains("Server listening on") && daemon.state() == QProcess::Running) {
                daemon.waitForReadyRead(60000);
                said += daemon.readAll();
            }
            // Collects what sshd wrote between the last read and its exit, so that the reason for
            // a failure is not lost.
            said += daemon.readAll();
            if (said.contains("Server listening on")) return;
            daemon.waitForFinished(30000);
            // Only a taken port leads to another attempt. Any other message ends the test at once
            // and shows what sshd said.
            ASSERT_TRUE(said.contains("Address already in use")) << said.toStdString();
        }
        FAIL() << "no free port for sshd";
    }

    // What sshd has written since it started listening.
    QString serverLog() {
        // Waiting makes QProcess take in output that is already pending, as no event loop runs
        // here. The text is added to `log`, so a second call still returns the earlier part.
        while (daemon.waitForReadyRead(0)) {
        }
        log += daemon.readAll();
        return QString::fromUtf8(log);
    }

    // Given in full because sshd refuses to start from a relative name: it launches itself again
    // for its sessions.
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    QString nssWrapper;
    QProcess daemon;
    // Filled by serverLog(); the start messages read by startServer() are not in it.
    QByteArray log;
    // Folder with sshd's configuration, host key, authorised keys, process number and both copies
    // of the user database.
    QString server;
    QString userName;
    // Stays 0 until startServer() picks one. The client configuration and the known-hosts line are
    // built from it, so both must be written afterwards.
    quint16 port = 0;
};

TEST_F(BlenderToolOverSsh, RendersOnTheServerAndBringsTheFilesBack) {
    const QString path = QStringLiteral("mes 'scripts'/scene.py");
    put(path, renderScript);

    const ToolResult result = blender(path);
    ASSERT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("Blender a execute ") + path +
                                         QStringLiteral(" sans erreur. Fichiers produits :\n")));
    QStringList produced = producedLines(result.output);
    std::sort(produced.begin(), produced.end());
    EXPECT_EQ(produced, (QStringList{"export/modele.glb (4 Ko)", "rendu.png (2 Ko)"}));
    EXPECT_TRUE(
        result.output.contains(QStringLiteral("({\"tool\":\"read\",\"path\":\"rendu.png\"})")));
    EXPECT_EQ(contentOf(file("rendu.png")).left(4), QByteArray("\x89PNG"));
    // Compares the full content, as the rounded size in the report would hide a cut or altered
    // transfer.
    EXPECT_EQ(contentOf(file("export/modele.glb")), QByteArray(5000, 'g'));

    // Blender ran on the server, in a run folder of the login folder, which is gone.
    ASSERT_EQ(blenderRuns().size(), 1);
    EXPECT_EQ(blenderRuns()[0].value("argv").toVariant().toStringList(),
              (QStringList{"--background", "--factory-startup", "--python", "scene.py"}));
    // Shows that the session really used the home from the server's user database, and so did not
    // touch the account's own home folder.
    EXPECT_TRUE(blenderRuns()[0].value("cwd").toString().startsWith(
        remoteHome + QStringLiteral("/.korvu-blender/run-")));
    EXPECT_TRUE(QDir(remoteHome + QStringLiteral("/.korvu-blender")).isEmpty());
    // Proves that the login went through this sshd with the key, and not through some other path
    // that would give the same files.
    EXPECT_TRUE(serverLog().contains(QStringLiteral("Accepted publickey for ") + userName));
}

TEST_F(BlenderToolOverSsh, ATracebackThereGivesTheEditCall) {
    put("scene.py", "x = 1\nraise RuntimeError('No camera found')\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("Blender a echoue.\n")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("Traceback (most recent call last)")));
    EXPECT_TRUE(
        result.output.contains(QStringLiteral(">> 2 | raise RuntimeError('No camera found')\n")));
    // Apostrophes stay as they are in the JSON text, unlike the double quotes of the local test.
    EXPECT_TRUE(result.output.contains(QStringLiteral(
        "{\"tool\":\"edit\",\"path\":\"scene.py\",\"old\":\"raise RuntimeError('No camera "
        "found')\",\"new\":\"\"}\n")));
    EXPECT_TRUE(result.output.endsWith(
        fixHint + QStringLiteral("\nCe rendu passait par le serveur distant ") + userName +
        QStringLiteral("@atelier : si l'erreur parle de connexion, de « Permission denied » ou de "
                       "« command not found », c'est la configuration du serveur (Reglages > "
                       "General > Outils 3D), pas ton script — dis-le a l'utilisateur.")))
        << result.output.toStdString();
    EXPECT_EQ(blenderRuns().size(), 1);
    EXPECT_TRUE(QDir(remoteHome + QStringLiteral("/.korvu-blender")).isEmpty());
}

TEST_F(BlenderToolOverSsh, AServerWithAnotherKeyIsRefused) {
    ASSERT_TRUE(keygen(server + QStringLiteral("/autre")));
    // The client now expects another key for the same address and port. `accept-new` covers
    // unknown servers and not changed ones, so ssh stops before it logs in.
    knowServer(contentOf(server + QStringLiteral("/autre.pub")));
    put("scene.py", "x = 1\n");
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED")))
        << result.output.toStdString();
    EXPECT_TRUE(blenderRuns().isEmpty());
    // Even the run folder is missing, which shows that the very first command never reached the
    // server.
    EXPECT_FALSE(QFileInfo::exists(remoteHome + QStringLiteral("/.korvu-blender")));
    EXPECT_FALSE(serverLog().contains(QStringLiteral("Accepted publickey")));
}

TEST_F(BlenderToolOverSsh, AServerNeverSeenIsReachedOnTheFirstRun) {
    // Undoes what SetUp recorded, so the server is unknown to the client. The run must then
    // succeed without a question, through `accept-new`.
    QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    put("scene.py", renderScript);
    const ToolResult result = blender(QStringLiteral("scene.py"));
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    // The two files are the image and the model of renderScript, so the fetch step worked as well
    // as the first connection.
    EXPECT_EQ(producedLines(result.output).size(), 2);
    EXPECT_EQ(blenderRuns().size(), 1);
}
