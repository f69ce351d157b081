/*
 * Checks how a tool call is routed and answered: the shape of a result, the names that reach a
 * handler, the reply to an unknown name, the diff and missing-file texts, and what a stopped turn
 * does to a call. Tests that need a handler register one under "journal", then go through
 * executeTool with a context they fill in. Those handlers report into the global seen, and one of
 * them waits on the global gate. A handler must be registered before the call, and the counts hold
 * only if seen starts at zero in each test.
 */
#include "agent/ToolFrame.h"

#include "agent/SkillLibrary.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolRegistry.h"
#include "core/Diff.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Alphabetical, as the unknown-tool reply is expected to print it, unlike the dispatch order
// checked further down. It contains "question", although calling that name gets the unknown-tool
// reply.
const QString toolList = QStringLiteral(
    "arreter, base, blender, carte, check, chercher, chronologie, cliquer, delete, document, "
    "edit, execute, glob, grep, historique, journal, lancer, lirepage, list, mcp, memoire, "
    "mkdir, move, naviguer, open, paquet, plan, projet, question, read, remplir, skill, "
    "soustache, web, write");

ToolCall call(const QString& tool) {
    ToolCall c;
    c.tool = tool;
    return c;
}

// Sets no cancellation token, so tests about stopping a turn build their own context instead.
// waitFor spins an event loop until the coroutine ends, which lets a test read the result like
// that of a plain call.
ToolResult run(const ToolCall& c) {
    ToolContext context;
    context.projectId = QStringLiteral("projet");
    return QCoro::waitFor(executeTool(c, context));
}

// Holds a stand-in handler until the test lets it go.
class Gate : public QObject {
    Q_OBJECT

public:
    void open() { emit opened(); }

signals:
    // Because the class is declared in a .cpp file, the moc include at the end of the file
    // supplies the body of this signal; without it the program does not link.
    void opened();
};

// What the stand-in handlers saw; each test runs in a process of its own.
struct Seen {
    // runs is raised on entry and finished just before the answer, so runs at 1 with finished at 0
    // means a handler is still suspended.
    int runs = 0;
    int finished = 0;
    // Filled by answersAtOnce alone; the two waiting handlers only count, so after them call and
    // context are still empty.
    std::optional<ToolCall> call;
    std::optional<ToolContext> context;
};
Seen seen;
Gate gate;

// Has no co_await, so it completes within the call that starts it. The parameters are taken by
// value, which keeps them in the coroutine's own frame, and the copies in seen can be read after
// it has ended.
QCoro::Task<ToolResult> answersAtOnce(ToolCall call, ToolContext context) {
    ++seen.runs;
    seen.call = call;
    seen.context = context;
    ++seen.finished;
    co_return ToolFrame::ok(call, QStringLiteral("vu"));
}

// Waits for the gate and knows nothing of the turn's stop.
QCoro::Task<ToolResult> waitsForTheGate(ToolCall call, ToolContext) {
    ++seen.runs;
    // A signal is not remembered: an open() sent before this point is missed, so a test must start
    // the handler first and open the gate afterwards.
    co_await qCoro(&gate, &Gate::opened);
    ++seen.finished;
    co_return ToolFrame::ok(call, QStringLiteral("ouvert"));
}

// Ends its own work when the turn is stopped, as a handler that owns a process does.
QCoro::Task<ToolResult> watchesTheStop(ToolCall call, ToolContext context) {
    ++seen.runs;
    // Needs a token in the context, since the token's signal is the only thing that resumes it.
    co_await qCoro(context.cancellation.data(), &CancellationToken::cancelled);
    ++seen.finished;
    // This text differs from the interruption message the stop test expects, so the test can tell
    // whose answer came back.
    co_return ToolFrame::fail(call, QStringLiteral("arrete"));
}

