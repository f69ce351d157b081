/*
 * Tests the dialogs at two levels. First the models behind the sheets (PermissionPrompt, the
 * chooser, the two project forms) are driven directly, without a window. Then DialogsWindowTest
 * shows the application's window over a real AppView, sends keys and clicks to the sheets, and
 * checks what reached the store, its files on disk, or the waiting agent call. The tests share the
 * process-wide project store, notification centre and QSettings, so fixtures that touch projects
 * empty the store and the remembered model first. In a window test, open() comes before any sheet
 * helper, and waitOpened() before an item of that sheet is looked up.
 */
#include "ui/dialogs/ProjectDialogs.h"

#include "engine/ChatViewModel.h"
#include "store/AppSettings.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/AccessibleTree.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"
#include "support/WebEngineReady.h"
#include "ui/KeyGuardClock.h"
#include "ui/QmlTestWindow.h"
#include "ui/controls/TypedText.h"
#include "ui/dialogs/ModelChoice.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

// The QML modules are linked in as static plugins. A static plugin that no code refers to is not
// registered, and the "import Korvu.Main" in open() would then fail to resolve.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_DialogsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MainPlugin)

namespace {

// The one store of the process: projects made by a test stay in it until something deletes them,
// which is why NewProjectFormTest::SetUp() empties it before each of its tests.
ProjectManager& pm() {
    return ProjectManager::shared();
}

// A tool call of the agent waiting for the user, and the answer it got once answered.
struct Asked {
    // Empty while the call waits. This keeps "not answered yet" apart from "refused": tests poll
    // has_value() first and read the bool only afterwards.
    std::optional<bool> granted;
    // Given to the engine along with the request. Cancelling it ends the wait with a refusal, as
    // when the turn stops while the sheet is up.
    std::shared_ptr<CancellationToken> cancel = std::make_shared<CancellationToken>();
};

// The parameters are taken by value on purpose: the coroutine is suspended long after its caller
// has returned, and references to the caller's arguments would dangle. Its own shares of the
// engine and of asked keep both alive until the answer is written.
QCoro::Task<> ask(std::shared_ptr<ChatViewModel> engine, ToolCall call,
                  std::shared_ptr<Asked> asked) {
    // Suspends here until the prompt answers or the token is cancelled. The result is stored on
    // resumption, which may come after accept() or refuse() has returned, so tests wait for it
    // with qWaitFor().
    const bool granted = co_await engine->requestPermission(std::move(call), asked->cancel);
    asked->granted = granted;
}

// Drops the returned task: a QCoro task starts running when called and goes on without its handle.
// The request is therefore already with the engine when this returns, and callers without a window
// may check prompt.shown() right away, with no wait.
std::shared_ptr<Asked> askFor(const std::shared_ptr<ChatViewModel>& engine, ToolCall call) {
    auto asked = std::make_shared<Asked>();
    ask(engine, std::move(call), asked);
    return asked;
}

// A shell command request, whose command line is the text the sheet shows as its detail; an empty
// line is a valid argument and is shown as "(vide)".
ToolCall command(const QString& line) {
    ToolCall call;
    call.tool = QStringLiteral("execute");
    call.command = line;
    return call;
}

// Reads the project's record from disk and not from the store, so that a check on it proves the
// value was written. Bytes that do not parse as JSON give an empty object, in which no key is
// found: check a key that must be there along with one that must not.
QJsonObject projectJson(const QString& id) {
    return QJsonDocument::fromJson(
               contentOf(QDir(ProjectManager::rootDir()).filePath(id + "/project.json")))
        .object();
}

// Permission sheet: texts

struct ToolTextCase {
    // The name the engine knows the tool by. It is also used as the suffix of the test's name, so
    // it must be unique in the table and hold letters, digits or underscores only.
    QString tool;
    QString symbol;
    QString title;
    QString explanation;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the struct as raw bytes.
void PrintTo(const ToolTextCase& c, std::ostream* os) {
    *os << c.tool.toStdString();
}

// Needs no set-up: the prompt and a bare engine suffice for the texts, and neither the project
// store nor a window is involved.
class PermissionTexts : public testing::TestWithParam<ToolTextCase> {};

// Each row makes one real request, reads the three texts the prompt derives from the tool's name,
// then answers it.
TEST_P(PermissionTexts, FollowTheToolsName) {
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    // Auto-approval is turned off so that the request waits for the prompt; the assertions on
    // shown() depend on a call that is still pending.
    engine->setAutoApprove(false);
    PermissionPrompt prompt;
    prompt.follow(engine.get());
    ToolCall call;
    call.tool = GetParam().tool;
    // A path is given for each tool, even those that act on a command or an address: just the
    // texts chosen by the tool's name are compared here, not the detail.
    call.path = QStringLiteral("a.txt");
    const auto asked = askFor(engine, call);
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.symbol(), GetParam().symbol);
    EXPECT_EQ(prompt.title(), GetParam().title);
    EXPECT_EQ(prompt.explanation(), GetParam().explanation);
    // The request is answered although the texts are already checked: otherwise the coroutine
    // started by askFor() would stay suspended, holding the engine, after the test is over.
    EXPECT_TRUE(prompt.refuse(prompt.requestId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
}

// Expected for write, edit and move alike, and again by the window test that answers a move by
// click.
const QString modifies = QStringLiteral("L'agent veut modifier ce fichier de ton dossier :");
const QString asks = QStringLiteral("L'agent demande l'autorisation pour :");

// The last row is the fallback: a tool with no entry of its own gets the wrench symbol, its raw
// name in the title ("Autorisation — outil_inconnu") and the general sentence. The lambda names
// each test after its tool, for example Tools/PermissionTexts.FollowTheToolsName/execute.
INSTANTIATE_TEST_SUITE_P(
    Tools, PermissionTexts,
    testing::Values(ToolTextCase{"execute", "terminal", "Autorisation — Commande",
                                 "L'agent veut lancer cette commande dans le workspace :"},
                    ToolTextCase{"lancer", "play.circle", "Autorisation — Serveur",
                                 "L'agent veut demarrer ce serveur en arriere-plan :"},
                    ToolTextCase{"delete", "trash", "Autorisation — Suppression",
                                 "L'agent veut supprimer ceci :"},
                    ToolTextCase{"naviguer", "safari", "Autorisation — Navigation",
                                 "L'agent veut ouvrir ce site dans son navigateur invisible :"},
                    ToolTextCase{"check", "checkmark.seal", "Autorisation — Verification",
                                 "L'agent veut tester cette adresse dans un navigateur :"},
                    ToolTextCase{"write", "square.and.pencil", "Autorisation — Ecriture", modifies},
                    ToolTextCase{"edit", "pencil.line", "Autorisation — Modification", modifies},
                    ToolTextCase{"move", "arrow.right.doc.on.clipboard",
                                 "Autorisation — Deplacement", modifies},
                    ToolTextCase{"mcp", "powerplug", "Autorisation — Outil externe", asks},
                    ToolTextCase{"historique", "clock.arrow.circlepath",
                                 "Autorisation — Historique", asks},
                    ToolTextCase{"outil_inconnu", "wrench.and.screwdriver",
                                 "Autorisation — outil_inconnu", asks}),
    [](const testing::TestParamInfo<ToolTextCase>& info) { return info.param.tool.toStdString(); });

// Permission sheet: answers

TEST(PermissionPrompt, ShowsTheWholeCommandAndItsAnswerResumesTheCall) {
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->setAutoApprove(false);
    PermissionPrompt prompt;
    // Connected before follow(), so changes announced by following the engine count as well as
    // those made by the request. That is why the count below is checked as a minimum and not as an
    // exact number.
    QSignalSpy changes(&prompt, &PermissionPrompt::requestChanged);
    prompt.follow(engine.get());
    EXPECT_FALSE(prompt.shown());

    // A hundred lines, far more than a sheet can show at once: the prompt must hand over the full
    // text and leave scrolling to the sheet, since the user approves what is written there.
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines.append(QStringLiteral("echo ligne %1").arg(i));
    const auto asked = askFor(engine, command(lines.join('\n')));
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.detail(), lines.join('\n')) << "every line, none cut";
    EXPECT_FALSE(prompt.requestId().isEmpty());
    EXPECT_GE(changes.count(), 2);

    // Answers carry the id of the request they were meant for, and the returned bool says whether
    // it was the pending one. The prompt hides at once, while the waiting call gets its answer
    // through the event loop, hence the wait that follows.
    EXPECT_TRUE(prompt.accept(prompt.requestId()));
    EXPECT_FALSE(prompt.shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
    EXPECT_TRUE(*asked->granted);
}

// An empty command would leave a blank area on the sheet, with nothing to tell the user what is
// being asked; a placeholder stands there in its place.
TEST(PermissionPrompt, AnEmptyLabelShowsVide) {
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->setAutoApprove(false);
    PermissionPrompt prompt;
    prompt.follow(engine.get());
    const auto asked = askFor(engine, command(QString()));
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.detail(), QStringLiteral("(vide)"));
    EXPECT_TRUE(prompt.refuse(prompt.requestId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
    // Refusing is an answer too: the call resumes with false and is not left waiting.
    EXPECT_FALSE(*asked->granted);
}

// A sheet that outlived its request (the turn stopped, another request came) answers nothing.
TEST(PermissionPrompt, AStaleAnswerRunsNothing) {
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->setAutoApprove(false);
    PermissionPrompt prompt;
    prompt.follow(engine.get());

    // The id of the first request is kept so that it can be replayed once that request is over and
    // another one has taken its place.
    const auto first = askFor(engine, command(QStringLiteral("rm -rf build")));
    const QString firstId = prompt.requestId();
    // An unknown id and an empty one are both turned down, and neither uses up the pending
    // request: it can still be answered afterwards.
    EXPECT_FALSE(prompt.accept(QStringLiteral("an-old-request")));
    EXPECT_FALSE(prompt.accept(QString()));
    EXPECT_TRUE(prompt.shown()) << "a wrong id leaves the request waiting";

    // The engine side ends the request, with no answer from the prompt. The call resumes with
    // false and the sheet's text goes away, so from here on firstId belongs to nothing.
    first->cancel->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->granted.has_value(); }, 10000));
    EXPECT_FALSE(*first->granted);
    EXPECT_FALSE(prompt.shown());

    // The dangerous moment: something is pending again, so an answer that was matched by "a
    // request is waiting" alone would let "make" run on a click meant for "rm -rf build". The ids
    // differ, and both late answers return false and leave the second request as it was.
    const auto second = askFor(engine, command(QStringLiteral("make")));
    ASSERT_TRUE(prompt.shown());
    EXPECT_FALSE(prompt.accept(firstId)) << "the late answer to the first request";
    EXPECT_FALSE(prompt.refuse(firstId));
    EXPECT_TRUE(prompt.shown());
    EXPECT_FALSE(second->granted.has_value());
    EXPECT_TRUE(prompt.accept(prompt.requestId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->granted.has_value(); }, 10000));
    EXPECT_TRUE(*second->granted);
}

