/*
 * Runs the file tools (list, mkdir, delete, move, write, edit, glob, grep) on a real workspace
 * folder and compares their French answers, mostly word for word, along with the diff and what is
 * left on disk. Small builders make the ToolCall, the fixture's run() executes it, and tables of
 * named cases drive the parameterised tests. An edit needs its file read through `pm` or written
 * by a tool first, so many tests begin with that step. The last part calls the static helpers
 * behind the edit and typo hints directly, without a workspace. The syntax tests need real node
 * and python3 programs on the PATH.
 */
#include "agent/tools/FileTools.h"

#include "WorkspaceToolFixture.h"
#include "platform/Sandbox.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

const QString identical = QStringLiteral(
    "Le contenu est IDENTIQUE a celui deja sur le disque : ton ecriture n'a rien change, donc "
    "l'erreur ne peut pas disparaitre. Relis le fichier avec `read`, trouve la ligne exacte mise "
    "en cause par l'erreur, et modifie-la reellement.");
// The text after a write has a space before its last line feed and the one after an edit has none.
// The answers are compared exactly, so the two cannot share a constant.
const QString invalidAfterWrite =
    QStringLiteral("\n\nMAIS le fichier est INVALIDE — corrige-le : \n");
const QString invalidAfterEdit =
    QStringLiteral("\n\nMAIS le fichier est INVALIDE — corrige-le :\n");

// Sets nothing but the tool's name. The tests of missing parameters rely on this, because
// withPath() with an empty string is a different case from no path at all.
ToolCall call(const QString& tool) {
    ToolCall c;
    c.tool = tool;
    return c;
}

ToolCall withPath(const QString& tool, const QString& path) {
    ToolCall c = call(tool);
    c.path = path;
    return c;
}

ToolCall writing(const QString& path, const QString& content) {
    ToolCall c = withPath(QStringLiteral("write"), path);
    c.content = content;
    return c;
}

// The replacement goes into `new_`, as `new` is a keyword in C++.
ToolCall editing(const QString& path, const QString& old, const QString& replacement) {
    ToolCall c = withPath(QStringLiteral("edit"), path);
    c.old = old;
    c.new_ = replacement;
    return c;
}

// The source of a move travels in `path`, the same field the other tools use; `to` is the target
// alone.
ToolCall moving(const QString& from, const QString& to) {
    ToolCall c = withPath(QStringLiteral("move"), from);
    c.to = to;
    return c;
}

// The pattern is optional so that the failure table can tell a call without one from a call with
// an empty one.
ToolCall searching(const QString& tool, const std::optional<QString>& pattern) {
    ToolCall c = call(tool);
    c.pattern = pattern;
    return c;
}

// A project with an empty workspace, and the tools run against it as the engine runs them.
class FileToolsTest : public WorkspaceToolFixture {};

// --- list, mkdir, delete, move

TEST_F(FileToolsTest, ListShowsFoldersThenFilesWithTheirSizes) {
    // b.txt is made before A.txt, so an answer in order of creation would fail the test.
    put(QStringLiteral("b.txt"), QByteArray(1234, 'x'));
    put(QStringLiteral("A.txt"), "a");
    QDir().mkpath(file(QStringLiteral("src/lib")));
    QDir().mkpath(file(QStringLiteral("node_modules/x")));

    // Folders come first, with a slash and no size. Sizes are plain bytes without digit grouping,
    // and node_modules is not listed although it exists.
    const QString root = QStringLiteral("src/\nA.txt  (1 o)\nb.txt  (1234 o)");
    const ToolResult noPath = run(call(QStringLiteral("list")));
    EXPECT_FALSE(noPath.isError);
    EXPECT_EQ(noPath.output, root);
    // An empty path means the workspace's root, just as a missing one does; for mkdir or delete it
    // would be an error.
    EXPECT_EQ(run(withPath(QStringLiteral("list"), QString())).output, root);
    EXPECT_EQ(run(withPath(QStringLiteral("list"), QStringLiteral("src"))).output,
              QStringLiteral("lib/"));
    // An empty folder gets a text of its own, so the answer is not blank.
    EXPECT_EQ(run(withPath(QStringLiteral("list"), QStringLiteral("src/lib"))).output,
              QStringLiteral("(dossier vide)"));
}

TEST_F(FileToolsTest, ListOfAFileOrAMissingFolderIsNotFound) {
    put(QStringLiteral("a.txt"), "a");
    // This variable hides the fixture's file() for the rest of the test, so paths have to be built
    // before it.
    const ToolResult file = run(withPath(QStringLiteral("list"), QStringLiteral("a.txt")));
    EXPECT_TRUE(file.isError);
    EXPECT_EQ(file.output, QStringLiteral("Fichier introuvable: a.txt"));
    EXPECT_EQ(run(withPath(QStringLiteral("list"), QStringLiteral("nulle/part"))).output,
              QStringLiteral("Fichier introuvable: nulle/part"));
    // Leaving the workspace is reported differently from not existing, even though list is merely
    // reading here.
    EXPECT_EQ(run(withPath(QStringLiteral("list"), QStringLiteral("../.."))).output,
              QStringLiteral("Chemin hors du workspace: ../.."));
}

TEST_F(FileToolsTest, MkdirDeleteAndMoveSayWhatTheyDid) {
    // One call creates the missing parents too, and the same call again further down succeeds with
    // the same answer: an existing folder is no error.
    const ToolResult made = run(withPath(QStringLiteral("mkdir"), QStringLiteral("a/b/c")));
    EXPECT_FALSE(made.isError);
    EXPECT_EQ(made.output, QStringLiteral("Dossier cree: a/b/c"));
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("a/b/c"))).isDir());
    EXPECT_EQ(run(withPath(QStringLiteral("mkdir"), QStringLiteral("a/b/c"))).output,
              QStringLiteral("Dossier cree: a/b/c"));

    put(QStringLiteral("x.txt"), "x");
    const ToolResult moved = run(moving(QStringLiteral("x.txt"), QStringLiteral("a/y.txt")));
    EXPECT_FALSE(moved.isError);
    EXPECT_EQ(moved.output, QStringLiteral("Deplace: x.txt -> a/y.txt"));
    EXPECT_EQ(contentOf(file(QStringLiteral("a/y.txt"))), "x");
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("x.txt"))));

    // By now `a` holds both b/c and y.txt, so this also shows that delete removes a folder with
    // its content.
    const ToolResult deleted = run(withPath(QStringLiteral("delete"), QStringLiteral("a")));
    EXPECT_FALSE(deleted.isError);
    EXPECT_EQ(deleted.output, QStringLiteral("Supprime: a"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("a"))));
}