// A sub-agent runner that is never asked: the handlers only receive it.
class IdleRunner : public SubAgentRunner {
public:
    QCoro::Task<ToolResult> runSubAgent(ToolContext, Project, QString, ToolCall call) override {
        // An unmistakable text: if a call did reach the runner, the result would show it instead
        // of passing for a handler's answer.
        co_return ToolFrame::fail(call, QStringLiteral("inattendu"));
    }
};

// The path is set so that a test can find it again in seen.call and know that the whole call
// arrived, not just the tool name.
ToolCall standInCall() {
    ToolCall c = call(QStringLiteral("journal"));
    c.path = QStringLiteral("serveur.log");
    return c;
}

// Carries the bare name in both text fields. The hint therefore has to take the folder from the
// missing path: main.js listed for src/Main.js is expected back as src/main.js.
FileNode file(const QString& name) {
    return FileNode{name, name, false, 1, std::nullopt};
}

// Differs from file() by the flag and by an empty list in place of nullopt, so it stands for a
// folder with no entries.
FileNode folder(const QString& name) {
    return FileNode{name, name, true, 0, QList<FileNode>{}};
}

} // namespace

// Uses "move" because its label is built from two fields of the call: a.js and b.js give "a.js ->
// b.js". Both outcomes must carry that label, and a diff that is not passed stays nullopt rather
// than becoming an empty string.
TEST(ToolFrame, OkAndFailCarryTheCallAndItsLabel) {
    ToolCall c = call(QStringLiteral("move"));
    c.path = QStringLiteral("a.js");
    c.to = QStringLiteral("b.js");

    const ToolResult done = ToolFrame::ok(c, QStringLiteral("Deplace."), QStringLiteral("+x"));
    EXPECT_EQ(done.tool, QStringLiteral("move"));
    EXPECT_EQ(done.label, QStringLiteral("a.js -> b.js"));
    EXPECT_EQ(done.output, QStringLiteral("Deplace."));
    EXPECT_FALSE(done.isError);
    EXPECT_EQ(done.diff, QStringLiteral("+x"));
    EXPECT_FALSE(done.steps || done.currentStep || done.screenshot || done.frames ||
                 done.audioClip);

    const ToolResult failed = ToolFrame::fail(c, QStringLiteral("Non."));
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.label, QStringLiteral("a.js -> b.js"));
    EXPECT_EQ(failed.output, QStringLiteral("Non."));
    EXPECT_EQ(failed.diff, std::nullopt);
}

// Pins the dispatch order first, then compares the same names with the catalogue as sets. A tool
// added to one list and not to the other fails the second comparison.
TEST(ToolFrame, DispatchNamesAreTheExecutableToolsInOrder) {
    QStringList names = ToolRegistry::executableTools();
    EXPECT_EQ(names,
              QString("execute read plan write edit mkdir delete move lancer journal arreter "
                      "soustache mcp naviguer cliquer remplir lirepage chronologie web paquet "
                      "chercher skill base check open list memoire historique projet document "
                      "blender carte glob grep")
                  .split(QLatin1Char(' ')));
    QStringList catalogue = TOOL_NAMES();
    // The catalogue offers "question" but it is not an executable tool, so it is the one accepted
    // difference. Both lists are then sorted, since only their content matters here.
    catalogue.removeOne(QStringLiteral("question"));
    std::sort(catalogue.begin(), catalogue.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, catalogue);
}

struct UnknownCase {
    const char* name;
    QString tool;
};

// GoogleTest finds this overload by argument type and prints the case name on failure, not the raw
// bytes of the struct.
void PrintTo(const UnknownCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolFrameUnknown : public testing::TestWithParam<UnknownCase> {};

// Compares the whole reply, so the wording, the tool list and the skill names are all fixed. The
// name is echoed exactly as received: "read " gives "Outil inconnu: read . Outils : ...", with the
// space kept.
TEST_P(ToolFrameUnknown, IsAnsweredWithTheToolsAndSkills) {
    const ToolResult result = run(call(GetParam().tool));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.tool, GetParam().tool);
    EXPECT_EQ(result.label, QString());
    EXPECT_EQ(result.output,
              QStringLiteral("Outil inconnu: ") + GetParam().tool + QStringLiteral(". Outils : ") +
                  toolList +
                  QStringLiteral(". Pour charger une competence (design-web, "
                                 "three-js) : {\"tool\":\"skill\",\"name\":\"...\"}"));
    EXPECT_EQ(result.diff, std::nullopt);
}