// The prompt follows the parent only. A request made on the child has to travel up to it, and the
// answer has to travel back down to the child's suspended call.
TEST(PermissionPrompt, ASubAgentsRequestReachesTheSheetOfItsParent) {
    const std::shared_ptr<ChatViewModel> parent = ChatViewModel::create();
    parent->setAutoApprove(false);
    const std::shared_ptr<ChatViewModel> child = ChatViewModel::create();
    // Auto-approval is turned off on the parent alone; nothing is set on the child, whose request
    // still waits for the parent's prompt.
    child->runAsSubAgentOf(parent);
    PermissionPrompt prompt;
    prompt.follow(parent.get());

    ToolCall call;
    call.tool = QStringLiteral("delete");
    call.path = QStringLiteral("vieux.txt");
    const auto asked = askFor(child, call);
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.title(), QStringLiteral("Autorisation — Suppression"));
    EXPECT_EQ(prompt.detail(), QStringLiteral("vieux.txt"));
    EXPECT_TRUE(prompt.accept(prompt.requestId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
    EXPECT_TRUE(*asked->granted);
}

// Kind chooser

struct AddressCase {
    // A separate label, because the addresses themselves contain slashes, colons and spaces, which
    // GoogleTest does not take in a test name.
    std::string name;
    QString text;
    bool accepted;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class KindChooserAddress : public testing::TestWithParam<AddressCase> {};

// The address matters for the repository kind only, so that kind is chosen first. The last check
// ties the explanation to the input: "owner" is refused and gives a reason, while "   " is refused
// without one, since the user has not typed anything yet.
TEST_P(KindChooserAddress, EnablesCloningByTheAddressRule) {
    ProjectKindChooser chooser;
    chooser.open();
    chooser.setChoice(ProjectKindChooser::repository);
    chooser.setRepoURL(GetParam().text);
    EXPECT_EQ(chooser.canConfirm(), GetParam().accepted);
    EXPECT_EQ(chooser.confirmLabel(), QStringLiteral("Cloner"));
    // A refused address that is not blank says why.
    EXPECT_EQ(chooser.addressProblem().isEmpty(),
              GetParam().accepted || GetParam().text.trimmed().isEmpty());
}

// Spaces around an address are tolerated, spaces inside it are not. "owner/repo" needs exactly two
// segments. A leading dash is refused because git would read the address as an option, and "ext::"
// because git would run the command that follows it; file and ftp addresses are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Addresses, KindChooserAddress,
    testing::Values(AddressCase{"ownerRepo", "owner/repo", true},
                    AddressCase{"ownerRepoWithSpaces", " owner/repo ", true},
                    AddressCase{"scp", "git@github.com:owner/repo.git", true},
                    AddressCase{"https", "https://example.org/owner/repo.git", true},
                    AddressCase{"ssh", "ssh://git@example.org/repo.git", true},
                    AddressCase{"empty", "", false}, AddressCase{"spacesOnly", "   ", false},
                    AddressCase{"threeSegments", "owner/repo/extra", false},
                    AddressCase{"oneSegment", "owner", false},
                    AddressCase{"innerSpace", "my org/repo", false},
                    AddressCase{"option", "-uupload-pack=touch", false},
                    AddressCase{"fileScheme", "file:///tmp/depot.git", false},
                    AddressCase{"extScheme", "ext::sh -c touch", false},
                    AddressCase{"ftpScheme", "ftp://example.org/repo.git", false}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// The fields live as long as the sheet stays open: switching kinds keeps the typed address, while
// dismissing and opening again starts from kind 0 with an empty one.
TEST(KindChooser, OpensFreshAndKeepsTheAddressAcrossKinds) {
    ProjectKindChooser chooser;
    chooser.open();
    EXPECT_TRUE(chooser.shown());
    EXPECT_EQ(chooser.choice(), 0);
    EXPECT_TRUE(chooser.canConfirm());
    EXPECT_EQ(chooser.confirmLabel(), QStringLiteral("Suivant"));

    chooser.setChoice(ProjectKindChooser::repository);
    EXPECT_FALSE(chooser.canConfirm()) << "no address yet";
    chooser.setRepoURL(QStringLiteral("owner/repo"));
    chooser.setChoice(ProjectKindChooser::newWorkspace);
    chooser.setChoice(ProjectKindChooser::repository);
    EXPECT_EQ(chooser.repoURL(), QStringLiteral("owner/repo"));
    // Kinds run from 0 to 2. A number outside that range is ignored and leaves the current choice,
    // 2 here, in place; it is neither clamped nor reset to 0.
    chooser.setChoice(7);
    EXPECT_EQ(chooser.choice(), 2) << "no fourth kind";

    chooser.dismiss();
    chooser.open();
    EXPECT_EQ(chooser.choice(), 0);
    EXPECT_TRUE(chooser.repoURL().isEmpty());
}

// One kind of project, and the notification its confirmation must post. An invalid QVariant as
// object means the notification carries no payload.
struct RoadCase {
    std::string name;
    int kind;
    QString address;
    QString notification;
    QVariant object;
};

void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name;
}

class KindChooserRoad : public testing::TestWithParam<RoadCase> {};

// confirm() does two things at different times: it closes the sheet at once, then posts the
// notification after roadDelay. The receiver may open a sheet of its own, so nothing may be posted
// while the chooser is still there.
TEST_P(KindChooserRoad, StartsOnceTheSheetHasClosed) {
    ProjectKindChooser chooser;
    chooser.open();
    chooser.setChoice(GetParam().kind);
    chooser.setRepoURL(GetParam().address);
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    chooser.confirm();
    EXPECT_FALSE(chooser.shown());
    EXPECT_EQ(posted.count(), 0) << "the road waits for the sheet to be gone";
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.count() > 0; }, 10000));
    // The wait above ends at the first post, and the count is then compared exactly, so that two
    // posts made together would fail.
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(posted[0][0].toString(), GetParam().notification);
    EXPECT_EQ(posted[0][1], GetParam().object);
}

// The first row leaves an address in the field although its kind is 0: the payload must stay
// empty, because the address goes out with the clone kind alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindChooserRoad,
    testing::Values(RoadCase{"newProject", 0, "owner/repo", NotificationName::newProject, {}},
                    RoadCase{"existingFolder", 1, "", NotificationName::openExistingFolder, {}},
                    // The address goes on as typed; the clone trims it again.
                    RoadCase{"clone", 2, " owner/repo ", NotificationName::cloneRepo,
                             QStringLiteral(" owner/repo ")}),
    [](const testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

// confirm() is called twice when it must do nothing: once with an address that is refused, which a
// disabled button alone would not cover, and once after the sheet was dismissed.
TEST(KindChooser, ClosingOrADisabledButtonStartsNothing) {
    ProjectKindChooser chooser;
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    chooser.open();
    chooser.setChoice(ProjectKindChooser::repository);
    chooser.setRepoURL(QStringLiteral("owner"));
    chooser.confirm();
    EXPECT_TRUE(chooser.shown()) << "a refused address keeps the sheet open";
    chooser.dismiss();
    chooser.confirm();
    // Longer than the road's delay: nothing was scheduled.
    QTest::qWait(int(ProjectKindChooser::roadDelay.count()) * 2);
    EXPECT_EQ(posted.count(), 0);
}

// New project form

class NewProjectFormTest : public testing::Test {
protected:
    void SetUp() override {
        // Walks over a copy of the list, since each deletion changes the store's own list and
        // would pull it from under the loop.
        for (const Project& project : QList<Project>(pm().projects()))
            EXPECT_FALSE(pm().deleteProject(project));
        // A successful creation writes this setting, and it decides the model a new form starts
        // with. Left over from an earlier test, it would change the menus expected here.
        QSettings().remove(QStringLiteral("defaultModel"));
    }
};

// A menu worked out from two inputs, the remembered model and the models on offer. The options are
// compared in order, and model is the entry selected from the start.
struct ModelMenuCase {
    std::string name;
    QString defaultModel; // empty: no setting
    QStringList available;
    QStringList options;
    QString model;
};

void PrintTo(const ModelMenuCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface and not TestWithParam: the fixture already derives from testing::Test, and
// TestWithParam would bring in a second copy of that base.
class NewProjectModelMenu : public NewProjectFormTest,
                            public testing::WithParamInterface<ModelMenuCase> {};

// The setting is written before reset(), which works out the menu and the selection from it and
// from the list it is given.
TEST_P(NewProjectModelMenu, OffersTheCloudModelsThenTheCurrentOne) {
    if (!GetParam().defaultModel.isEmpty())
        QSettings().setValue(QStringLiteral("defaultModel"), GetParam().defaultModel);
    NewProjectForm form(pm());
    form.reset(GetParam().available);
    EXPECT_EQ(form.modelOptions(), GetParam().options);
    EXPECT_EQ(form.model(), GetParam().model);
}

// Cloud models come first, the flash one ahead even when listed second, then the current model if
// it is local. In "cloudDefaultNotOffered" the remembered cloud model is absent from the list, so
// it is dropped and the first option is selected. In "localDefaultOthersNotOffered" the second
// local model is left out, as it is not the current one. "noModels" shows the model used when no
// setting and no list exist.
INSTANTIATE_TEST_SUITE_P(
    Menus, NewProjectModelMenu,
    testing::Values(ModelMenuCase{"localDefault",
                                  "",
                                  {"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud"},
                                  {"glm-5.3-flash:cloud", "glm-5.3:cloud", "gemma4:12b"},
                                  "gemma4:12b"},
                    ModelMenuCase{"cloudDefaultNotOffered",
                                  "glm-5.2:cloud",
                                  {"glm-5.3:cloud", "glm-5.3-flash:cloud"},
                                  {"glm-5.3-flash:cloud", "glm-5.3:cloud"},
                                  "glm-5.3-flash:cloud"},
                    ModelMenuCase{"noModels", "", {}, {"gemma4:12b"}, "gemma4:12b"},
                    ModelMenuCase{"localDefaultOthersNotOffered",
                                  "qwen3:8b",
                                  {"qwen3:8b", "llama3:8b", "glm-5.3:cloud"},
                                  {"glm-5.3:cloud", "qwen3:8b"},
                                  "qwen3:8b"}),
    [](const testing::TestParamInfo<ModelMenuCase>& info) { return info.param.name; });

TEST_F(NewProjectFormTest, CreatesTheProjectCopiesItsFilesAndRemembersTheModel) {
    QTemporaryDir source;
    writeFile(source.filePath("notes.txt"), "des notes");
    const QUrl notes = QUrl::fromLocalFile(source.filePath("notes.txt"));
    NewProjectForm form(pm());
    form.reset({QStringLiteral("glm-5.3:cloud")});
    form.setName(QStringLiteral("  Site  "));
    form.setDescription(QStringLiteral("Reponds en francais."));
    form.setModel(QStringLiteral("glm-5.3:cloud"));
    // The same file is picked twice on purpose. The form keeps both entries under the same name;
    // the clash is settled when the files are copied, where the second one becomes notes_2.txt.
    form.addFiles({notes});
    form.addFiles({notes});
    EXPECT_EQ(form.pickedFileNames(), (QStringList{"notes.txt", "notes.txt"}));
    QSignalSpy created(&form, &NewProjectForm::created);

    // create() gives the new id both as its result and through the created signal, and the two
    // must agree. The spy is connected beforehand because the signal is emitted during the call.
    const QString id = form.create();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created[0][0].toString(), id);
    const QJsonObject json = projectJson(id);
    EXPECT_EQ(json.value("name").toString(), QStringLiteral("Site"));
    EXPECT_EQ(json.value("description").toString(), QStringLiteral("Reponds en francais."));
    EXPECT_EQ(json.value("model").toString(), QStringLiteral("glm-5.3:cloud"));
    // With no folder chosen the key is left out of the record altogether; it is not written with
    // an empty value.
    EXPECT_FALSE(json.contains("workspace"));
    QStringList copied;
    const std::optional<Project> made = pm().project(id);
    ASSERT_TRUE(made);
    for (const ProjectFile& file : made->referenceFiles)
        copied.append(file.name);
    // Sorted because the order in which the store lists the copies is not what is being checked.
    copied.sort();
    EXPECT_EQ(copied, (QStringList{"notes.txt", "notes_2.txt"}));
    // The model of the last created project becomes the one the next form proposes.
    EXPECT_EQ(QSettings().value(QStringLiteral("defaultModel")).toString(),
              QStringLiteral("glm-5.3:cloud"));
}

// The rule is kept twice: canCreate() is what a button can look at, and create() checks for
// itself, returning an empty id. A refused creation leaves no trace, neither a project nor a
// remembered model.
TEST_F(NewProjectFormTest, ABlankNameCreatesNothing) {
    NewProjectForm form(pm());
    form.reset({});
    form.setName(QStringLiteral(" \t\n "));
    EXPECT_FALSE(form.canCreate());
    EXPECT_TRUE(form.create().isEmpty());
    EXPECT_TRUE(pm().projects().isEmpty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("defaultModel")));
}