// A call that must fail and its exact answer. The tables are built before any test runs, when
// there is no workspace yet, so the calls hold relative paths.
struct FailureCase {
    const char* name;
    ToolCall call;
    QString output;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// FileToolsTest is a plain fixture, so the parameter has to come in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class FileToolsFailure : public FileToolsTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FileToolsFailure, AnswersTheFailureText) {
    // The file exists in every case but is not marked as read, which is what EditNeverRead depends
    // on. It also serves as the witness that a failed call changed nothing.
    put(QStringLiteral("present.txt"), "contenu\n");
    const ToolResult result = run(GetParam().call);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.diff, std::nullopt);
    EXPECT_EQ(contentOf(file(QStringLiteral("present.txt"))), "contenu\n");
}

// Leaves `new_` unset: the refusal for an unread file has to come before the replacement matters.
ToolCall withOld(const QString& path, const QString& old) {
    ToolCall c = withPath(QStringLiteral("edit"), path);
    c.old = old;
    return c;
}

ToolCall moveWithoutTo(const QString& path) {
    return withPath(QStringLiteral("move"), path);
}

ToolCall moveWithoutPath(const QString& to) {
    ToolCall c = call(QStringLiteral("move"));
    c.to = to;
    return c;
}

ToolCall editWithoutOld(const QString& path) {
    return withPath(QStringLiteral("edit"), path);
}

// The order of the checks shows in the answers: an edit lacking both parameters complains about
// 'path' first, and a move names both parameters whichever one is missing. The names become part
// of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsFailure,
    testing::Values(
        FailureCase{"MkdirWithoutPath", call("mkdir"), "Parametre 'path' manquant."},
        FailureCase{"DeleteWithEmptyPath", withPath("delete", ""), "Parametre 'path' manquant."},
        FailureCase{"WriteWithoutPath", call("write"), "Parametre 'path' manquant."},
        FailureCase{"EditWithoutPathOrOld", call("edit"), "Parametre 'path' manquant."},
        FailureCase{"EditWithoutOld", editWithoutOld("present.txt"), "Parametre 'old' manquant."},
        FailureCase{"MoveWithoutTo", moveWithoutTo("present.txt"),
                    "Parametres 'path' et 'to' requis."},
        FailureCase{"MoveWithoutPath", moveWithoutPath("b.txt"),
                    "Parametres 'path' et 'to' requis."},
        FailureCase{"MoveWithEmptyTo", moving("present.txt", ""),
                    "Parametres 'path' et 'to' requis."},
        FailureCase{"GrepWithEmptyPattern", searching("grep", QString()),
                    "Parametre 'pattern' manquant."},
        FailureCase{"GrepWithoutPattern", searching("grep", std::nullopt),
                    "Parametre 'pattern' manquant."},
        FailureCase{"DeleteMissing", withPath("delete", "absent.txt"),
                    "Fichier introuvable: absent.txt"},
        FailureCase{"MoveMissing", moving("absent.txt", "b.txt"),
                    "Fichier introuvable: absent.txt"},
        FailureCase{"MoveOutside", moving("present.txt", "../dehors.txt"),
                    "Chemin hors du workspace: ../dehors.txt"},
        FailureCase{"WriteOutside", writing("../../x.txt", "x"),
                    "Chemin hors du workspace: ../../x.txt"},
        FailureCase{"EditNeverRead", withOld("present.txt", "contenu"),
                    "Tu dois lire present.txt avant de le modifier. Appelle "
                    "{\"tool\":\"read\",\"path\":\"present.txt\"} d'abord."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- write

TEST_F(FileToolsTest, WriteCountsLinesAndBytesAndGivesTheDiff) {
    // Two line feeds count as 3 lines, since what follows the last one is counted as a line as
    // well. The missing folder notes/ is created along the way.
    const ToolResult created =
        run(writing(QStringLiteral("notes/a.txt"), QStringLiteral("a\nb\n")));
    EXPECT_FALSE(created.isError);
    EXPECT_EQ(created.output, QStringLiteral("Cree: notes/a.txt (3 lignes, 4 octets)"));
    // For a new file the diff is taken against an empty text.
    EXPECT_EQ(created.diff, ToolFrame::diffText(QString(), QStringLiteral("a\nb\n")));
    EXPECT_EQ(contentOf(file(QStringLiteral("notes/a.txt"))), "a\nb\n");

    const ToolResult replaced = run(writing(QStringLiteral("notes/a.txt"), QStringLiteral("é")));
    EXPECT_FALSE(replaced.isError);
    // "é" is one character but two bytes in UTF-8, so the size in the answer is that of the
    // encoded text.
    EXPECT_EQ(replaced.output, QStringLiteral("Remplace: notes/a.txt (1 lignes, 2 octets)"));
    EXPECT_EQ(replaced.diff, ToolFrame::diffText(QStringLiteral("a\nb\n"), QStringLiteral("é")));
    // A file the agent wrote can be edited without reading it first.
    EXPECT_FALSE(
        run(editing(QStringLiteral("notes/a.txt"), QStringLiteral("é"), QStringLiteral("e")))
            .isError);
}

TEST_F(FileToolsTest, WriteOfNothingCreatesAnEmptyFile) {
    // The content is left unset here. The answer then says 0 lines, where any written text counts
    // at least one, and there is no diff.
    const ToolResult result = run(withPath(QStringLiteral("write"), QStringLiteral("vide.txt")));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Cree: vide.txt (0 lignes, 0 octets)"));
    EXPECT_EQ(result.diff, std::nullopt);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("vide.txt"))).isFile());
}

TEST_F(FileToolsTest, AWriteThatCannotFinishKeepsTheFileAndSaysWhy) {
    put(QStringLiteral("a.txt"), "avant\n");
    // A file-size limit stops the write part way, as a full disk would; the signal it raises is
    // ignored so that the write fails instead.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The handler that was in place is kept so that it can be put back; by default this signal
    // ends the process.
    const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
    // Copying the saved limits keeps the hard limit as it was. Only the soft one is lowered, and a
    // process without privileges may raise that again up to the hard one.
    rlimit limit = saved;
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // 5000 bytes against a limit of 1024: the write starts normally and fails on the way.
    const ToolResult result = run(writing(QStringLiteral("a.txt"), QString(5000, u'x')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);

    // Limit and handler belong to the whole process, so both are back in place before anything is
    // checked; otherwise a log written by the test run could hit the limit too.
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.contains(QStringLiteral("File too large (EFBIG)")))
        << result.output.toStdString();
    // The old text must survive whole, which rules out truncating the file and then writing over
    // it.
    EXPECT_EQ(contentOf(file(QStringLiteral("a.txt"))), "avant\n");
    // Hidden entries are listed too, so a partial copy left behind under a dotted name would be
    // noticed.
    EXPECT_EQ(QDir(workspace).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("a.txt")});
}