// "Read" and "read " show that names are matched without changing case or trimming. The empty name
// must also get the normal reply, beginning "Outil inconnu: . Outils : ".
INSTANTIATE_TEST_SUITE_P(ToolFrame, ToolFrameUnknown,
                         testing::Values(UnknownCase{"Capitalised", "Read"},
                                         UnknownCase{"TrailingSpace", "read "},
                                         UnknownCase{"Question", "question"},
                                         UnknownCase{"Invented", "deploy"},
                                         UnknownCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A skill name sent in place of a tool name is not an error: the reply is the body of that skill's
// sheet.
TEST(ToolFrame, SkillNameUsedAsToolLoadsItsSheet) {
    const ToolResult exact = run(call(QStringLiteral("three-js")));
    EXPECT_FALSE(exact.isError);
    EXPECT_EQ(exact.output, SkillLibrary::load(QStringLiteral("three-js"))->body);
    EXPECT_EQ(exact.diff, std::nullopt);

    // Two swapped letters are still close enough to load design-web, whereas "deploy" in the cases
    // above matches no skill and stays unknown.
    const ToolResult nearMiss = run(call(QStringLiteral("dseign-web")));
    EXPECT_FALSE(nearMiss.isError);
    EXPECT_EQ(nearMiss.output, SkillLibrary::load(QStringLiteral("design-web"))->body);
}

// Zed is expected ahead of design-web and three-js, so a user's skill is not simply appended after
// the others. Only the end of the reply is compared, as the tool list is covered elsewhere.
TEST(ToolFrame, UnknownToolListsUserSkillsInLibraryOrder) {
    const QString dir = SkillLibrary::skillsDir() + QStringLiteral("/Zed");
    QDir().mkpath(dir);
    QFile skill(dir + QStringLiteral("/SKILL.md"));
    ASSERT_TRUE(skill.open(QIODevice::WriteOnly));
    skill.write("---\nnom: Zed\n---\ncorps");
    // Flushes the buffered text to disk; the sheet has to be complete before the call below reads
    // the library.
    skill.close();

    EXPECT_TRUE(
        run(call(QStringLiteral("nope")))
            .output.endsWith(QStringLiteral("Pour charger une competence (Zed, design-web, "
                                            "three-js) : {\"tool\":\"skill\",\"name\":\"...\"}")));
}

TEST(ToolFrame, WithNoSkillTheSkillSentenceStays) {
    // A file where the skills folder should be: no built-in can be installed.
    QDir().mkpath(QFileInfo(SkillLibrary::skillsDir()).path());
    // Opening for writing creates the file, but only if the parent folder exists and no folder
    // already has this name. Hence the mkpath on the parent, and hence no skill call may come
    // earlier in this test.
    QFile blocker(SkillLibrary::skillsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // With nothing to list, the parentheses stay empty and the rest of the sentence is unchanged.
    EXPECT_EQ(run(call(QStringLiteral("x"))).output,
              QStringLiteral("Outil inconnu: x. Outils : ") + toolList +
                  QStringLiteral(
                      ". Pour charger une competence () : {\"tool\":\"skill\",\"name\":\"...\"}"));
}

// Covers the three outcomes: no diff for equal texts, an encoded diff for a change, and no diff
// again when either side has too many lines.
TEST(ToolFrame, DiffText) {
    EXPECT_EQ(ToolFrame::diffText(QStringLiteral("a\nb\n"), QStringLiteral("a\nb\n")),
              std::nullopt);

    const std::optional<QString> small =
        ToolFrame::diffText(QStringLiteral("a\nb\nc\n"), QStringLiteral("a\nB\nc\n"));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(*small, Diff::encode(*Diff::compute(QStringLiteral("a\nb\nc\n"),
                                                  QStringLiteral("a\nB\nc\n"), 2, 4000)));

    QStringList before;
    QStringList after;
    // All 1000 lines differ, so a full diff would hold at least 2000 entries, 1000 removed and
    // 1000 added. Only 400 may remain after decoding, which shows that the text is cut.
    for (int i = 0; i < 1000; ++i) {
        before.append(QStringLiteral("ligne %1").arg(i));
        after.append(QStringLiteral("autre %1").arg(i));
    }
    const std::optional<QString> big = ToolFrame::diffText(before.join('\n'), after.join('\n'));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(Diff::decode(*big).size(), 400);

    QStringList huge = before;
    // Stops at 4001 lines, the first size above 4000. The long text is then tried on each side,
    // because one long side is enough to get nullopt.
    while (huge.size() <= 4000)
        huge.append(QStringLiteral("x"));
    EXPECT_EQ(ToolFrame::diffText(huge.join('\n'), QStringLiteral("court")), std::nullopt);
    EXPECT_EQ(ToolFrame::diffText(QStringLiteral("court"), huge.join('\n')), std::nullopt);
}

struct HintCase {
    const char* name;
    QString path;
    // nullopt means the folder could not be listed, which is not the same as a listing without
    // files; both lead to the bare sentence.
    std::optional<QList<FileNode>> listing;
    QString text;
};

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolFrameHint : public testing::TestWithParam<HintCase> {};

// Works on a listing given by the case, so ordering and wording are tested without touching a
// disk.
TEST_P(ToolFrameHint, ProposesTheFilesReallyPresent) {
    EXPECT_EQ(ToolFrame::missingFileHintText(GetParam().path, GetParam().listing), GetParam().text);
}

// The expected order follows the shared beginning of the names, ignoring case. For Main.js,
// main.js matches in full and maths.js only on "ma", so main.js comes first although it is listed
// last. For zz.txt, zy.txt shares one letter, while b.txt and c.txt share none and keep their
// listing order. Folders are left out, and a list stops at five paths.
INSTANTIATE_TEST_SUITE_P(
    ToolFrame, ToolFrameHint,
    testing::Values(
        HintCase{"ClosestNamesFirst", "src/Main.js",
                 QList<FileNode>{file("maths.js"), folder("lib"), file("main.js")},
                 "Fichier introuvable : src/Main.js. Fichiers reellement presents dans src/ :\n"
                 "src/main.js\nsrc/maths.js\n"
                 "Reprends l'appel avec un de ces chemins, copie tel quel."},
        HintCase{"EqualPrefixesKeepListingOrder", "a/zz.txt",
                 QList<FileNode>{file("b.txt"), file("c.txt"), file("zy.txt")},
                 "Fichier introuvable : a/zz.txt. Fichiers reellement presents dans a/ :\n"
                 "a/zy.txt\na/b.txt\na/c.txt\n"
                 "Reprends l'appel avec un de ces chemins, copie tel quel."},
        HintCase{"RootListsBareNames", "indx.html",
                 QList<FileNode>{file("style.css"), file("index.html")},
                 "Fichier introuvable : indx.html. Fichiers reellement presents dans la racine :\n"
                 "index.html\nstyle.css\n"
                 "Reprends l'appel avec un de ces chemins, copie tel quel."},
        HintCase{"FirstFiveOnly", "src/x.js",
                 QList<FileNode>{file("1.js"), file("2.js"), file("3.js"), file("4.js"),
                                 file("5.js"), file("6.js"), file("7.js")},
                 "Fichier introuvable : src/x.js. Fichiers reellement presents dans src/ :\n"
                 "src/1.js\nsrc/2.js\nsrc/3.js\nsrc/4.js\nsrc/5.js\n"
                 "Reprends l'appel avec un de ces chemins, copie tel quel."},
        HintCase{"OnlySubFolders", "src/x.js", QList<FileNode>{folder("a"), folder("b")},
                 "Fichier introuvable : src/x.js."},
        HintCase{"FolderNotListed", "nope/x.js", std::nullopt, "Fichier introuvable : nope/x.js."},
        HintCase{"TruncatedName", "src/tres-long-nom….js", std::nullopt,
                 "Fichier introuvable : src/tres-long-nom….js. Le nom contient « … » : c'est une "
                 "troncature d'affichage, pas le vrai nom."}),
    [](const auto& info) { return std::string(info.param.name); });

// Same hint, this time with the listing read from a real project workspace, so the files must be
// written before the hint is asked for.
TEST(ToolFrame, MissingFileHintListsTheWorkspaceFolder) {
    ProjectManager& pm = ProjectManager::shared();
    const QString id = pm.createProject(QStringLiteral("Indices"), QString())->id;
    const QDir workspace(pm.workspaceURL(id));
    ASSERT_TRUE(workspace.mkpath(QStringLiteral("src/lib")));
    for (const char* name : {"src/maths.js", "src/main.js", "index.html"}) {
        QFile file(workspace.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    EXPECT_EQ(ToolFrame::missingFileHint(&pm, id, QStringLiteral("src/Main.js")),
              QStringLiteral("Fichier introuvable : src/Main.js. Fichiers reellement presents dans "
                             "src/ :\nsrc/main.js\nsrc/maths.js\n"
                             "Reprends l'appel avec un de ces chemins, copie tel quel."));
    // Checks only that index.html heads the list, so files ranked after it in the root do not
    // disturb the test.
    EXPECT_TRUE(ToolFrame::missingFileHint(&pm, id, QStringLiteral("indx.html"))
                    .contains(QStringLiteral("dans la racine :\nindex.html\n")));
    EXPECT_EQ(ToolFrame::missingFileHint(&pm, id, QStringLiteral("absent/x.js")),
              QStringLiteral("Fichier introuvable : absent/x.js."));
    // A path that climbs out of the workspace gets the same bare sentence as an absent folder,
    // with no list.
    EXPECT_EQ(ToolFrame::missingFileHint(&pm, id, QStringLiteral("../dehors/x.js")),
              QStringLiteral("Fichier introuvable : ../dehors/x.js."));
}

// Seven names give five paths, in the order received. An empty folder means the root, where the
// names must come back without a leading slash.
TEST(ToolFrame, HintPaths) {
    const QStringList seven{"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(ToolFrame::hintPaths(QStringLiteral("src"), seven),
              (QStringList{"src/a", "src/b", "src/c", "src/d", "src/e"}));
    EXPECT_EQ(ToolFrame::hintPaths(QString(), seven.mid(0, 2)), (QStringList{"a", "b"}));
}

// Every context field set here is compared with what the handler saw, so a field lost on the way
// to the handler fails the test. The runner and token are passed by address and must outlive the
// call.
TEST(ToolFrame, RegisteredHandlerRunsWithTheCallAndItsContext) {
    ASSERT_TRUE(ToolRegistry::shared().add(QStringLiteral("journal"), answersAtOnce));
    IdleRunner runner;
    CancellationToken token;
    ToolContext context;
    context.pm = &ProjectManager::shared();
    context.projectId = QStringLiteral("p1");
    context.inSubAgent = true;
    context.cancellation = &token;
    context.subAgents = &runner;

    const ToolResult result = QCoro::waitFor(executeTool(standInCall(), context));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.tool, QStringLiteral("journal"));
    EXPECT_EQ(result.output, QStringLiteral("vu"));
    ASSERT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.call->path, QStringLiteral("serveur.log"));
    EXPECT_EQ(seen.context->pm, &ProjectManager::shared());
    EXPECT_EQ(seen.context->projectId, QStringLiteral("p1"));
    EXPECT_TRUE(seen.context->inSubAgent);
    EXPECT_EQ(seen.context->cancellation, &token);
    EXPECT_EQ(seen.context->subAgents, &runner);

    // Without a token the handler's answer comes the same way.
    context.cancellation = nullptr;
    EXPECT_EQ(QCoro::waitFor(executeTool(standInCall(), context)).output, QStringLiteral("vu"));
    // The count is 2 because seen keeps the first call of this test.
    EXPECT_EQ(seen.runs, 2);
}

TEST(ToolFrame, AHandlerThatWaitsAnswersWhenItIsDone) {
    ASSERT_TRUE(ToolRegistry::shared().add(QStringLiteral("journal"), waitsForTheGate));
    CancellationToken token;
    ToolContext context;
    context.cancellation = &token;

    // The task starts at once and returns when the handler suspends, so runs is already 1 before
    // any event loop has run.
    QCoro::Task<ToolResult> running = executeTool(standInCall(), context);
    ASSERT_EQ(seen.runs, 1);
    EXPECT_FALSE(running.isReady());
    gate.open();
    // The task can only be moved, not copied, so running is not to be used after this.
    const ToolResult result = QCoro::waitFor(std::move(running));
    EXPECT_EQ(seen.finished, 1);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("ouvert"));
}

// The token is cancelled before the call, so the answer must come without the handler being
// entered: runs stays at 0. For "deploy" the interruption message also takes the place of the
// unknown-tool reply.
TEST(ToolFrame, AStoppedTurnRunsNoHandler) {
    ASSERT_TRUE(ToolRegistry::shared().add(QStringLiteral("journal"), answersAtOnce));
    CancellationToken token;
    token.cancel();
    ToolContext context;
    context.cancellation = &token;

    const ToolResult result = QCoro::waitFor(executeTool(standInCall(), context));
    EXPECT_EQ(seen.runs, 0);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.tool, QStringLiteral("journal"));
    EXPECT_EQ(result.output, QStringLiteral("Outil interrompu : la tache a ete arretee."));

    // A name without a handler is not looked up either.
    EXPECT_EQ(QCoro::waitFor(executeTool(call(QStringLiteral("deploy")), context)).output,
              QStringLiteral("Outil interrompu : la tache a ete arretee."));
}

struct StopCase {
    const char* name;
    ToolRegistry::Handler handler;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolFrameStop : public testing::TestWithParam<StopCase> {};

// The caller gets the same interruption message whether or not the handler reacts to the stop.
// Even the handler that does react has its own "arrete" discarded.
TEST_P(ToolFrameStop, AnswersAtOnceWhenTheTurnStopsDuringTheCall) {
    ASSERT_TRUE(ToolRegistry::shared().add(QStringLiteral("journal"), GetParam().handler));
    CancellationToken token;
    ToolContext context;
    context.cancellation = &token;

    QCoro::Task<ToolResult> running = executeTool(standInCall(), context);
    ASSERT_EQ(seen.runs, 1);
    EXPECT_FALSE(running.isReady());
    token.cancel();
    const ToolResult result = QCoro::waitFor(std::move(running));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Outil interrompu : la tache a ete arretee."));

    // A handler still waiting may end later; its answer goes nowhere.
    gate.open();
    // Keeps the local token alive until the handler has really finished, and processes events so
    // that it can. The wait ends as soon as finished reaches 1; the 60 seconds are only an upper
    // limit. For the handler that watches the stop, opening the gate has no effect.
    EXPECT_TRUE(QTest::qWaitFor([] { return seen.finished == 1; }, 60'000));
}

INSTANTIATE_TEST_SUITE_P(ToolFrame, ToolFrameStop,
                         testing::Values(StopCase{"HandlerWatchesTheStop", watchesTheStop},
                                         StopCase{"HandlerIgnoresTheStop", waitsForTheGate}),
                         [](const auto& info) { return std::string(info.param.name); });

#include "ToolFrameTest.moc"