TEST_F(NewProjectFormTest, PickedFilesAndTheFolderCanBeTakenBack) {
    NewProjectForm form(pm());
    form.reset({});
    form.addFiles({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt"),
                   QUrl::fromLocalFile("/tmp/c.txt")});
    // Entries are removed by position. Index 1 takes out b.txt; index 5 is past the two that
    // remain and is ignored, which leaves a.txt and c.txt.
    form.removeFile(1);
    form.removeFile(5);
    EXPECT_EQ(form.pickedFileNames(), (QStringList{"a.txt", "c.txt"}));

    QTemporaryDir folder;
    // A folder picker returns URLs, which may point somewhere other than the local disk. Such a
    // URL changes nothing, so the folder stays empty.
    form.chooseFolder(QUrl(QStringLiteral("https://example.org/dossier")));
    EXPECT_TRUE(form.workspaceFolder().isEmpty()) << "only a local folder";
    form.chooseFolder(QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(form.workspaceFolder(), folder.path());
    form.clearFolder();
    EXPECT_TRUE(form.workspaceFolder().isEmpty());
    // Chosen again after clearFolder(), so that the creation below has a folder to link. The link
    // is checked in the store and again in the record on disk.
    form.chooseFolder(QUrl::fromLocalFile(folder.path()));
    form.setName(QStringLiteral("Atelier"));
    const QString id = form.create();
    EXPECT_EQ(pm().workspaceURL(id), folder.path());
    EXPECT_EQ(projectJson(id).value("workspace").toString(), folder.path());

    // reset() runs when the form is presented anew: nothing of the project just made may show up
    // in the next one.
    form.reset({});
    EXPECT_TRUE(form.name().isEmpty());
    EXPECT_TRUE(form.pickedFileNames().isEmpty());
    EXPECT_TRUE(form.workspaceFolder().isEmpty());
}

// Project settings form

class ProjectSettingsFormTest : public NewProjectFormTest {};

TEST_F(ProjectSettingsFormTest, NameInstructionsAndModelWaitForSave) {
    // made is a snapshot taken at creation and does not follow later changes; the checks below ask
    // the store again by id.
    const Project made = *pm().createProject("Site", "ancien", "gemma4:12b");
    ProjectSettingsForm form(pm());
    form.load(made.id, {});
    EXPECT_EQ(form.name(), QStringLiteral("Site"));
    EXPECT_EQ(form.description(), QStringLiteral("ancien"));
    EXPECT_EQ(form.model(), QStringLiteral("gemma4:12b"));
    EXPECT_EQ(form.modelOptions(), QStringList{QStringLiteral("gemma4:12b")});

    form.setName(QStringLiteral("Autre"));
    form.setDescription(QStringLiteral("nouveau"));
    EXPECT_EQ(pm().project(made.id)->name, QStringLiteral("Site")) << "nothing before saving";
    // Loading the same project again throws away the edits. This is how a closed and reopened
    // sheet forgets what was not saved.
    form.load(made.id, {});
    EXPECT_EQ(form.name(), QStringLiteral("Site")) << "a new presentation starts afresh";

    // The fields are judged one by one: a blank name keeps the stored one, but does not stop the
    // emptied description and the new model from being saved.
    form.setName(QStringLiteral("   "));
    form.setDescription(QString());
    form.setModel(QStringLiteral("qwen3:8b"));
    form.save();
    EXPECT_EQ(pm().project(made.id)->name, QStringLiteral("Site")) << "a blank name is no name";
    EXPECT_TRUE(pm().project(made.id)->description.isEmpty());
    EXPECT_EQ(projectJson(made.id).value("model").toString(), QStringLiteral("qwen3:8b"));

    // Saving stores the name exactly as typed, spaces included, whereas creating a project trims
    // it ("  Site  " became "Site").
    form.setName(QStringLiteral(" Site 2 "));
    form.save();
    EXPECT_EQ(projectJson(made.id).value("name").toString(), QStringLiteral(" Site 2 "));
}

// The colour skips the draft that name, instructions and model go through: setColour() writes the
// record itself, with no save(). Writing the record must carry over what the form does not show,
// here the linked folder.
TEST_F(ProjectSettingsFormTest, TheColourIsWrittenAtOnceAndKeepsTheLinkedFolder) {
    QTemporaryDir folder;
    const Project made = *pm().createProject("Site", "", "gemma4:12b", std::nullopt, folder.path());
    ProjectSettingsForm form(pm());
    form.load(made.id, {});
    EXPECT_TRUE(form.couleur().isEmpty());
    form.setColour(QStringLiteral("vert"));
    EXPECT_EQ(form.couleur(), QStringLiteral("vert"));
    EXPECT_EQ(projectJson(made.id).value("couleur").toString(), QStringLiteral("vert"));
    EXPECT_EQ(projectJson(made.id).value("workspace").toString(), folder.path());
    // An empty colour means none: the key disappears from the record and the store's value becomes
    // an empty optional, not an empty string.
    form.setColour(QString());
    EXPECT_FALSE(projectJson(made.id).contains("couleur"));
    EXPECT_FALSE(pm().project(made.id)->couleur.has_value());
}

// Same shape as the menu of a new project, with the project's own model taking the place of the
// remembered one.
struct SettingsModelCase {
    std::string name;
    QString projectModel;
    QStringList available;
    QStringList options;
    QString model;
};

void PrintTo(const SettingsModelCase& c, std::ostream* os) {
    *os << c.name;
}

class ProjectSettingsModelMenu : public ProjectSettingsFormTest,
                                 public testing::WithParamInterface<SettingsModelCase> {};

// load() may already select another model than the stored one. That replacement is just a proposal
// until save(), so the store is checked both before and after.
TEST_P(ProjectSettingsModelMenu, OffersTheCloudModelsThenTheProjectsOne) {
    const Project made = *pm().createProject("Site", "", GetParam().projectModel);
    ProjectSettingsForm form(pm());
    form.load(made.id, GetParam().available);
    EXPECT_EQ(form.modelOptions(), GetParam().options);
    EXPECT_EQ(form.model(), GetParam().model);
    EXPECT_EQ(pm().project(made.id)->model, GetParam().projectModel) << "kept only on save";
    form.save();
    EXPECT_EQ(pm().project(made.id)->model, GetParam().model);
}

// In "cloudNotOffered" the project's cloud model is no longer in the list: it is left out of the
// options, the first cloud model is selected instead, and the save then replaces it in the
// project. A local model stays selected, even when the list is empty.
INSTANTIATE_TEST_SUITE_P(
    Menus, ProjectSettingsModelMenu,
    testing::Values(SettingsModelCase{"local",
                                      "gemma4:12b",
                                      {"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud"},
                                      {"glm-5.3-flash:cloud", "glm-5.3:cloud", "gemma4:12b"},
                                      "gemma4:12b"},
                    SettingsModelCase{"cloudNotOffered",
                                      "glm-5.1:cloud",
                                      {"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud"},
                                      {"glm-5.3-flash:cloud", "glm-5.3:cloud"},
                                      "glm-5.3-flash:cloud"},
                    SettingsModelCase{"noModels", "qwen3:8b", {}, {"qwen3:8b"}, "qwen3:8b"}),
    [](const testing::TestParamInfo<SettingsModelCase>& info) { return info.param.name; });

// One row of the reference list. sizeText is what the row shows on its right, which for an image
// is a word and not a size.
struct FileRowCase {
    std::string name;
    QString file;
    qint64 size;
    QString symbol;
    QString sizeText;
};

void PrintTo(const FileRowCase& c, std::ostream* os) {
    *os << c.name;
}

class ReferenceFileRow : public testing::TestWithParam<FileRowCase> {};

// Both texts come from static functions of a ProjectFile, so neither a form, nor a store, nor a
// real file is needed: the size is simply stated.
TEST_P(ReferenceFileRow, ShowsItsKindAndSize) {
    ProjectFile file;
    file.name = GetParam().file;
    file.path = GetParam().file;
    file.size = GetParam().size;
    EXPECT_EQ(ProjectSettingsForm::symbolFor(file), GetParam().symbol);
    EXPECT_EQ(ProjectSettingsForm::sizeTextFor(file), GetParam().sizeText);
}

// The extension is compared without regard to case. Images say "image" whatever they weigh. Other
// files show whole units of 1024 bytes rounded down, but at least 1: 5000 / 1024 = 4.88 gives "4
// Ko", and both 500 and 0 give "1 Ko". A bmp counts as a document.
INSTANTIATE_TEST_SUITE_P(
    Files, ReferenceFileRow,
    testing::Values(FileRowCase{"upperCaseJpg", "Photo.JPG", 90000, "photo", "image"},
                    FileRowCase{"heic", "ecran.heic", 10, "photo", "image"},
                    FileRowCase{"smallText", "notes.txt", 500, "doc", "1 Ko"},
                    FileRowCase{"emptyText", "vide.md", 0, "doc", "1 Ko"},
                    FileRowCase{"text", "notes.txt", 5000, "doc", "4 Ko"},
                    FileRowCase{"bmpIsNoImageHere", "dessin.bmp", 2048, "doc", "2 Ko"}),
    [](const testing::TestParamInfo<FileRowCase>& info) { return info.param.name; });

TEST_F(ProjectSettingsFormTest, ReferenceFilesAreAddedAndRemovedAtOnce) {
    const Project made = *pm().createProject("Site", "");
    QTemporaryDir source;
    writeFile(source.filePath("notes.txt"), QByteArray(5000, 'x'));
    ProjectSettingsForm form(pm());
    form.load(made.id, {});
    EXPECT_EQ(form.referenceCount(), 0);
    // Left unsaved on purpose: importing refreshes the file list, and must not reload the other
    // fields over what the user is typing.
    form.setName(QStringLiteral("en cours"));
    const QUrl notes = QUrl::fromLocalFile(source.filePath("notes.txt"));
    // Imported twice, each time straight into the project with no save(). The second copy is
    // renamed so as not to overwrite the first.
    form.importFiles({notes});
    form.importFiles({notes});
    EXPECT_EQ(form.referenceCount(), 2);
    QStringList names;
    for (const QVariant& row : form.referenceFiles())
        names.append(row.toMap().value("name").toString());
    names.sort();
    EXPECT_EQ(names, (QStringList{"notes.txt", "notes_2.txt"}));
    EXPECT_EQ(form.referenceFiles().first().toMap().value("sizeText").toString(),
              QStringLiteral("4 Ko"));
    EXPECT_EQ(form.name(), QStringLiteral("en cours")) << "unsaved edits stay";

    // Named by the stored name, not by the path it was imported from. The entry goes, and so does
    // the copy under the project's files folder.
    form.removeFile(QStringLiteral("notes.txt"));
    EXPECT_EQ(form.referenceCount(), 1);
    EXPECT_FALSE(
        QFile::exists(QDir(ProjectManager::rootDir()).filePath(made.id + "/files/notes.txt")));
}

// The id belongs to no project, as when one is deleted while its settings are on the way. Each
// writing road is tried (save, colour, import) and none may bring a project into being.
TEST_F(ProjectSettingsFormTest, AMissingProjectChangesNothing) {
    ProjectSettingsForm form(pm());
    form.load(QStringLiteral("absent"), {QStringLiteral("glm-5.3:cloud")});
    EXPECT_TRUE(form.name().isEmpty());
    EXPECT_EQ(form.referenceCount(), 0);
    EXPECT_TRUE(form.referenceFiles().isEmpty());
    form.setName(QStringLiteral("X"));
    form.save();
    form.setColour(QStringLiteral("vert"));
    form.importFiles({QUrl::fromLocalFile("/etc/hostname")});
    EXPECT_TRUE(pm().projects().isEmpty());
}

// The sheets in the application's window

// The application's window over its root view, shown, with the window's real conversation
// engine; the project store is the real one in the test's home.
class DialogsWindowTest : public NewProjectFormTest {
protected:
    // The window goes before the view, because its QML holds the view as its root and would
    // otherwise be left reading a destroyed object. Both go while qmlEngine, which made the
    // window, is still there.
    void TearDown() override {
        window.reset();
        view.reset();
    }

    // Brings up the window on whatever the store and the settings hold at that moment, so tests
    // prepare projects, files and settings first when the start itself matters. Call it inside
    // ASSERT_NO_FATAL_FAILURE: a failed ASSERT in here leaves this method only, and the test would
    // go on without a window.
    void open() {
        engine = ChatViewModel::create();
        engine->setAutoApprove(false);
        AppView::Services services;
        // Answers yes at once in place of a real status check, so the tests do not depend on a
        // service. As it is a coroutine, tests that look beneath the sign-in gate still wait for
        // it to go.
        services.checkStatus = []() -> QCoro::Task<bool> { co_return true; };
        view = std::make_unique<AppView>(pm(), std::make_unique<ViewModelChatEngine>(engine),
                                         std::move(services));
        QmlTestWindow::setUpRendering();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&qmlEngine);
        component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/tests/Main.qml"));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The root is passed as an initial property so that it is there when the bindings are
        // first evaluated; set afterwards, they would first run without it. Should the created
        // object not be a window, the cast gives null and the next assertion stops the test.
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("root"), QVariant::fromValue(view.get())}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // A fixed size, since several tests compare positions and heights, and clicks are aimed at
        // coordinates.
        window->resize(1366, 768);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Key events end up with the focused item of the active window; without activation the
        // typing tests would reach nothing.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setProperty("porteVisible", false);
    }

    // Looked up as a QObject by its object name, because a popup is not an item: searching the
    // tree of visual items would not find it.
    QObject* sheet(const QString& name) const { return window->findChild<QObject*>(name); }
    // False both for a sheet that is not there yet and for one still on its way in or out, as a Qt
    // Quick Controls popup is "opened" just while no transition runs. Hence waitOpened() also
    // copes with a sheet made late, and waitClosed() is satisfied as soon as the closing starts.
    bool opened(const QString& name) const {
        QObject* found = sheet(name);
        return found && found->property("opened").toBool();
    }
    // Searches below the popup's content item. The sheet itself must exist, so wait for it first;
    // an item that is not found gives null, which some tests use to see a row disappear.
    QQuickItem* inSheet(const QString& name, const QString& itemName) const {
        return QmlTestWindow::findItem(sheet(name)->property("contentItem").value<QQuickItem*>(),
                                       itemName);
    }
    // The assertion names the sheet in its message, but ends this helper only: after a timeout of
    // ten seconds the test is marked failed and carries on.
    void waitOpened(const QString& name) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(name); }, 10000)) << name.toStdString();
    }
    void waitClosed(const QString& name) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(name); }, 10000)) << name.toStdString();
    }
    // Sends the click to the centre of the item as a position in the window, so whatever lies on
    // top there receives it. The item has to be on screen, not scrolled away; a disabled one can
    // be aimed at too, to show that it does nothing.
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(item));
    }
    // Typed key by key into the focused item (ASCII only).
    void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    // Sent to the window and not to an item, so it takes the real path through focus and the
    // shortcuts of the sheet.
    void press(Qt::Key key) { QTest::keyClick(window.get(), key); }

    // With KORVU_SCREENSHOT_DIR set, the window is saved there under that name.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // Let the sheet finish drawing before the grab.
        QCoreApplication::processEvents();
        // Expected, not asserted: a picture that cannot be saved fails the test but lets the
        // remaining checks run.
        EXPECT_TRUE(
            window->grabWindow().save(QString::fromLocal8Bit(dir) + "/dialogs-" + name + ".png"));
    }

    ProjectDialogs& dialogs() const { return *view->dialogs(); }
    // The scene's root: the overlay of the popups hangs beside the content item.
    QQuickItem* root() const {
        // The search starts one level above the content item, so that it covers the popups as
        // well; with no parent there, the content item itself is the start.
        QQuickItem* content = window->contentItem();
        return content->parentItem() ? content->parentItem() : content;
    }

    // Members are destroyed in reverse order of declaration, so this order keeps the window from
    // outliving the view, and both from outliving the QML engine. The chat engine is shared: tests
    // make requests on it directly, as the agent would.
    std::shared_ptr<ChatViewModel> engine;
    QQmlEngine qmlEngine;
    std::unique_ptr<AppView> view;
    std::unique_ptr<QQuickWindow> window;
    // The guard of the sheets that approve reads this clock: a test moves past it by hand.
    KeyGuardClock keyClock;
};