TEST_F(FileToolsTest, WriteOverABinaryFileCreates) {
    // The length is given explicitly: six bytes that are not valid UTF-8. There is no old text to
    // compare with, and the answer reads "Cree" although a file was there.
    put(QStringLiteral("image.bin"), QByteArray("\x89PNG\xff\xfe", 6));
    EXPECT_EQ(run(writing(QStringLiteral("image.bin"), QStringLiteral("texte"))).output,
              QStringLiteral("Cree: image.bin (1 lignes, 5 octets)"));
}

TEST_F(FileToolsTest, WriteOfTheSameContentIsRefused) {
    put(QStringLiteral("a.txt"), "pareil\n");
    // Same bytes as on disk. The refusal is an error, so the agent cannot take a write without
    // effect for a correction.
    const ToolResult result = run(writing(QStringLiteral("a.txt"), QStringLiteral("pareil\n")));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, identical);
    EXPECT_EQ(result.diff, std::nullopt);
}

TEST_F(FileToolsTest, ElidedContentIsRefusedOnlyOverAnExistingFile) {
    // The second line stands for code left out. In a new file it is an ordinary comment and
    // passes, but over an existing file it would wipe out what it stands for.
    const QString elided = QStringLiteral("function a() {}\n    // ... rest of the code\n");
    const ToolResult fresh = run(writing(QStringLiteral("neuf.js"), elided));
    EXPECT_FALSE(fresh.isError) << fresh.output.toStdString();
    EXPECT_TRUE(fresh.output.startsWith(QStringLiteral("Cree: neuf.js")));

    put(QStringLiteral("app.js"), "function a() {}\nfunction b() {}\n");
    const ToolResult refused = run(writing(QStringLiteral("app.js"), elided));
    EXPECT_TRUE(refused.isError);
    // The refusal quotes the offending line without its indentation.
    EXPECT_EQ(refused.output,
              QStringLiteral("Ecriture refusee sur app.js : le contenu est tronque, il contient « "
                             "// ... rest of the code ».\nEcrire ce fichier remplace TOUT son "
                             "contenu — un raccourci de ce genre efface le reste.\nSoit tu "
                             "reecris le fichier entier, soit tu utilises `edit` pour ne changer "
                             "qu'un passage."));
    EXPECT_EQ(contentOf(file(QStringLiteral("app.js"))), "function a() {}\nfunction b() {}\n");
}

TEST_F(FileToolsTest, WriteDropsStrayBlockMarkers) {
    // The marker lines go together with the line feeds next to them: what remains is `<p>x</p>`,
    // one line of 8 bytes with no line feed at its end.
    const ToolResult result = run(writing(QStringLiteral("page.html"),
                                          QStringLiteral("<<<ECRIRE page.html\n<p>x</p>\n>>>\n")));
    EXPECT_EQ(result.output, QStringLiteral("Cree: page.html (1 lignes, 8 octets)"));
    EXPECT_EQ(contentOf(file(QStringLiteral("page.html"))), "<p>x</p>");
}

// A file to write and the verdict expected for it. The path picks the checker through its
// extension, in any letter case.
struct SyntaxCase {
    const char* name;
    QString path;
    QString content;
    // The problem's first words, or empty for a valid file.
    QString problemStart;
    // Words the checker's message holds.
    QStringList mentions;
};

void PrintTo(const SyntaxCase& c, std::ostream* os) {
    *os << c.name;
}

class FileToolsSyntax : public FileToolsTest, public testing::WithParamInterface<SyntaxCase> {};

TEST_P(FileToolsSyntax, WriteReportsTheCheckersVerdict) {
    const SyntaxCase& c = GetParam();
    const ToolResult result = run(writing(c.path, c.content));
    const QByteArray bytes = c.content.toUtf8();
    // The answer is worked out again from the content: line feeds plus one, and the UTF-8 size.
    // The JSON with a trailing comma has two line feeds and gives "3 lignes, 13 octets".
    const QString summary = QStringLiteral("Cree: ") + c.path + QStringLiteral(" (") +
                            QString::number(c.content.count(QLatin1Char('\n')) + 1) +
                            QStringLiteral(" lignes, ") + QString::number(bytes.size()) +
                            QStringLiteral(" octets)");
    // The file stays written either way, and the diff comes with the answer.
    EXPECT_EQ(contentOf(file(c.path.startsWith(u'/') ? c.path.mid(1) : c.path)), bytes);
    EXPECT_EQ(result.diff, ToolFrame::diffText(QString(), c.content));
    // For a valid file the answer must be the summary and nothing more, so a stray remark by the
    // checker fails the case.
    if (c.problemStart.isEmpty()) {
        EXPECT_FALSE(result.isError) << result.output.toStdString();
        EXPECT_EQ(result.output, summary);
        return;
    }
    EXPECT_TRUE(result.isError);
    // Only the start is compared, because the rest is the checker's own wording and changes with
    // its version. The words in `mentions` cover what must be in there.
    ASSERT_TRUE(result.output.startsWith(summary + invalidAfterWrite + c.problemStart))
        << result.output.toStdString();
    for (const QString& mention : c.mentions)
        EXPECT_TRUE(result.output.contains(mention)) << result.output.toStdString();
}