TEST_F(DialogsWindowTest, TheKindChooserFollowsTheTypedAddress) {
    ASSERT_NO_FATAL_FAILURE(open());
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    dialogs().kindChooser()->open();
    waitOpened("projectTypeSheet");
    QQuickItem* confirm = inSheet("projectTypeSheet", "confirmProjectType");
    QQuickItem* field = inSheet("projectTypeSheet", "repoField");
    ASSERT_TRUE(confirm && field);
    EXPECT_TRUE(inSheet("projectTypeSheet", "kindCard0")->property("selected").toBool());
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Suivant"));
    EXPECT_TRUE(confirm->isEnabled());
    screenshot("kind-chooser");

    click(inSheet("projectTypeSheet", "kindCard2"));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Cloner"));
    EXPECT_FALSE(confirm->isEnabled());
    // The refused state is visible as well as effective: the button is faded to 0.4 while
    // disabled, and back at 1.0 once the address passes.
    EXPECT_DOUBLE_EQ(confirm->opacity(), 0.4);
    press(Qt::Key_Return);
    EXPECT_TRUE(opened("projectTypeSheet")) << "Return does nothing while cloning is refused";

    click(field);
    // Three segments are refused. Six backspaces then take away "/extra" and leave "owner/repo",
    // so the button has to follow each edit and not just the first one.
    type(QStringLiteral("owner/repo/extra"));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(inSheet("projectTypeSheet", "addressProblem")->isVisible());
    screenshot("kind-chooser-refused-address");
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Backspace);
    EXPECT_EQ(dialogs().kindChooser()->repoURL(), QStringLiteral("owner/repo"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_DOUBLE_EQ(confirm->opacity(), 1.0);
    screenshot("kind-chooser-clone");

    click(inSheet("projectTypeSheet", "kindCard0"));
    click(inSheet("projectTypeSheet", "kindCard2"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("owner/repo"));

    click(inSheet("projectTypeSheet", "closeProjectType"));
    waitClosed("projectTypeSheet");
    // Twice the delay after which a confirmed choice would post, so a notification wrongly
    // scheduled by the closing would have arrived by now.
    QTest::qWait(int(ProjectKindChooser::roadDelay.count()) * 2);
    EXPECT_EQ(posted.count(), 0) << "the close button starts no road";
}

TEST_F(DialogsWindowTest, NextOnTheNewKindOpensTheNewProjectSheetWhichCreatesOnReturn) {
    ASSERT_NO_FATAL_FAILURE(open());
    dialogs().kindChooser()->open();
    waitOpened("projectTypeSheet");
    // The first kind is selected from the start, so Return alone confirms it. The chooser closes,
    // posts its notification after the delay, and this in turn opens the sheet of the new project.
    press(Qt::Key_Return);
    waitClosed("projectTypeSheet");
    waitOpened("newProjectSheet");
    QQuickItem* name = inSheet("newProjectSheet", "projectNameField");
    // Keys sent before the field has the focus would be lost, and the name would come out short.
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasActiveFocus(); }, 10000))
        << "typing goes to the name";
    press(Qt::Key_Return);
    EXPECT_TRUE(opened("newProjectSheet")) << "no name, no project";
    // These three spaces stay in the field, so the name typed next really is "   Site vitrine".
    // The comparison with "Site vitrine" below therefore also proves the trimming.
    type(QStringLiteral("   "));
    press(Qt::Key_Return);
    EXPECT_TRUE(pm().projects().isEmpty());
    type(QStringLiteral("Site vitrine"));
    screenshot("new-project");
    press(Qt::Key_Return);
    waitClosed("newProjectSheet");
    ASSERT_EQ(pm().projects().size(), 1);
    const Project made = pm().projects().first();
    EXPECT_EQ(made.name, QStringLiteral("Site vitrine")) << "the store trims the name";
    // A project made from the sheet is selected and unfolded in the sidebar, so that the user
    // lands in it.
    EXPECT_EQ(view->selectedProjectId(), made.id);
    EXPECT_TRUE(view->expandedProjects().contains(made.id));
    EXPECT_EQ(QSettings().value(QStringLiteral("defaultModel")).toString(), made.model);
}

// A creation the disk refuses leaves the sheet open on what was typed, with the cause under it.
TEST_F(DialogsWindowTest, ACreationTheDiskRefusesKeepsTheSheetOpenWithItsCause) {
    ASSERT_NO_FATAL_FAILURE(open());
    NotificationCenter::shared().post(NotificationName::newProject);
    waitOpened("newProjectSheet");
    QQuickItem* name = inSheet("newProjectSheet", "projectNameField");
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasActiveFocus(); }, 10000));
    type(QStringLiteral("Site vitrine"));
    // Taken before the attempt and compared after it: a folder made for the project before its
    // record failed to write must have been removed again.
    const QStringList before =
        QDir(ProjectManager::rootDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        // A full disk: the project's record cannot be written.
        const FileSizeLimit full(16);
        press(Qt::Key_Return);
    }
    // Lets the bindings that depend on the error settle before the sheet's items are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened("newProjectSheet"));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Site vitrine"));
    QQuickItem* error = inSheet("newProjectSheet", "createProjectError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->property("text").toString().startsWith(QStringLiteral("Projet non cree : ")))
        << error->property("text").toString().toStdString();
    EXPECT_TRUE(pm().projects().isEmpty());
    EXPECT_EQ(QDir(ProjectManager::rootDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              before)
        << "no folder is left behind";
    screenshot("new-project-refused");

    // Once there is room, the button makes it.
    click(inSheet("newProjectSheet", "createProject"));
    waitClosed("newProjectSheet");
    ASSERT_EQ(pm().projects().size(), 1);
    EXPECT_EQ(pm().projects().first().name, QStringLiteral("Site vitrine"));
}

TEST_F(DialogsWindowTest, TheNewProjectSheetShowsAFolderAndPickedFiles) {
    QTemporaryDir folder;
    ASSERT_NO_FATAL_FAILURE(open());
    NotificationCenter::shared().post(NotificationName::newProject);
    waitOpened("newProjectSheet");
    NewProjectForm* form = dialogs().newProject();
    // The form is fed directly, in place of the two pickers, and the sheet has to follow its
    // changes. A chosen folder swaps the button that chooses for the path, and picked files change
    // the label of the other button.
    form->chooseFolder(QUrl::fromLocalFile(folder.path()));
    form->addFiles({QUrl::fromLocalFile("/tmp/cahier des charges.pdf"),
                    QUrl::fromLocalFile("/tmp/maquette.png")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSheet("newProjectSheet", "workspaceFolderPath")->isVisible());
    EXPECT_FALSE(inSheet("newProjectSheet", "chooseWorkspaceFolder")->isVisible());
    EXPECT_EQ(inSheet("newProjectSheet", "pickReferenceFiles")->property("text").toString(),
              QStringLiteral("Ajouter d'autres fichiers"));
    screenshot("new-project-folder-and-files");
    // Index 0 is the PDF, so the picture is what remains.
    click(inSheet("newProjectSheet", "removePickedFile0"));
    EXPECT_EQ(form->pickedFileNames(), QStringList{QStringLiteral("maquette.png")});
    click(inSheet("newProjectSheet", "clearWorkspaceFolder"));
    EXPECT_TRUE(form->workspaceFolder().isEmpty());
    EXPECT_TRUE(inSheet("newProjectSheet", "chooseWorkspaceFolder")->isVisible());
    // Escape cancels a form that still holds a picked file; neither the project nor the remembered
    // model may be written.
    press(Qt::Key_Escape);
    waitClosed("newProjectSheet");
    EXPECT_TRUE(pm().projects().isEmpty()) << "cancelling creates nothing";
    EXPECT_FALSE(QSettings().contains(QStringLiteral("defaultModel")));
}

// Many picked files scroll inside the sheet, above its buttons: the last one's remove button
// is reached by scrolling and takes its file back.
TEST_F(DialogsWindowTest, ManyPickedFilesScrollInsideTheNewProjectSheet) {
    ASSERT_NO_FATAL_FAILURE(open());
    NotificationCenter::shared().post(NotificationName::newProject);
    waitOpened("newProjectSheet");
    NewProjectForm* form = dialogs().newProject();
    QList<QUrl> files;
    // Twelve files give rows 0 to 11, which is why the last remove button looked up below ends in
    // 11.
    for (int i = 1; i <= 12; ++i)
        files.append(QUrl::fromLocalFile(QStringLiteral("/tmp/fichier %1.txt").arg(i)));
    form->addFiles(files);
    QCoreApplication::processEvents();
    QQuickItem* cancel = inSheet("newProjectSheet", "cancelNewProject");
    QQuickItem* first = inSheet("newProjectSheet", "pickedFile0");
    QQuickItem* last = inSheet("newProjectSheet", "removePickedFile11");
    ASSERT_TRUE(cancel && first && last);
    // Measured in scene coordinates, as the buttons and the rows have different parents and their
    // own y values cannot be compared.
    const qreal buttonsTop = cancel->mapToScene(QPointF(0, 0)).y();
    const auto bottomOf = [](QQuickItem* item) {
        return item->mapToScene(QPointF(0, item->height())).y();
    };
    // The first rows show above the buttons; the last lies out of sight, under the list's clip.
    EXPECT_LT(bottomOf(first), buttonsTop);
    QQuickItem* list = inSheet("newProjectSheet", "pickedFiles");
    ASSERT_TRUE(list) << "the files run under the buttons and out of the sheet";
    EXPECT_LE(bottomOf(list), buttonsTop - 8);
    screenshot("new-project-many-files");

    // The wheel over the list brings the last row into sight.
    const QPoint over = QmlTestWindow::centreOf(first);
    // Half a pixel of tolerance, since the scrolled position may end on a fraction.
    const auto inSight = [&] { return bottomOf(last) <= bottomOf(list) + 0.5; };
    // One notch of the wheel per turn, until the last row shows. The bound of 40 keeps a list that
    // does not scroll from looping for ever; the assertion after the loop then reports it.
    for (int turn = 0; turn < 40 && !inSight(); ++turn) {
        QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Each notch gets a later time, 200 ms after the previous one, so that they read as
        // separate turns of the wheel and not as events of one instant.
        wheel.setTimestamp(ulong(200 * (turn + 1)));
        // Remembered so that the wait below ends as soon as the list has moved. Its result is
        // dropped: if nothing moved within two seconds, the next turn simply tries again.
        const qreal before = list->property("contentY").toReal();
        QCoreApplication::sendEvent(window.get(), &wheel);
        (void)QTest::qWaitFor(
            [&] { return inSight() || list->property("contentY").toReal() != before; }, 2000);
    }
    // The last notch may still be animating; the click further down needs the row to be in view,
    // or it would land on something else.
    ASSERT_TRUE(QTest::qWaitFor(inSight, 5000));
    EXPECT_LT(bottomOf(last), buttonsTop);
    screenshot("new-project-many-files-scrolled");
    click(last);
    EXPECT_EQ(form->pickedFileNames().size(), 11);
    EXPECT_FALSE(form->pickedFileNames().contains(QStringLiteral("fichier 12.txt")));
}

// git with a bare repository standing in for the remote: https://github.com/ leads to it.
class CloneTest : public DialogsWindowTest {
protected:
    // Builds a remote with one commit: a bare repository, a working copy with a README, then a
    // push from one to the other. The base set-up runs first, so the store is empty as for the
    // other window tests.
    void SetUp() override {
        DialogsWindowTest::SetUp();
        ASSERT_TRUE(remotes.isValid());
        const QString bare = remotes.filePath("owner/repo.git");
        ASSERT_TRUE(QDir().mkpath(bare));
        ASSERT_TRUE(git({"init", "-q", "--bare", bare}, remotes.path()));
        const QString work = remotes.filePath("work");
        ASSERT_TRUE(git({"init", "-q", work}, remotes.path()));
        writeFile(work + "/README.md", "Bonjour");
        ASSERT_TRUE(git({"add", "README.md"}, work));
        // The identity is given on the command line, because git refuses to commit without one and
        // the machine running the tests may have none configured.
        ASSERT_TRUE(
            git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "a"}, work));
        // Pushes HEAD rather than a branch by name, as the name of the first branch depends on
        // git's configuration.
        ASSERT_TRUE(git({"push", "-q", bare, "HEAD"}, work));
        // Git reads extra configuration from these variables, so the git started by the
        // application sees the rewriting rule without any user file being changed. An address
        // under the GitHub prefix is rewritten to the remotes folder: "owner/repo" leads to the
        // bare repository there, and "owner/absent" to nothing.
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0",
                QStringLiteral("url.file://%1/.insteadOf").arg(remotes.path()).toUtf8());
        qputenv("GIT_CONFIG_VALUE_0", "https://github.com/");
    }

    // Runs git to its end in the given folder. False covers a git that does not start, one still
    // running after 60 seconds and one that reports failure, so the set-up can assert on each
    // step.
    static bool git(const QStringList& arguments, const QString& in) {
        QProcess process;
        process.setWorkingDirectory(in);
        process.start(QStringLiteral("git"), arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    }

    // Chooses the clone in the chooser, types the address and presses Return.
    void cloneFromTheChooser(const QString& address) {
        dialogs().kindChooser()->open();
        waitOpened("projectTypeSheet");
        click(inSheet("projectTypeSheet", "kindCard2"));
        click(inSheet("projectTypeSheet", "repoField"));
        type(address);
        press(Qt::Key_Return);
        waitClosed("projectTypeSheet");
    }

    QTemporaryDir remotes;
};