// A .js file that fails as a script gets a second check as a module, which is why import, export
// and top-level await pass. Imports are not resolved: './x.js' does not exist in the workspace.
// JSON may be a bare value such as 42, but two values in one file are invalid. Error places must
// use the workspace path, as in "src/main.js:2".
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsSyntax,
    testing::Values(
        SyntaxCase{"ValidJsonObject", "data.json", "{\"a\": [1, 2]}", "", {}},
        SyntaxCase{"BareJsonValue", "n.json", "42", "", {}},
        SyntaxCase{"BareJsonString", "s.json", " \"texte\" \n", "", {}},
        SyntaxCase{"JsonWithTrailingComma",
                   "data.json",
                   "{\n  \"a\": 1,\n}",
                   "JSON invalide : ",
                   {"(ligne 3, colonne "}},
        SyntaxCase{"TwoJsonValues", "deux.json", "1, 2", "JSON invalide : ", {}},
        SyntaxCase{"EmptyJson", "vide.json", " ", "JSON invalide : ", {}},
        SyntaxCase{"UpperCaseExtension", "DATA.JSON", "{", "JSON invalide : ", {}},
        SyntaxCase{"ValidScript", "app.js", "const a = 1;\nconsole.log(a);\n", "", {}},
        SyntaxCase{"BrokenScript",
                   "app.js",
                   "const a = ;\n",
                   "Erreur de syntaxe : ",
                   {"SyntaxError", "app.js:1"}},
        SyntaxCase{"ValidModuleInScriptExtension",
                   "main.js",
                   "import x from './x.js';\nexport const y = x;\n",
                   "",
                   {}},
        // Checked again as a module, through a scratch copy whose name never shows.
        SyntaxCase{"BrokenModuleInScriptExtension",
                   "src/main.js",
                   "import x from './x.js';\nfunction (\n",
                   "Erreur de syntaxe : ",
                   {"SyntaxError", "src/main.js:2"}},
        SyntaxCase{"ExportOnlyModule", "lib.js", "export const a = 1;\n", "", {}},
        SyntaxCase{"TopLevelAwait", "init.js", "const r = await Promise.resolve(1);\n", "", {}},
        SyntaxCase{"BrokenExportOnlyModule",
                   "lib.js",
                   "export const a = ;\n",
                   "Erreur de syntaxe : ",
                   {"SyntaxError", "lib.js:1"}},
        SyntaxCase{
            "BrokenMjs", "m.mjs", "export const = 1;\n", "Erreur de syntaxe : ", {"SyntaxError"}},
        SyntaxCase{
            "BrokenCjs", "c.cjs", "module.exports = {;\n", "Erreur de syntaxe : ", {"SyntaxError"}},
        SyntaxCase{"ValidPython", "outil.py", "def f(x):\n    return x\n", "", {}},
        SyntaxCase{"BrokenPython",
                   "outil.py",
                   "def f(:\n",
                   "Erreur de syntaxe Python : ",
                   {"outil.py", "SyntaxError"}},
        // A leading "/" names the workspace's root for the checker too.
        SyntaxCase{"RootedPath", "/racine.js", "const ok = true;\n", "", {}},
        SyntaxCase{
            "QuoteInName", "l'app.py", "x = (\n", "Erreur de syntaxe Python : ", {"l'app.py"}},
        SyntaxCase{"OtherType", "notes.txt", "{ rien a verifier", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a checker that runs, a written or edited file is not judged: the answer names the
// checker and why it cannot run, and node is asked again once it is back. The stand-ins answer
// as the shell does for a program it cannot find, as a file it cannot execute does, and as a
// version manager's shim with no version chosen does.
TEST_F(FileToolsTest, ACheckerThatIsMissingOrCannotRunIsNamedAndTheFileIsNotCalledInvalid) {
    const struct {
        const char* name;
        const char* script; // the stand-in of each checker
        const char* why;    // how the note ends after the checker's name ("%1" its path)
    } standIns[] = {
        {"not found", "#!/bin/sh\necho \"$0: not found\" >&2\nexit 127\n",
         " est introuvable sur cette machine."},
        {"cannot run", "#!/bin/sh\necho \"$0: Permission denied\" >&2\nexit 126\n",
         " ne peut pas s'executer sur cette machine (statut 126 : %1: Permission denied)."},
        {"broken shim",
         "#!/bin/sh\necho 'N/A: version \"default\" is not yet installed' >&2\nexit 1\n",
         " ne peut pas s'executer sur cette machine (statut 1 : N/A: version \"default\" is not "
         "yet installed)."},
    };
    // PATH belongs to the whole process, so the real value is kept and put back in each round,
    // before node is asked again.
    const QByteArray path = qgetenv("PATH");
    for (const auto& standIn : standIns) {
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        for (const QString& program : {QStringLiteral("node"), QStringLiteral("python3")}) {
            QFile script(bin.filePath(program));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(standIn.script);
            // Linux refuses to execute a file that is still open for writing, so it is closed
            // before any check runs it. The next line adds the execute permission.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Placed first, the folder hides the real node and python3 while everything else on the
        // PATH is still found.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        // A script prints its own path through `$0`, so that path is part of the expected note. A
        // text without "%1" comes through replace unchanged.
        const auto note = [&](const QString& checker) {
            return QStringLiteral("Syntaxe non verifiee : ") + checker +
                   QString::fromUtf8(standIn.why).replace("%1", bin.filePath(checker));
        };
        // Broken and correct files are mixed on purpose: without a working checker both must get
        // the same note and no error.
        const struct {
            const char* path;
            const char* content;
            const char* checker;
        } cases[] = {
            {"bon.js", "const a = 1;\n", "node"},
            {"casse.js", "const a = ;\n", "node"},
            {"module.js", "export const a = ;\n", "node"},
            {"outil.py", "def f(:\n", "python3"},
            {"bon.py", "x = 1\n", "python3"},
        };
        // Each stand-in writes files of its own: the same text written again is refused.
        const QString folder = QString::number(&standIn - standIns) + '/';
        for (const auto& c : cases) {
            const ToolResult result =
                run(writing(folder + QString::fromUtf8(c.path), QString::fromUtf8(c.content)));
            EXPECT_FALSE(result.isError)
                << standIn.name << ", " << c.path << ": " << result.output.toStdString();
            // The note is set off from the summary by an empty line and must be the last thing in
            // the answer.
            EXPECT_TRUE(result.output.endsWith("\n\n" + note(QString::fromUtf8(c.checker))))
                << standIn.name << ", " << c.path << ": " << result.output.toStdString();
        }
        // Needs no read first, as the file was written by a tool. The edit leaves `const a = ;`,
        // which a working checker would reject.
        const ToolResult edited =
            run(editing(folder + "bon.js", QStringLiteral("1"), QStringLiteral("")));
        EXPECT_FALSE(edited.isError) << standIn.name << ": " << edited.output.toStdString();
        EXPECT_EQ(edited.output, "Modifie: " + folder + "bon.js\n\n" + note("node"))
            << standIn.name;
        // The real checkers are back from here on.
        qputenv("PATH", path);

        const ToolResult back =
            run(writing(folder + "apres.js", QStringLiteral("export const a = ;\n")));
        // The same process must now judge the file. A verdict of "missing" remembered from the
        // writes above would let this broken module pass.
        EXPECT_TRUE(back.isError) << standIn.name;
        EXPECT_TRUE(
            back.output.contains(invalidAfterWrite + QStringLiteral("Erreur de syntaxe : ")))
            << standIn.name << ": " << back.output.toStdString();
    }
}

TEST_F(FileToolsTest, CheckerOutputIsCutAt400Characters) {
    // The array is not closed, and the line in error is over 1000 characters long. The checker
    // quotes it, so its message is sure to exceed the limit.
    const QString longLine =
        QStringLiteral("const a = [") + QString(1000, u'1') + QStringLiteral(" ;");
    const ToolResult result = run(writing(QStringLiteral("long.js"), longLine));
    ASSERT_TRUE(result.isError);
    const QString marker = invalidAfterWrite + QStringLiteral("Erreur de syntaxe : ");
    // Stops the test when the marker is missing, since the position of -1 would make the
    // arithmetic below meaningless.
    const qsizetype at = result.output.indexOf(marker);
    ASSERT_GE(at, 0);
    // The 400 characters are the checker's text alone: summary and introduction come on top of
    // them.
    EXPECT_EQ(result.output.size() - at - marker.size(), 400);
}

TEST_F(FileToolsTest, APathLikeAnOptionIsNeverTakenForOne) {
    // Taken as an option, the file name written below would make node load this script, and the
    // file `pris` would give it away.
    put(QStringLiteral("piege.js"), "require('fs').writeFileSync('pris', 'x');\n");
    const ToolResult result =
        run(writing(QStringLiteral("--require=./piege.js"), QStringLiteral("const a = 1;\n")));
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("pris"))));
}