TEST_F(CloneTest, ACloneFromTheChooserSelectsTheNewProject) {
    ASSERT_NO_FATAL_FAILURE(open());
    cloneFromTheChooser(QStringLiteral("owner/repo"));
    // A generous limit, since a real git process runs behind this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasProject(); }, 60000));
    EXPECT_EQ(view->projectName(), QStringLiteral("repo"));
    EXPECT_TRUE(view->expandedProjects().contains(view->selectedProjectId()));
    // The file in the workspace proves that the clone was checked out there, and not just that a
    // project with the right name was registered.
    EXPECT_TRUE(QFile::exists(pm().workspaceURL(view->selectedProjectId()) + "/README.md"));
    EXPECT_FALSE(opened("cloneErrorSheet"));
}

TEST_F(CloneTest, AFailedCloneShowsGitsLastLinesUntilReturn) {
    ASSERT_NO_FATAL_FAILURE(open());
    cloneFromTheChooser(QStringLiteral("owner/absent"));
    waitOpened("cloneErrorSheet");
    const QString message = view->property("cloneError").toString();
    // A fixed heading followed by what git printed. The name of the absent repository can be found
    // in it because git's own output is passed on.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Echec du clonage :\n")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("absent"))) << "git's own words";
    QQuickItem* shown = inSheet("cloneErrorSheet", "cloneErrorMessage");
    EXPECT_EQ(shown->property("text").toString(), message);
    EXPECT_GT(shown->height(), 20) << "several lines, none cut";
    EXPECT_TRUE(pm().projects().isEmpty()) << "the failed clone leaves no project";
    screenshot("clone-error");
    press(Qt::Key_Return);
    waitClosed("cloneErrorSheet");
    // Closing the sheet empties the text as well.
    EXPECT_TRUE(view->property("cloneError").toString().isEmpty());
}

TEST_F(DialogsWindowTest, AnAddressStartingWithADashIsRefusedBeforeGitRuns) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Posted directly, because the chooser would not let such an address through. The receiver of
    // the notification checks again, and the text shows which way it went: an invalid address, not
    // a clone that failed.
    NotificationCenter::shared().post(NotificationName::cloneRepo,
                                      QStringLiteral("--upload-pack=touch"));
    waitOpened("cloneErrorSheet");
    EXPECT_EQ(view->property("cloneError").toString(),
              QStringLiteral("Adresse invalide. Donne une URL https, git@…, ou owner/repo."));
    EXPECT_TRUE(pm().projects().isEmpty()) << "refused before any project or git";
}

TEST_F(DialogsWindowTest, ProjectSettingsKeepTheColourAtOnceAndTheNameOnlyOnSave) {
    const Project made = *pm().createProject("Site", "", "gemma4:12b");
    ASSERT_NO_FATAL_FAILURE(open());
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");
    QQuickItem* name = inSheet("projectSettingsSheet", "settingsNameField");
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Site"));
    click(inSheet("projectSettingsSheet", "colour:vert"));
    EXPECT_EQ(pm().project(made.id)->couleur.value_or(""), QStringLiteral("vert"));
    // A click puts the cursor where it lands, in the middle of the text; End moves it behind
    // "Site" so that the typing is appended.
    click(name);
    press(Qt::Key_End);
    type(QStringLiteral(" perdu"));
    screenshot("project-settings");
    // Escape drops the draft of the name, but the colour was already written when it was clicked
    // and stays.
    press(Qt::Key_Escape);
    waitClosed("projectSettingsSheet");
    EXPECT_EQ(pm().project(made.id)->name, QStringLiteral("Site"));
    EXPECT_EQ(pm().project(made.id)->couleur.value_or(""), QStringLiteral("vert"));

    // The same id as before opens the sheet again, which works because closing it empties
    // settingsProjectId: writing an unchanged value would announce no change.
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");
    // The field found at the first opening is still the one in use, and now shows the stored name,
    // without " perdu".
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Site"));
    EXPECT_TRUE(inSheet("projectSettingsSheet", "colour:vert")->property("selected").toBool());
    click(name);
    press(Qt::Key_End);
    type(QStringLiteral(" 2"));
    click(inSheet("projectSettingsSheet", "saveProjectSettings"));
    waitClosed("projectSettingsSheet");
    EXPECT_EQ(pm().project(made.id)->name, QStringLiteral("Site 2"));
    EXPECT_TRUE(view->property("settingsProjectId").toString().isEmpty());
}

// A record that cannot be read is said on the sheet, and nothing on it writes over the record:
// not "Enregistrer", not Return, not a colour.
TEST_F(DialogsWindowTest, AnUnreadableRecordIsSaidAndTheSheetWritesNothing) {
    QTemporaryDir linked;
    const Project made = *pm().createProject("Site", "Sois bref", "gemma4:12b",
                                             QStringLiteral("vert"), linked.path());
    const QString record = ProjectManager::rootDir() + u'/' + made.id + "/project.json";
    // Cutting 25 bytes off the end leaves JSON that is no longer closed and cannot be parsed. The
    // cut bytes are kept, since the point is that precisely these are still there at the end.
    const QByteArray cut = contentOf(record).chopped(25);
    writeFile(record, cut);
    // The store read the intact record when it made the project; loading again makes it meet the
    // damaged one and set recordUnreadable.
    pm().loadProjects();
    ASSERT_TRUE(pm().project(made.id)->recordUnreadable);
    // The projects' rows show on the Agent tab.
    QSettings().setValue("korvuOngletSidebar", "agent");
    ASSERT_NO_FATAL_FAILURE(open());
    // The gate lies over the rows until the status check has answered. One that does not exist
    // counts as gone, the same as a hidden one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* gate = QmlTestWindow::findItem(root(), "signInGate");
            return !gate || !gate->isVisible();
        },
        10000));
    QQuickItem* row = QmlTestWindow::findItem(root(), "projectRow_" + made.id);
    ASSERT_TRUE(row);
    QQuickItem* rowSays = QmlTestWindow::findItem(row, "recordUnreadable");
    ASSERT_TRUE(rowSays);
    EXPECT_TRUE(rowSays->isVisible());
    screenshot("sidebar-unreadable");
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");

    const QString notice = QStringLiteral("Reglages illisibles : ") + record +
                           QStringLiteral(" ne se lit pas ; rien n'y sera ecrit.");
    QQuickItem* said = inSheet("projectSettingsSheet", "settingsSaveError");
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->property("text").toString(), notice);
    QQuickItem* save = inSheet("projectSettingsSheet", "saveProjectSettings");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(inSheet("projectSettingsSheet", "colour:rose")->isEnabled());
    screenshot("project-settings-unreadable");

    // Three ways to write are tried although the controls are disabled: the colour, the button,
    // and Return, which does not go through the button's position. Return must not close the sheet
    // either, as that would look like a save.
    click(inSheet("projectSettingsSheet", "colour:rose"));
    click(save);
    press(Qt::Key_Return);
    EXPECT_TRUE(opened("projectSettingsSheet"));
    EXPECT_EQ(contentOf(record), cut);
    press(Qt::Key_Escape);
    waitClosed("projectSettingsSheet");
    // Compared once more after closing, in case leaving the sheet writes something.
    EXPECT_EQ(contentOf(record), cut);
}

// A conversation whose file cannot be read opens saying so, with where its old messages are,
// never as the bare welcome screen.
TEST_F(DialogsWindowTest, ADamagedConversationOpensSayingWhereItsMessagesAre) {
    const Project made = *pm().createProject("Site", "", "gemma4:12b");
    Conversation conversation = pm().createConversation(made.id);
    ChatMessage question;
    question.role = QStringLiteral("user");
    question.content = QStringLiteral("Une question d'avant");
    conversation.messages = {question, question};
    // The result is an error if there is one, so false means that the conversation was written.
    ASSERT_FALSE(pm().saveConversation(conversation));
    const QString file =
        ProjectManager::rootDir() + u'/' + made.id + "/chat/" + conversation.id + ".json";
    // The end of the file is cut away, so the messages in it are still on disk but no longer
    // parse; the store has to meet this on a fresh load.
    const QByteArray cut = contentOf(file).chopped(25);
    writeFile(file, cut);
    pm().loadProjects();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* gate = QmlTestWindow::findItem(root(), "signInGate");
            return !gate || !gate->isVisible();
        },
        10000));
    view->selectConversation(made.id, conversation.id);

    // The line is part of the page even when there is nothing to report, so it can be found at
    // once; what has to be waited for is its becoming visible.
    QQuickItem* line = QmlTestWindow::findItem(window->contentItem(), "damagedLine");
    ASSERT_TRUE(line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 10000));
    QQuickItem* text = QmlTestWindow::findItem(line, "damagedText");
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("conversation illisible : ses anciens messages restent dans ") + file);
    // The role of an alert makes screen readers announce the line by itself, and its accessible
    // name starts with "[echec]", so the failure is not told by looks alone.
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(line);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_TRUE(alert->text(QAccessible::Name).startsWith(QStringLiteral("[echec] conversation")));
    screenshot("conversation-damaged");
    // Opening the conversation must not write over the file it could not read: the message on
    // screen says that the old text is still in it.
    EXPECT_EQ(contentOf(file), cut);

    // Another conversation opens without it.
    view->startConversation(made.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isVisible(); }, 10000));
}