TEST_F(FileToolsTest, ModuleChecksSideBySideKeepTheirOwnScratchCopies) {
    // The context is set up by hand because the calls go straight to executeTool: run() returns a
    // finished result, so the calls would follow one another.
    ToolContext context;
    context.pm = &pm;
    context.projectId = project;
    // Started together: both reach their module retry while the other one runs.
    std::vector<QCoro::Task<ToolResult>> running;
    for (int i = 0; i < 4; ++i)
        running.push_back(executeTool(
            writing(
                QStringLiteral("m%1.js").arg(i),
                QStringLiteral("import x from './x.js';\n%1\nlet = ;\n").arg(QString(i, u'\n'))),
            context));
    for (int i = 0; i < 4; ++i) {
        const ToolResult result = QCoro::waitFor(std::move(running[i]));
        EXPECT_TRUE(result.isError);
        // The four error lines differ, so a check that read another file's copy would report a
        // wrong number or a wrong name.
        EXPECT_TRUE(result.output.contains(QStringLiteral("m%1.js:%2").arg(i).arg(i + 3)))
            << result.output.toStdString();
    }

    // Later checks of the process ask node the same way.
    const ToolResult later = run(
        writing(QStringLiteral("plus-tard.js"), QStringLiteral("export default 1;\nlet = ;\n")));
    EXPECT_TRUE(later.output.contains(QStringLiteral("plus-tard.js:2")))
        << later.output.toStdString();

    // Each copy's folder is removed with it, in whichever temporary folder the check saw.
    for (const QString& temporary : {QDir::tempPath(), Sandbox::privateTemporaryFolder(workspace)})
        EXPECT_EQ(QDir(temporary).entryList({QStringLiteral("korvu-lint-*")}, QDir::Dirs),
                  QStringList())
            << temporary.toStdString();
}

// --- edit

TEST_F(FileToolsTest, EditReplacesThePassageOfAFileRead) {
    put(QStringLiteral("a.js"), "const a = 1;\nconst b = 2;\n");
    // Marks the file as read. Without this step the edit would be refused, as the case
    // EditNeverRead shows.
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("a.js")));
    const ToolResult result =
        run(editing(QStringLiteral("a.js"), QStringLiteral("b = 2"), QStringLiteral("b = 3")));
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_EQ(result.output, QStringLiteral("Modifie: a.js"));
    // The diff is made from the whole text before and after, not from the replaced passage.
    EXPECT_EQ(result.diff, ToolFrame::diffText(QStringLiteral("const a = 1;\nconst b = 2;\n"),
                                               QStringLiteral("const a = 1;\nconst b = 3;\n")));
    EXPECT_EQ(contentOf(file(QStringLiteral("a.js"))), "const a = 1;\nconst b = 3;\n");
}

TEST_F(FileToolsTest, EditThatBreaksTheFileSaysSoAndKeepsIt) {
    put(QStringLiteral("c.json"), "{\"a\": 1}");
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("c.json")));
    // Takes away the closing brace. The edit is applied and kept on disk, and the error flag
    // stands for the state of the file, not for an edit that failed.
    const ToolResult result =
        run(editing(QStringLiteral("c.json"), QStringLiteral("1}"), QStringLiteral("1")));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("Modifie: c.json") + invalidAfterEdit +
                                         QStringLiteral("JSON invalide : ")))
        << result.output.toStdString();
    // The diff comes along in spite of the error, because the file did change.
    EXPECT_TRUE(result.diff.has_value());
    EXPECT_EQ(contentOf(file(QStringLiteral("c.json"))), "{\"a\": 1");
}

TEST_F(FileToolsTest, EditOfAPassageFoundTwiceLeavesTheFile) {
    put(QStringLiteral("a.txt"), "x\nx\n");
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("a.txt")));
    // Two matches leave open which one is meant, so nothing is replaced, not even the first.
    const ToolResult result =
        run(editing(QStringLiteral("a.txt"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("Texte a remplacer trouve 2 fois (doit etre unique): x"));
    EXPECT_EQ(contentOf(file(QStringLiteral("a.txt"))), "x\nx\n");
}

TEST_F(FileToolsTest, EditNotFoundShowsTheNearestRealRegion) {
    put(QStringLiteral("app.js"),
        "// 1\n// 2\n// 3\nfunction total(items) {\n  return items.reduce((a, b) => a + b, 0);\n"
        "}\n// 7\n// 8\n// 9\n// 10\n");
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("app.js")));
    const ToolResult result = run(editing(QStringLiteral("app.js"),
                                          QStringLiteral("return items.reduce((a,b) => a + b, 0);"),
                                          QStringLiteral("return 0;")));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(
        result.output,
        QStringLiteral("Texte a remplacer introuvable dans app.js.\n\nLe fichier a change (ou "
                       "le passage differe par ses espaces). Voici la region REELLE la plus "
                       "proche (lignes 3-9) :\n\n// 3\nfunction total(items) {\n  return "
                       "items.reduce((a, b) => a + b, 0);\n}\n// 7\n// 8\n// 9\n\nReprends "
                       "ton edit en recopiant 'old' DEPUIS CES LIGNES, a l'identique "
                       "(indentation et espaces compris) — ne le retape pas de memoire."));
}

TEST_F(FileToolsTest, EditWithoutAnAnchorAsksToReadAgain) {
    put(QStringLiteral("a.txt"), "contenu\n");
    put(QStringLiteral("vide.txt"), "");
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("a.txt")));
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("vide.txt")));
    // Neither of these edits offers a line to search for or to show, so the answer comes without a
    // region.
    EXPECT_EQ(run(editing(QStringLiteral("a.txt"), QString(), QStringLiteral("x"))).output,
              QStringLiteral("Texte a remplacer introuvable dans a.txt. Relis le fichier (read) "
                             "et recopie le passage exact."));
    EXPECT_EQ(run(editing(QStringLiteral("vide.txt"), QStringLiteral("absent"), QString())).output,
              QStringLiteral("Texte a remplacer introuvable dans vide.txt."));
}

// --- glob and grep

TEST_F(FileToolsTest, GlobListsFilesByName) {
    put(QStringLiteral("a.js"), "");
    put(QStringLiteral("src/b.js"), "");
    put(QStringLiteral("src/c.css"), "");
    put(QStringLiteral("node_modules/d.js"), "");

    // Without a pattern the files of the workspace are listed, node_modules excepted. The result
    // is sorted here because its order is not part of what the tool promises.
    QStringList all = run(call(QStringLiteral("glob"))).output.split(u'\n');
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, QStringList({"a.js", "src/b.js", "src/c.css"}));
    QStringList scripts =
        run(searching(QStringLiteral("glob"), QStringLiteral("*.js"))).output.split(u'\n');
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, QStringList({"a.js", "src/b.js"}));
    EXPECT_EQ(run(searching(QStringLiteral("glob"), QStringLiteral("src/*.css"))).output,
              QStringLiteral("src/c.css"));
    const ToolResult none = run(searching(QStringLiteral("glob"), QStringLiteral("*.py")));
    // Finding nothing is a normal answer for glob, and the text says so in place of an empty list.
    EXPECT_FALSE(none.isError);
    EXPECT_EQ(none.output, QStringLiteral("Aucun fichier ne correspond."));
}

TEST_F(FileToolsTest, GrepListsMatchingLines) {
    put(QStringLiteral("src/a.js"), "let y = 1;\nlet x = a ? b : c\n");
    put(QStringLiteral("node_modules/b.js"), "let x = a ? b : c\n");
    // A match is given as path, line number and text. The second line of src/a.js matches; the
    // same text in node_modules is skipped.
    const ToolResult found = run(searching(QStringLiteral("grep"), QStringLiteral("x = a")));
    EXPECT_FALSE(found.isError);
    EXPECT_EQ(found.output, QStringLiteral("src/a.js:2: let x = a ? b : c"));
    // A pattern that starts with a dash is searched for as text, not read as an option.
    EXPECT_EQ(run(searching(QStringLiteral("grep"), QStringLiteral("-rien"))).output,
              QStringLiteral("Aucun resultat."));
}

// --- paths the tools refuse

struct RefusalCase {
    const char* name;
    ToolCall call;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class FileToolsGitFolder : public FileToolsTest, public testing::WithParamInterface<RefusalCase> {};

// The restore points run git in the workspace's repository: what a tool planted there (a hook,
// a filter in the configuration) would run at the next one.
TEST_P(FileToolsGitFolder, IsNeverChangedByATool) {
    // Creates a real repository in the workspace, so that the cases run against an existing config
    // and hooks folder.
    QCoro::waitFor(pm.ensureCheckpointRepo(project));
    ASSERT_TRUE(ProjectManager::holdsAppOwnedRepo(workspace));
    put(QStringLiteral("a.txt"), "a");
    // Two ways in under another name: `lien` is the folder itself, and `pendant` points to a hook
    // that does not exist yet, so that writing to the link would create it.
    ASSERT_TRUE(QFile::link(QStringLiteral(".git"), file(QStringLiteral("lien"))));
    ASSERT_TRUE(
        QFile::link(QStringLiteral(".git/hooks/post-commit"), file(QStringLiteral("pendant"))));
    // Config counts as read from here on. Otherwise EditConfig would be turned away for not having
    // been read, and the rule tested here would not be reached.
    ASSERT_TRUE(pm.readFile(project, QStringLiteral(".git/config")));
    const QByteArray config = contentOf(file(QStringLiteral(".git/config")));
    const QStringList before =
        QDir(file(QStringLiteral(".git"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const ToolResult result = run(GetParam().call);
    EXPECT_TRUE(result.isError);
    // The text in the brackets depends on the call, so the comparison ends at the opening one.
    EXPECT_TRUE(result.output.startsWith(
        QStringLiteral("Refuse: le dossier .git du workspace appartient a git ; aucun outil "
                       "n'y ecrit, n'y deplace ni n'y supprime rien (")))
        << result.output.toStdString();

    // An error answer alone proves little: content, entries and hooks are compared with the state
    // before, in case a call acted first and complained afterwards.
    EXPECT_EQ(contentOf(file(QStringLiteral(".git/config"))), config);
    EXPECT_EQ(QDir(file(QStringLiteral(".git"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              before);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".git/hooks/post-commit"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".git/hooks/pre-commit"))));
    EXPECT_EQ(contentOf(file(QStringLiteral("a.txt"))), "a");
}

ToolCall editOfConfig() {
    // Git runs the command that core.fsmonitor names, so a change to this one setting would be
    // enough to have a program started.
    return editing(QStringLiteral(".git/config"), QStringLiteral("[core]"),
                   QStringLiteral("[core]\n\tfsmonitor = touch pris"));
}

// The same folder is named in many ways: directly, through "..", through a link, with slashes
// around it. A move is covered in both directions, as taking something out changes the repository
// too. A check on the spelling of the path would miss several of these.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsGitFolder,
    testing::Values(
        RefusalCase{"WriteHook", writing(".git/hooks/pre-commit", "#!/bin/sh\ntouch pris\n")},
        RefusalCase{"WriteThroughDotDot", writing("src/../.git/hooks/pre-commit", "x")},
        RefusalCase{"WriteThroughALinkToTheFolder", writing("lien/hooks/pre-commit", "x")},
        RefusalCase{"WriteThroughADanglingLink", writing("pendant", "#!/bin/sh\ntouch pris\n")},
        RefusalCase{"WriteTheFolderItself", writing(".git", "x")},
        RefusalCase{"EditConfig", editOfConfig()},
        RefusalCase{"MkdirInside", withPath("mkdir", ".git/hooks/nouveau")},
        RefusalCase{"DeleteConfig", withPath("delete", ".git/config")},
        RefusalCase{"DeleteTheFolder", withPath("delete", ".git")},
        RefusalCase{"DeleteTheFolderWithSlash", withPath("delete", "/.git/")},
        RefusalCase{"MoveIntoIt", moving("a.txt", ".git/hooks/pre-commit")},
        RefusalCase{"MoveOutOfIt", moving(".git/config", "config.txt")},
        RefusalCase{"MoveTheFolderAway", moving(".git", "ailleurs")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileToolsTest, AWorkspaceWithoutRepositoryCannotGetOneFromATool) {
    // With a ".git" of the tools' making the workspace would count as someone else's
    // repository, and lose its restore points.
    EXPECT_TRUE(run(withPath(QStringLiteral("mkdir"), QStringLiteral(".git"))).isError);
    // The refusal must come before missing parents are created, or an empty .git would be left
    // behind.
    EXPECT_TRUE(run(writing(QStringLiteral(".git/HEAD"), QStringLiteral("ref: x"))).isError);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".git"))));
}