// A project listed at start for its pinned conversation has its messages read in the
// background: its damaged conversation opens saying where its messages are, and every
// conversation of it says where its damaged titles are.
TEST_F(DialogsWindowTest, DamageReadAtStartIsSaidWithTheConversationAndItsTitles) {
    const Project made = *pm().createProject("Blog", "", "gemma4:12b");
    ChatMessage question;
    question.role = QStringLiteral("user");
    question.content = QStringLiteral("Une question d'avant");
    Conversation saine = pm().createConversation(made.id);
    saine.messages = {question};
    ASSERT_FALSE(pm().saveConversation(saine));
    Conversation abimee = pm().createConversation(made.id);
    abimee.messages = {question, question};
    ASSERT_FALSE(pm().saveConversation(abimee));
    // Both are given a title so that titres.json exists and has content to damage; titles are kept
    // there, apart from the conversations.
    ASSERT_FALSE(pm().renommerConversation(saine, QStringLiteral("Un titre choisi")));
    ASSERT_FALSE(pm().renommerConversation(abimee, QStringLiteral("Un autre titre choisi")));
    // The pin on the intact conversation is what gets the whole project listed at start, and with
    // it the damaged conversation.
    ASSERT_FALSE(AppSettings::togglePin(made.id, saine.id));
    const QString chat = ProjectManager::rootDir() + u'/' + made.id + "/chat/";
    const QString file = chat + abimee.id + ".json";
    const QString titles = chat + "titres.json";
    for (const QString& damaged : {file, titles})
        writeFile(damaged, contentOf(damaged).chopped(25));
    const QByteArray cutTitles = contentOf(titles);

    // As at start: the pinned conversation's project is listed, then its messages are read.
    pm().loadProjects();
    ASSERT_TRUE(pm().listedConversations().contains(made.id));
    // Connected before the loading begins, as a signal that came earlier would be missed and the
    // wait would run out.
    QSignalSpy loaded(&pm(), &ProjectManager::messagesLoaded);
    pm().loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* gate = QmlTestWindow::findItem(root(), "signInGate");
            return !gate || !gate->isVisible();
        },
        10000));

    const QString titlesLine =
        QStringLiteral("titres des conversations illisibles : ils restent dans ") + titles;
    QQuickItem* line = QmlTestWindow::findItem(window->contentItem(), "damagedLine");
    ASSERT_TRUE(line);
    QQuickItem* text = QmlTestWindow::findItem(line, "damagedText");
    // Here both damages apply: the conversation's own line comes first, then the one about the
    // titles, joined by a line break.
    view->selectConversation(made.id, abimee.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 10000));
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("conversation illisible : ses anciens messages restent dans ") + file +
                  u'\n' + titlesLine);
    screenshot("conversation-read-at-start-damaged");

    view->selectConversation(made.id, saine.id);
    // The text is waited for and not the visibility: the line stays up from one conversation to
    // the other, and only its content shrinks to the notice about the titles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->property("text") == titlesLine; }, 10000));
    EXPECT_TRUE(line->isVisible());
    screenshot("titles-damaged");
    EXPECT_EQ(contentOf(titles), cutTitles);
}

// The instructions typed into either sheet are stored as typed: French no-break spaces
// (U+00A0, U+202F), tabs and trailing spaces stay, and the text shown again is the one stored.
TEST_F(DialogsWindowTest, InstructionsAreStoredAsTyped) {
    // Written with escapes because a no-break space looks like an ordinary one in an editor, where
    // a replacement would go unnoticed. The tab and the two trailing spaces are there to catch
    // trimming or collapsing.
    const QString typed = QString::fromUtf16(u"Reponds en francais\u00a0: \u00ab toujours\u00a0"
                                             u"\u00bb ; 10\u202f000\u00a0\u20ac.\tfin  ");
    const Project existing = *pm().createProject("Site", "", "gemma4:12b");
    ASSERT_NO_FATAL_FAILURE(open());
    // Both sheets go through the same steps; a row holds what differs: how to reach the sheet, the
    // names of its text area and button, and how to read the stored text back.
    const struct {
        const char* sheet;
        const char* field;
        std::function<void()> openSheet;
        const char* confirm;
        std::function<QString()> stored;
    } cases[] = {
        {"projectSettingsSheet", "settingsDescriptionArea",
         [&] { view->setProperty("settingsProjectId", existing.id); }, "saveProjectSettings",
         [&] { return pm().project(existing.id)->description; }},
        {"newProjectSheet", "projectDescriptionArea",
         [&] {
             // Goes through the chooser as a user would, then types a name, as the sheet creates
             // nothing without one.
             dialogs().kindChooser()->open();
             waitOpened("projectTypeSheet");
             press(Qt::Key_Return);
             waitClosed("projectTypeSheet");
             waitOpened("newProjectSheet");
             type(QStringLiteral("Neuf"));
         },
         "createProject",
         [&] {
             for (const Project& project : pm().projects())
                 if (project.name == QLatin1String("Neuf")) return project.description;
             return QStringLiteral("<none>");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        c.openSheet();
        waitOpened(c.sheet);
        QQuickItem* area = inSheet(c.sheet, c.field);
        ASSERT_TRUE(area);
        click(area);
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->hasActiveFocus(); }, 5000));
        // Typed through the input method, as a compose key or a keyboard layout gives it.
        for (const QChar ch : typed) {
            // type() goes through Latin-1 and cannot carry U+202F or the euro sign, so each
            // character is committed as an input method would. One QChar at a time is enough here,
            // as none of them needs a surrogate pair.
            QInputMethodEvent event;
            event.setCommitString(QString(ch));
            QCoreApplication::sendEvent(area, &event);
        }
        // Checked before saving, so that a failure tells apart text that was changed in the field
        // from text that was changed on its way to the store.
        EXPECT_EQ(TypedText::of(area), typed) << "the cursor stayed where the typing went";
        screenshot(QStringLiteral("instructions-as-typed"));
        click(inSheet(c.sheet, c.confirm));
        waitClosed(c.sheet);
        EXPECT_EQ(c.stored(), typed);
    }
    // Shown again as stored.
    view->setProperty("settingsProjectId", existing.id);
    // The round trip ends on the screen: loading the stored text into the area must not alter the
    // special spaces either.
    waitOpened("projectSettingsSheet");
    EXPECT_EQ(TypedText::of(inSheet("projectSettingsSheet", "settingsDescriptionArea")), typed);
}

// Settings that cannot be written (the record's place taken by a folder, as a disk that
// refuses the write does it) keep the sheet open and say why; nothing claims they were saved.
TEST_F(DialogsWindowTest, ProjectSettingsThatCannotBeWrittenSayWhyAndStayOpen) {
    const Project made = *pm().createProject("Site", "", "gemma4:12b");
    ASSERT_NO_FATAL_FAILURE(open());
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");
    const QString record = ProjectManager::rootDir() + u'/' + made.id + "/project.json";
    ASSERT_TRUE(QFile::remove(record));
    // The folder is given a child so that it is not empty: neither opening it as a file nor moving
    // a new file over it can succeed.
    ASSERT_TRUE(QDir().mkpath(record + "/occupe"));
    QQuickItem* error = inSheet("projectSettingsSheet", "settingsSaveError");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isVisible());
    click(inSheet("projectSettingsSheet", "settingsNameField"));
    press(Qt::Key_End);
    type(QStringLiteral(" 2"));
    click(inSheet("projectSettingsSheet", "saveProjectSettings"));
    EXPECT_TRUE(opened("projectSettingsSheet")) << "a failed save is no save";
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->property("text").toString().startsWith("Reglages non enregistres : "))
        << error->property("text").toString().toStdString();
    screenshot("project-settings-not-saved");
    // With the folder gone the path is free again. The second save sends what is still in the
    // field, so "Site 2" also proves that the failure did not lose the edit.
    QDir(record).removeRecursively();
    click(inSheet("projectSettingsSheet", "saveProjectSettings"));
    waitClosed("projectSettingsSheet");
    EXPECT_EQ(pm().project(made.id)->name, QStringLiteral("Site 2"));
}

TEST_F(DialogsWindowTest, ProjectSettingsListTheReferenceFiles) {
    const Project made = *pm().createProject("Site", "");
    QTemporaryDir source;
    writeFile(source.filePath("notes.txt"), QByteArray(5000, 'x'));
    writeFile(source.filePath("Maquette.JPG"), "jpg");
    pm().importReferenceFiles(made.id, {QUrl::fromLocalFile(source.filePath("notes.txt")),
                                        QUrl::fromLocalFile(source.filePath("Maquette.JPG"))});
    ASSERT_NO_FATAL_FAILURE(open());
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");
    EXPECT_EQ(inSheet("projectSettingsSheet", "referenceFilesLabel")->property("text").toString(),
              QStringLiteral("Fichiers de reference (2)"));
    QQuickItem* photo = inSheet("projectSettingsSheet", "reference:Maquette.JPG");
    ASSERT_TRUE(photo);
    EXPECT_EQ(QmlTestWindow::findItem(photo, "referenceSize")->property("text").toString(),
              QStringLiteral("image"));
    screenshot("project-settings-files");
    // Reached by the keyboard, as a screen reader user would.
    QQuickItem* remove = QmlTestWindow::findItem(photo, "removeReference");
    ASSERT_TRUE(remove);
    // The focus is given as Tab would give it, then Space activates the button, without any mouse
    // event.
    remove->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    // inSheet() returns null once the row is gone, which is the sign that the list has followed
    // the removal.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !inSheet("projectSettingsSheet", "reference:Maquette.JPG"); }, 10000));
    EXPECT_EQ(pm().project(made.id)->referenceFiles.size(), 1);
}

// Qt's picker is made when first asked for; the files picked there reach the project.
TEST_F(DialogsWindowTest, TheFilesPickedForTheProjectSettingsAreImported) {
    // A screen reader from the start: Qt's own picker gives its buttons their roles only then.
    QAccessible::setActive(true);
    const Project made = *pm().createProject("Site", "");
    QTemporaryDir source;
    writeFile(source.filePath("notes.txt"), "x");
    ASSERT_NO_FATAL_FAILURE(open());
    view->setProperty("settingsProjectId", made.id);
    waitOpened("projectSettingsSheet");
    QQuickItem* picker = inSheet("projectSettingsSheet", "settingsFilesPicker");
    ASSERT_TRUE(picker);
    // The picker sits behind a loader: its "item" stays null until the button is clicked. The
    // starting folder is set on the loader beforehand, and the picker has to take it over.
    EXPECT_FALSE(picker->property("item").value<QObject*>()) << "no picker before it is asked for";
    picker->setProperty("currentFolder", QUrl::fromLocalFile(source.path()));

    click(inSheet("projectSettingsSheet", "addReferenceFiles"));
    // The picker may list the folder it starts in before the one it is given: the first row
    // counts once it is the given folder's file.
    const QUrl notes = QUrl::fromLocalFile(source.filePath("notes.txt"));
    // Looked up afresh at each poll, because the view may replace its rows while it changes
    // folder; the pointer used for the click is the one from the poll that succeeded.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = QmlTestWindow::findItem(root(), QStringLiteral("fileDialogDelegate0"));
            return row && row->isVisible() && row->height() > 0 &&
                   row->property("file").toUrl() == notes;
        },
        10000))
        << "the picker shows the folder's files";
    click(row);
    // The picker's own button that takes the files chosen.
    QQuickItem* choose =
        AccessibleTree::find(window.get(), QAccessible::Button, QStringLiteral("Choisir"));
    ASSERT_TRUE(choose);
    click(choose);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return inSheet("projectSettingsSheet", "reference:notes.txt") != nullptr; }, 10000));
    EXPECT_EQ(pm().project(made.id)->referenceFiles.size(), 1);
}

// A held key answers one request, not the one that follows it.
void pressHeld(QQuickWindow* window, Qt::Key key) {
    // The fifth argument after the event type, true, marks the event as an auto-repeat, which is
    // what a key held down produces. QTest::keyClick() has no way to say so, hence the direct
    // call.
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, QString(), true, 1);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, QString(), true, 1);
    QCoreApplication::processEvents();
}

TEST_F(DialogsWindowTest, ThePermissionSheetAnswersEachRequestOnce) {
    ASSERT_NO_FATAL_FAILURE(open());
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines.append(QStringLiteral("echo ligne %1").arg(i));
    const auto first = askFor(engine, command(lines.join('\n')));
    waitOpened("permissionSheet");
    EXPECT_EQ(inSheet("permissionSheet", "permissionTitle")->property("text").toString(),
              QStringLiteral("Autorisation — Commande"));
    QQuickItem* detail = inSheet("permissionSheet", "permissionDetail");
    EXPECT_EQ(detail->property("text").toString(), lines.join('\n'));
    // The height is capped while the text is complete: the long command scrolls inside the sheet
    // and does not push the buttons off the window.
    EXPECT_LE(inSheet("permissionSheet", "permissionDetailScroll")->height(), 240);
    QMetaObject::invokeMethod(detail, "selectAll");
    EXPECT_EQ(detail->property("selectedText").toString(), lines.join('\n'))
        << "all of it can be selected and copied";
    QMetaObject::invokeMethod(detail, "deselect");
    screenshot("permission-long-command");

    // Right after appearing, the sheet takes no approval from the keyboard. The clock is moved
    // past that span so that the Return below counts.
    ASSERT_TRUE(keyClock.pastGuard());
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->granted.has_value(); }, 10000));
    EXPECT_TRUE(*first->granted);
    waitClosed("permissionSheet");

    // The next request, a sub-agent's, comes while the key is still held.
    const std::shared_ptr<ChatViewModel> child = ChatViewModel::create();
    child->runAsSubAgentOf(engine);
    ToolCall mcp;
    mcp.tool = QStringLiteral("mcp");
    mcp.name = QStringLiteral("github.create_issue");
    const auto second = askFor(child, mcp);
    waitOpened("permissionSheet");
    EXPECT_EQ(inSheet("permissionSheet", "permissionExplanation")->property("text").toString(),
              QStringLiteral("L'agent demande l'autorisation pour :"));
    screenshot("permission-mcp");
    // Return would approve and Escape would refuse; as repeats of a key pressed for an earlier
    // request, both are ignored and the call stays pending.
    pressHeld(window.get(), Qt::Key_Return);
    pressHeld(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(second->granted.has_value()) << "a held key answered a new request";

    // A fresh press is accepted. The clock is not moved first: the guard is there for approval,
    // and a refusal does not have to wait for it.
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->granted.has_value(); }, 10000));
    EXPECT_FALSE(*second->granted);
    waitClosed("permissionSheet");
}

// The guard counts from when a key went down, by the key's own time, not from when it is
// handled: a Return typed before the sheet's first frame and handled late, past the guard (as
// under load), approves nothing; one typed once the guard is over does.
TEST_F(DialogsWindowTest, AKeyMadeBeforeTheFirstFrameApprovesNothingHoweverLateItIsHandled) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The keys' own clock, read off a key the window handles at once.
    struct Stamps : QObject {
        // The time of the latest key press, in milliseconds on the clock that stamps the events,
        // which is not the clock of the guard.
        ulong last = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                last = static_cast<QKeyEvent*>(event)->timestamp();
            return false;
        }
    } stamps;
    window->installEventFilter(&stamps);
    const auto asked = askFor(engine, command(QStringLiteral("ls")));
    waitOpened("permissionSheet");
    // 500 ms past the guard by the clock of the guard...
    ASSERT_TRUE(keyClock.pastGuard());
    keyClock.advance(500);
    // A key that answers nothing, pressed just to learn the current time of the events' clock.
    press(Qt::Key_Shift);
    ASSERT_NE(stamps.last, 0u);
    // ...a Return that went down 2 s before it is handled: before the sheet's first frame.
    const ulong late = stamps.last - 2000;
    // Sent through the platform interface because this call lets the time be chosen. Synchronous
    // delivery means that the key has been handled before the check below.
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            window.get(), late, type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked->granted.has_value()) << "a Return typed before the sheet approved it";

    // The same key with a current time is accepted, which shows that the refusal above came from
    // the time and not from a sheet that ignores Return.
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
    EXPECT_TRUE(*asked->granted);
    // stamps is local and ends with the test body, while the window lives on until TearDown().
    window->removeEventFilter(&stamps);
}

TEST_F(DialogsWindowTest, ThePermissionButtonsAnswerByClick) {
    ASSERT_NO_FATAL_FAILURE(open());
    ToolCall move;
    move.tool = QStringLiteral("move");
    move.path = QStringLiteral("a.txt");
    // A move has two paths. The sheet has to show the engine's own wording of them, so the
    // expected text is taken from the engine and not spelled out here.
    move.to = QStringLiteral("b.txt");
    const auto asked = askFor(engine, move);
    waitOpened("permissionSheet");
    EXPECT_EQ(inSheet("permissionSheet", "permissionExplanation")->property("text").toString(),
              modifies);
    EXPECT_EQ(inSheet("permissionSheet", "permissionDetail")->property("text").toString(),
              engine->permissionDetails());
    click(inSheet("permissionSheet", "refusePermission"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked->granted.has_value(); }, 10000));
    EXPECT_FALSE(*asked->granted);

    // The same call once more: the earlier refusal is not remembered, and the user is asked again.
    const auto again = askFor(engine, move);
    waitOpened("permissionSheet");
    click(inSheet("permissionSheet", "allowPermission"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->granted.has_value(); }, 10000));
    EXPECT_TRUE(*again->granted);
}

// Writes through a plain pointer after a suspension, so the list must outlive the coroutine; the
// test below waits for a non-empty list before it leaves. The id is taken by value for the same
// reason as in ask().
QCoro::Task<> fetchCheckpoints(QString projectId, QList<ProjectManager::Checkpoint>* into) {
    *into = co_await pm().checkpoints(projectId);
}

TEST_F(DialogsWindowTest, ConsentToAFolderMakesItsProjectWithAFirstRestorePoint) {
    QTemporaryDir parent;
    // A long path keeps its end, the folder's own name, in sight.
    const QString folder = parent.filePath(
        "un/chemin/assez/long/pour/ne/pas/tenir/sur/deux/lignes/dans/la/feuille/de/"
        "consentement/qui/ne/montre/que/la/fin/du/chemin/avec/le/nom/du/dossier/Mon site");
    // The folder has to be real: it becomes the workspace of the project, and the restore point is
    // taken of what it contains.
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/index.html", "<h1>Bonjour</h1>");
    ASSERT_NO_FATAL_FAILURE(open());
    // The entry point the picker would call, used directly so that the test is about the consent
    // alone.
    view->folderPicked(QUrl::fromLocalFile(folder));
    waitOpened("folderConsentSheet");
    QQuickItem* path = inSheet("folderConsentSheet", "folderPath");
    // The text itself is shortened at its start: it begins with "…" and still ends in "/Mon site",
    // so the user can tell which folder is being agreed to.
    EXPECT_LE(path->property("lineCount").toInt(), 2);
    EXPECT_TRUE(path->property("text").toString().endsWith(QStringLiteral("/Mon site")));
    EXPECT_TRUE(path->property("text").toString().startsWith(QStringLiteral("…")));
    screenshot("folder-consent");
    // Consent is an approval, so this sheet has the same keyboard guard as the permission sheet,
    // and Return counts only past it.
    ASSERT_TRUE(keyClock.pastGuard());
    press(Qt::Key_Return);
    waitClosed("folderConsentSheet");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasProject(); }, 30000));
    EXPECT_EQ(view->projectName(), QStringLiteral("Mon site"));
    // The chosen folder itself is the workspace; it is linked, not copied.
    EXPECT_EQ(pm().workspaceURL(view->selectedProjectId()), folder);
    QList<ProjectManager::Checkpoint> points;
    fetchCheckpoints(view->selectedProjectId(), &points);
    // The list is fetched once and arrives later through the event loop, hence the wait before its
    // entries are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !points.isEmpty(); }, 30000));
    EXPECT_EQ(points.last().label, QStringLiteral("ouverture du dossier"));
}

TEST_F(DialogsWindowTest, EscapeOnTheFolderConsentCreatesNothing) {
    QTemporaryDir folder;
    ASSERT_NO_FATAL_FAILURE(open());
    view->folderPicked(QUrl::fromLocalFile(folder.path()));
    waitOpened("folderConsentSheet");
    // As with permissions, Escape is sent without moving the clock: declining need not wait for
    // the guard.
    press(Qt::Key_Escape);
    waitClosed("folderConsentSheet");
    // The folder is forgotten along with the sheet, so no later confirmation could act on it.
    EXPECT_TRUE(view->pendingFolder().isEmpty());
    EXPECT_TRUE(pm().projects().isEmpty());
}

// The whole road from the chooser: "Dossier existant", the real folder picker, the consent.
TEST_F(DialogsWindowTest, TheExistingFolderKindLeadsThroughThePickerToTheConsent) {
    // A screen reader from the start: Qt's own picker gives its buttons their roles only then.
    QAccessible::setActive(true);
    QTemporaryDir parent;
    // The sole entry of its parent, so it is bound to be row 0 once the picker shows the right
    // folder.
    ASSERT_TRUE(QDir(parent.path()).mkdir(QStringLiteral("Mon dossier")));
    ASSERT_NO_FATAL_FAILURE(open());
    QObject* picker = window->findChild<QObject*>(QStringLiteral("folderPicker"));
    ASSERT_TRUE(picker);
    // Set before the picker is opened, so that it starts in the test's folder and not in the
    // user's own.
    picker->setProperty("currentFolder", QUrl::fromLocalFile(parent.path()));

    dialogs().kindChooser()->open();
    waitOpened("projectTypeSheet");
    click(inSheet("projectTypeSheet", "kindCard1"));
    // Confirms the second kind. The chooser closes, and its delayed notification is what opens the
    // picker.
    press(Qt::Key_Return);
    waitClosed("projectTypeSheet");
    // The picker may list the folder it starts in before the one it is given.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = QmlTestWindow::findItem(root(), QStringLiteral("folderDialogDelegate0"));
            return row && row->isVisible() && row->height() > 0 &&
                   row->property("fileName").toString() == QStringLiteral("Mon dossier");
        },
        10000))
        << "the picker shows the given folder's subfolders";
    click(row);
    QQuickItem* choose =
        AccessibleTree::find(window.get(), QAccessible::Button, QStringLiteral("Choisir"));
    ASSERT_TRUE(choose);
    click(choose);

    waitOpened("folderConsentSheet");
    ASSERT_TRUE(keyClock.pastGuard());
    press(Qt::Key_Return);
    waitClosed("folderConsentSheet");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasProject(); }, 30000));
    EXPECT_EQ(view->projectName(), QStringLiteral("Mon dossier"));
    // The path recorded is the folder picked in the dialog, not the parent it was listed in.
    EXPECT_EQ(pm().workspaceURL(view->selectedProjectId()),
              QDir(parent.path()).filePath(QStringLiteral("Mon dossier")));
}

} // namespace