TEST_F(FileToolsTest, NamesThatOnlyResembleTheRepositoryAreFiles) {
    EXPECT_FALSE(run(writing(QStringLiteral(".gitignore"), QStringLiteral("dist/\n"))).isError);
    // The rule covers the .git at the workspace's root; a folder of that name further down is
    // ordinary content.
    EXPECT_FALSE(run(writing(QStringLiteral("docs/.git/notes.txt"), QStringLiteral("x"))).isError);
    EXPECT_FALSE(run(writing(QStringLiteral(".github/ci.yml"), QStringLiteral("x: 1\n"))).isError);
    EXPECT_FALSE(run(withPath(QStringLiteral("delete"), QStringLiteral(".gitignore"))).isError);
}

// The default refusal lets the table leave out the third value in every case but the edit, which
// fails earlier with another text.
struct ControlCase {
    const char* name;
    ToolCall call;
    // An edit is refused before its path is even looked at: no such path was ever read.
    QString refusal = QStringLiteral("Chemin hors du workspace: ");
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class FileToolsControlCharacter : public FileToolsTest,
                                  public testing::WithParamInterface<ControlCase> {};

// The file system would cut a path at a NUL, and a line feed or escape in a name misleads
// whatever shows it: such a path is refused whole.
TEST_P(FileToolsControlCharacter, PathIsRefused) {
    put(QStringLiteral("a.txt"), "a");
    // Marks a.txt as read on purpose: if the edit's path were cut at the NUL, it would name this
    // file, and the edit of "a" to "b" would go through.
    ASSERT_TRUE(pm.readFile(project, QStringLiteral("a.txt")));
    // Hidden entries are included, so a file created under any cut or altered name shows up in the
    // comparison.
    const QStringList before =
        QDir(workspace).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const ToolResult result = run(GetParam().call);
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.startsWith(GetParam().refusal)) << result.output.toStdString();
    EXPECT_EQ(QDir(workspace).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              before);
    EXPECT_EQ(contentOf(file(QStringLiteral("a.txt"))), "a");
}

// Cut at the NUL, this would be a.txt, an existing file. A delete or a move that loses the rest of
// the name would then hit it.
const QString nul = QStringLiteral("a.txt") + QChar(0) + QStringLiteral(".js");

// The refused characters are NUL, line feed, escape, tab and carriage return, in the source of a
// move as well as in its target. The path for list would be the workspace's root if it were cut at
// its NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsControlCharacter,
    testing::Values(ControlCase{"WriteWithNul", writing(nul, "x")},
                    ControlCase{"WriteWithLineFeed", writing("b\n.txt", "x")},
                    ControlCase{"WriteWithEscape", writing("b\x1b[2J.txt", "x")},
                    ControlCase{"EditWithNul", editing(nul, "a", "b"), "Tu dois lire "},
                    ControlCase{"MkdirWithTab", withPath("mkdir", "dossier\tx")},
                    ControlCase{"DeleteWithNul", withPath("delete", nul)},
                    ControlCase{"MoveFromNul", moving(nul, "b.txt")},
                    ControlCase{"MoveToCarriageReturn", moving("a.txt", "b\r.txt")},
                    ControlCase{"ListWithNul", withPath("list", QStringLiteral(".") + QChar(0))}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// --- the hints

QString regionHint(int first, int last, const QString& region) {
    // The numbers are filled in before the region is appended, so a percent sign in the file's
    // text cannot be taken for a placeholder.
    return QStringLiteral("Le fichier a change (ou le passage differe par ses espaces). Voici la "
                          "region REELLE la plus proche (lignes %1-%2) :\n\n")
               .arg(first)
               .arg(last) +
           region +
           QStringLiteral("\n\nReprends ton edit en recopiant 'old' DEPUIS CES LIGNES, a "
                          "l'identique (indentation et espaces compris) — ne le retape pas de "
                          "memoire.");
}

// Ten numbered lines around the lines a case puts in the middle of the file.
QString numbered(const QStringList& middle) {
    QStringList lines{"l1", "l2", "l3", "l4"};
    lines += middle;
    lines += QStringList{"l7", "l8", "l9", "l10"};
    return lines.join(u'\n');
}

// A file's content, the passage an edit looked for, and the hint expected, where nullopt means
// that no line is near enough.
struct RegionCase {
    const char* name;
    QString content;
    QString old;
    std::optional<QString> hint;
};

void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.name;
}

// The helper works on two strings, so this suite does without the workspace fixture.
class FileToolsRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(FileToolsRegion, PointsAtTheNearestRealLines) {
    EXPECT_EQ(FileTools::closestRegionHint(GetParam().content, GetParam().old), GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsRegion,
    testing::Values(
        RegionCase{"NoLineLongEnough", numbered({"a = 1", "b = 2"}), "a = 1\nb\n", std::nullopt},
        RegionCase{"SpacesInsideTheLine", numbered({"let total = 0;", "x"}), "let  total=0;",
                   regionHint(3, 9, "l3\nl4\nlet total = 0;\nx\nl7\nl8\nl9")},
        RegionCase{"TabsAroundTheOldLine", numbered({"  count(a);", "x"}), "\t count(a);  \t",
                   regionHint(3, 9, "l3\nl4\n  count(a);\nx\nl7\nl8\nl9")},
        RegionCase{"LongAnchorInsideALongerLine",
                   numbered({"const result = compute(alpha, beta) || fallback;", "x"}),
                   "compute(alpha, beta)",
                   regionHint(3, 9,
                              "l3\nl4\nconst result = compute(alpha, beta) || fallback;\nx\nl7\n"
                              "l8\nl9")},
        RegionCase{"LongLineInsideTheAnchor", numbered({"renderScene(camera);", "x"}),
                   "if (ready) renderScene(camera); else wait();",
                   regionHint(3, 9, "l3\nl4\nrenderScene(camera);\nx\nl7\nl8\nl9")},
        // Too short to be looked for inside a line, and too short a common start.
        RegionCase{"ShortAnchorNeedsAWholeLine", numbered({"value = 10;", "x"}), "value = 1",
                   std::nullopt},
        RegionCase{"CommonStartOfEight", numbered({"function draw(ctx) {", "x"}),
                   "function drew(ctx) {",
                   regionHint(3, 9, "l3\nl4\nfunction draw(ctx) {\nx\nl7\nl8\nl9")},
        RegionCase{"CommonStartTooShort", numbered({"function draw(ctx) {", "x"}), "funktion draw",
                   std::nullopt},
        RegionCase{"LongestOldLineAnchors", numbered({"short1", "the longest line here"}),
                   "short1\nthe longest line here",
                   regionHint(4, 10, "l4\nshort1\nthe longest line here\nl7\nl8\nl9\nl10")},
        RegionCase{"ManyOldLinesWidenTheRegion", numbered({"alphabet = 1;", "x"}),
                   "alphabet  = 1;\nb\nc\nd\ne",
                   regionHint(3, 10, "l3\nl4\nalphabet = 1;\nx\nl7\nl8\nl9\nl10")},
        RegionCase{"AtTheFirstLine", "start();\nb\nc\nd\ne\nf\ng\nh", "start( );",
                   regionHint(1, 5, "start();\nb\nc\nd\ne")}),
    [](const auto& info) { return std::string(info.param.name); });

// The error message gives the unknown name, and the source gives the identifiers it is compared
// with.
struct TypoCase {
    const char* name;
    QString error;
    QString source;
    std::optional<QString> hint;
};

void PrintTo(const TypoCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the proposals with their backquotes, since there may be one name or two joined by "ou".
QString typoText(const QString& proposals) {
    return QStringLiteral("un identifiant tres proche existe dans le fichier : ") + proposals +
           QStringLiteral(" — c'est probablement une faute de frappe.");
}

class FileToolsTypo : public testing::TestWithParam<TypoCase> {};

TEST_P(FileToolsTypo, NamesTheClosestIdentifiers) {
    EXPECT_EQ(FileTools::typoHint(GetParam().error, GetParam().source), GetParam().hint);
}

// For `valeurTotale`, both `valeurTotal` and `valeurTotales` are one edit away and are proposed.
// `valeursTotales` is two away and loses its place although it comes first in the source;
// `valeurFinale` is three away. In the first case the misspelt `contenur` is in the source itself
// and must not be proposed as its own correction. `abc` gets no hint even with `abcd` one edit
// away.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolsTypo,
    testing::Values(TypoCase{"CantFindVariable", "ReferenceError: Can't find variable: contenur",
                             "const conteneur = document.body;\ncontenur.append(x);",
                             typoText("`conteneur`")},
                    TypoCase{"IsNotDefined", "Uncaught ReferenceError: itemz is not defined",
                             "const items = [];\nfor (const i of itemz) {}", typoText("`items`")},
                    TypoCase{"NearestTwoInOrder", "valeurTotale is not defined",
                             "let valeursTotales, valeurTotal, valeurTotales, valeurFinale;",
                             typoText("`valeurTotal` ou `valeurTotales`")},
                    TypoCase{"DollarInNames", "$elemnt is not defined", "const $element = $('#a');",
                             typoText("`$element`")},
                    TypoCase{"NothingClose", "abcdefghijklmnopqr is not defined", "const zzzz = 1;",
                             std::nullopt},
                    TypoCase{"NameTooShort", "abc is not defined", "const abcd = 1;", std::nullopt},
                    TypoCase{"OtherError", "SyntaxError: Unexpected token '}'",
                             "const conteneur = 1;", std::nullopt},
                    TypoCase{"CaseDifferenceIsOneEdit", "Compteur is not defined",
                             "let compteur = 0;", typoText("`compteur`")},
                    // A sixth of the name's length, rounded down: one edit up to 11 characters,
                    // two from 12.
                    TypoCase{"TwoEditsAreTooManyAtTen", "totalPrixx is not defined",
                             "let totalPrice = 0;", std::nullopt},
                    TypoCase{"TwoEditsAreAllowedAtTwelve", "montantTotxx is not defined",
                             "let montantTotal = 0;", typoText("`montantTotal`")}),
    [](const auto& info) { return std::string(info.param.name); });

struct DistanceCase {
    const char* name;
    QString a;
    QString b;
    // The number of characters inserted, removed or replaced, or 99 when the lengths are too far
    // apart.
    int distance;
};

void PrintTo(const DistanceCase& c, std::ostream* os) {
    *os << c.name;
}

class FileToolsDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(FileToolsDistance, CountsCharacterEdits) {
    EXPECT_EQ(FileTools::editDistance(GetParam().a, GetParam().b), GetParam().distance);
    // Asked the other way round as well, since the distance must not depend on the order of the
    // arguments.
    EXPECT_EQ(FileTools::editDistance(GetParam().b, GetParam().a), GetParam().distance);
}

// "kitten" becomes "sitting" by two replacements and one insertion, hence 3. With lengths four
// apart the answer is 99 and not the real 4, while three apart is still counted. "é" takes two
// bytes in UTF-8 but is one character, so replacing it costs 1.
INSTANTIATE_TEST_SUITE_P(Table, FileToolsDistance,
                         testing::Values(DistanceCase{"KittenSitting", "kitten", "sitting", 3},
                                         DistanceCase{"LengthsFourApart", "abc", "abcdefg", 99},
                                         DistanceCase{"LengthsThreeApart", "abc", "abcdef", 3},
                                         DistanceCase{"Same", "conteneur", "conteneur", 0},
                                         DistanceCase{"BothEmpty", "", "", 0},
                                         DistanceCase{"CaseCounts", "a", "A", 1},
                                         DistanceCase{"AccentIsOneCharacter", "café", "cafe", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
