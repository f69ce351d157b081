#include "KeyGuardClock.h"
#include "QmlTestWindow.h"
#include "RootViewDoubles.h"
#include "TabWalk.h"
#include "app/window/ViewPlugins.h"
#include "app/window/WindowServices.h"
#include "backends/web/engine/WebEngineSetup.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "mail/desk/MailDesk.h"
#include "panel/CheckpointSheetController.h"
#include "panel/WorkspacePanelController.h"
#include "platform/OnDemandLibrary.h"
#include "settings/account/AuthGate.h"
#include "settings/window/AccountSettings.h"
#include "settings/window/SettingsWindow.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/AccessibleTree.h"
#include "support/PreviewAddress.h"
#include "support/TestFiles.h"
#include "ui/dialogs/PermissionPrompt.h"
#include "ui/dialogs/ProjectDialogs.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QAccessible>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QQmlAbstractUrlInterceptor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

// Web views need the engine set up before the application object exists.
static const bool webEngineReady = (WebEngineSetup::initialize(), true);

namespace {

// The application's window driven by its root view, shown: the root view has a recording
// engine and a hand-moved clock; the project store is the real one in the test's home.
class AppLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        for (const Project& project : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(project));
    }

    void TearDown() override {
        window.reset();
        view.reset();
    }

    static AppView::Services onlineServer() {
        AppView::Services services;
        services.checkStatus = []() -> QCoro::Task<bool> { co_return true; };
        services.mailDesk = WindowServices::mailDesk;
        return services;
    }

    void open(int width = 1280, int height = 840, AppView::Services services = onlineServer()) {
        std::unique_ptr<ChatEngine> engineOwned;
        if (liveEngine) {
            engineOwned = std::make_unique<ViewModelChatEngine>(liveEngine);
        } else {
            auto recording = std::make_unique<RecordingEngine>();
            engine = recording.get();
            engineOwned = std::move(recording);
        }
        auto clockOwned = std::make_unique<ManualClock>();
        clock = clockOwned.get();
        view = std::make_unique<AppView>(pm, std::move(engineOwned), std::move(services),
                                         std::move(clockOwned));
        // Under a display server the scene is drawn as in the application (web pages need its
        // graphics stack to show); offscreen it is drawn in software.
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            QQuickStyle::setStyle(QStringLiteral("Basic"));
        else
            QmlTestWindow::setUpRendering();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&qmlEngine);
        component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/tests/Main.qml"));
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("root"), QVariant::fromValue(view.get())}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // Told on the thread that draws, before anything queued by the frame runs.
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(),
            [this] { frameSwapped = true; }, Qt::DirectConnection);
        // What the first frame shows of the gate and of the window under it.
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] {
            QQuickItem* gate = item(QStringLiteral("signInGate"));
            if (firstFrame.seen || !gate) return;
            firstFrame.seen = true;
            firstFrame.gateOpacity = gate->opacity();
            firstFrame.mainColumnVisible = item(QStringLiteral("mainColumn"))->isVisible();
        });
        // Where the workspace column stands as the first frame is synced (the GUI thread
        // waits meanwhile).
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
            [this] {
                firstFrame.workspaceInset = item(QStringLiteral("projectPanes"))->width() -
                                            item(QStringLiteral("workspaceColumn"))->x();
            },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The window without the sign-in gate, as once signed in.
    void openSignedIn() {
        open();
        view->setProperty("porteVisible", false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("signInGate"); }, 10000));
    }

    QQuickItem* item(const QString& name) const {
        return QmlTestWindow::findItem(window->contentItem()->parentItem()
                                           ? window->contentItem()->parentItem()
                                           : window->contentItem(),
                                       name);
    }
    // A sheet, by its name, and whether it is open on screen.
    QObject* sheet(const QString& name) const { return window->findChild<QObject*>(name); }
    bool opened(const QString& name) const {
        QObject* found = sheet(name);
        return found && found->property("opened").toBool();
    }
    QQuickItem* inSheet(const QString& name, const QString& itemName) const {
        return QmlTestWindow::findItem(sheet(name)->property("contentItem").value<QQuickItem*>(),
                                       itemName);
    }
    bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->width() > 0 && found->height() > 0;
    }
    // The sliding columns have reached the places the layout gives them: the root view's
    // state, less a column folded away for want of room.
    void settle() {
        QQuickItem* sidebar = item("sidebar");
        QQuickItem* workspace = item("workspaceColumn");
        QQuickItem* panes = item("projectPanes");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const bool sidebarShown = item("appLayout")->property("sidebarShown").toBool();
                const bool workspaceShown =
                    item("contentSplit")->property("workspaceShown").toBool();
                return sidebar->x() == (sidebarShown ? 0 : -249) &&
                       workspace->x() == (workspaceShown ? panes->width() - 251 : panes->width());
            },
            10000));
        QCoreApplication::processEvents();
    }

    // Every text drawn in the window is laid out as plain text.
    void expectOnlyPlainText() {
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                const char* type = child->metaObject()->className();
                if (QByteArray(type).startsWith("QQuickText") &&
                    child->property("textFormat").isValid()) {
                    EXPECT_EQ(child->property("textFormat").toInt(), 0)
                        << type << " showing \"" << child->property("text").toString().toStdString()
                        << "\" is not plain text";
                }
                walk(child);
            }
        };
        walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
    }

    // With KORVU_SCREENSHOT_DIR set, the window is saved there under that name.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
    }

    Project addProject(const QString& name) { return *pm.createProject(name, ""); }

    // Typed key by key into the window, accented letters included.
    void typeText(const QString& text) {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, window.get(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, window.get(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
    }

    ProjectManager& pm = ProjectManager::shared();
    QQmlEngine qmlEngine;
    std::unique_ptr<AppView> view;
    std::unique_ptr<QQuickWindow> window;
    RecordingEngine* engine = nullptr;
    // Set before open(): the window runs this real engine instead of the recording one.
    std::shared_ptr<ChatViewModel> liveEngine;
    ManualClock* clock = nullptr;
    // The guard of the sheets that approve reads this clock: a test moves past it by hand.
    KeyGuardClock keyClock;
    struct {
        bool seen = false;
        qreal gateOpacity = 0;
        bool mainColumnVisible = false;
        qreal workspaceInset = -1;
    } firstFrame;
    std::atomic<bool> frameSwapped = false;
};

TEST_F(AppLayoutTest, WithoutATokenTheSignInGateCoversTheWindow) {
    open();
    EXPECT_TRUE(view->property("porteVisible").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.seen; }, 10000));
    EXPECT_EQ(firstFrame.gateOpacity, 1) << "the gate covers the first frame whole";
    EXPECT_FALSE(firstFrame.mainColumnVisible) << "nothing is drawn under the gate at start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
    EXPECT_TRUE(shown("signInGate"));
    NotificationCenter::shared().post(NotificationName::sessionExpiree);
    view->setProperty("porteVisible", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("signInGate"); }, 10000));
}

// At the first start the gate has the keyboard focus, not the composer it hides, and Tab
// stops only on the gate's own controls.
TEST_F(AppLayoutTest, TheGateHoldsTheFocusAtTheFirstStart) {
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("composerField") != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("sansCompte") != nullptr; }, 10000));
    QQuickItem* gate = item("signInGate");
    auto inGate = [&](QQuickItem* focus) {
        return focus && (focus == gate || gate->isAncestorOf(focus));
    };
    EXPECT_TRUE(inGate(window->activeFocusItem())) << TabWalk::describe(window->activeFocusItem());
    // The composer asks for the focus, as when a conversation opens behind the gate.
    item("composerField")->forceActiveFocus();
    EXPECT_TRUE(inGate(window->activeFocusItem())) << TabWalk::describe(window->activeFocusItem());
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        TabWalk::walk(window.get(), 20, key, [&](QQuickItem* stop) {
            EXPECT_TRUE(inGate(stop)) << TabWalk::describe(stop);
            EXPECT_EQ(TabWalk::whyUnseen(stop), "") << TabWalk::describe(stop);
        });
    }
}

// A window that opens on a project shows its workspace column in place in the first frame,
// and moves it only for the changes that come after.
TEST_F(AppLayoutTest, TheWorkspaceColumnStandsInPlaceInTheFirstFrame) {
    addProject("Site");
    QSettings().setValue("accountEmail", "ada@example.org");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.seen; }, 10000));
    ASSERT_TRUE(firstFrame.mainColumnVisible);
    EXPECT_EQ(firstFrame.workspaceInset, 251) << "the column slid in after the first frame";

    view->setProperty("porteVisible", false);
    // The shortcut is handled before the loop runs again: QTest's click lets the loop run, and
    // on a loaded machine one pass can outlast the whole 180 ms slide.
    const Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window.get(), QEvent::KeyPress, Qt::Key_E, modifiers);
    EXPECT_TRUE(shown("workspaceColumn")) << "closed at once instead of moving out";
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window.get(), QEvent::KeyRelease, Qt::Key_E, modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("workspaceColumn"); }, 10000));
}

// The settings name an account whose session the keychain no longer holds (this program runs
// without one): the first frame is the main window as the settings say, the account is
// refreshed only once that frame is on screen, and the gate comes up then.
TEST_F(AppLayoutTest, ASessionTheKeychainLostBringsTheGateAfterTheFirstFrame) {
    QSettings().setValue("accountEmail", "ada@example.org");
    int refreshes = 0;
    bool refreshedBeforeAFrame = false;
    AppView::Services services = onlineServer();
    services.refreshAccount = [&] {
        ++refreshes;
        refreshedBeforeAFrame = refreshedBeforeAFrame || !frameSwapped;
    };
    open(1280, 840, services);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.seen && refreshes > 0; }, 10000));
    EXPECT_EQ(firstFrame.gateOpacity, 0) << "the gate covers the first frame";
    EXPECT_TRUE(firstFrame.mainColumnVisible);
    EXPECT_FALSE(refreshedBeforeAFrame) << "the account was refreshed before the first frame";
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(view->property("porteVisible").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
}

// A person without an account goes on with the local models: the gate's own button, from the
// keyboard, opens the window; an expired session brings a fresh gate back.
TEST_F(AppLayoutTest, TheGateLetsAPersonGoOnWithoutAnAccount) {
    open(1366, 768);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
    QQuickItem* without = item("sansCompte");
    ASSERT_TRUE(without);
    screenshot("gate-in-window");
    for (int i = 0; i < 30 && window->activeFocusItem() != without; ++i)
        QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), without);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(view->property("porteVisible").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("signInGate"); }, 10000));
    EXPECT_TRUE(shown("topBar"));
    screenshot("gate-gone-without-account");

    NotificationCenter::shared().post(NotificationName::sessionExpiree);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
    QQuickItem* gate = item("authGateView");
    ASSERT_TRUE(gate);
    QObject* state = gate->property("gate").value<QObject*>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->property("cguAcceptee").toBool());
    EXPECT_TRUE(state->property("email").toString().isEmpty());
}

TEST_F(AppLayoutTest, WithoutAProjectOnlyTheChatColumnShows) {
    openSignedIn();
    settle();
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 840);
    EXPECT_TRUE(shown("sidebar"));
    EXPECT_EQ(item("sidebar")->width(), 248);
    EXPECT_TRUE(shown("topBar"));
    EXPECT_EQ(item("topBar")->height(), 44);
    EXPECT_TRUE(shown("brandLabel"));
    EXPECT_FALSE(shown("projectChip"));
    EXPECT_TRUE(shown("chatColumn"));
    EXPECT_FALSE(shown("middlePane"));
    EXPECT_FALSE(shown("workspaceColumn"));
    expectOnlyPlainText();
    screenshot("no-project");

    view->setViewMode(AppView::ViewMode::code);
    EXPECT_FALSE(shown("chatColumn")) << "code without a project: the content area is empty";
    EXPECT_FALSE(shown("middlePane"));
}

// A software renderer compiles a pipeline for each material in each state it draws in, at the
// end of the first frame. What the signed-in window draws is all under a clip, so each material
// is drawn in one scissor state, and no icon is drawn translucent, as a translucent image takes
// a texture material of its own.
TEST_F(AppLayoutTest, TheSignedInWindowDrawsEverythingUnderAClipAndItsIconsOpaque) {
    const Project project = addProject("Projet");
    openSignedIn();
    ASSERT_EQ(view->selectedProjectId(), project.id);
    settle();
    int drawn = 0;
    int icons = 0;
    const std::function<void(QQuickItem*, bool, qreal)> walk = [&](QQuickItem* under, bool clipped,
                                                                   qreal opacity) {
        for (QQuickItem* child : under->childItems()) {
            const qreal shown = opacity * child->opacity();
            if (!child->isVisible() || shown == 0) continue;
            const QByteArray type = child->metaObject()->className();
            if (child->flags() & QQuickItem::ItemHasContents && child->width() > 0 &&
                child->height() > 0) {
                ++drawn;
                EXPECT_TRUE(clipped)
                    << type.constData() << " \"" << child->objectName().toStdString()
                    << "\" is drawn outside every clip";
                if (type == "SymbolIcon") {
                    ++icons;
                    EXPECT_EQ(shown, 1.0)
                        << "the icon \"" << child->property("name").toString().toStdString()
                        << "\" is drawn translucent";
                }
            }
            walk(child, clipped || child->clip(), shown);
        }
    };
    walk(window->contentItem(), false, 1.0);
    EXPECT_GT(drawn, 50);
    EXPECT_GT(icons, 10);
}

// A text names the family it is set in: an empty family is the first font of the script that
// the machine happens to have, not the window's.
TEST_F(AppLayoutTest, EveryTextNamesTheFamilyItIsSetIn) {
    addProject("Projet");
    openSignedIn();
    settle();
    const auto expectNamedFamilies = [&] {
        int texts = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible()) continue;
                const QVariant font = child->property("font");
                if ((child->inherits("QQuickText") || child->inherits("QQuickTextInput") ||
                     child->inherits("QQuickTextEdit")) &&
                    font.canConvert<QFont>()) {
                    ++texts;
                    EXPECT_FALSE(font.value<QFont>().family().isEmpty())
                        << "\"" << child->property("text").toString().toStdString()
                        << "\" names no font family";
                }
                walk(child);
            }
        };
        walk(window->contentItem());
        EXPECT_GT(texts, 20);
    };
    expectNamedFamilies();
    QQuickItem* hint = item("keyHint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->property("font").value<QFont>().family().toStdString(), "monospace");

    // Without a project the hint is a sentence, set in the window's family again.
    view->setSelectedProjectId({});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hint->property("text").toString() == "Selectionne un projet"; }, 10000));
    EXPECT_EQ(hint->property("font").value<QFont>().family().toStdString(),
              QGuiApplication::font().family().toStdString());
    expectNamedFamilies();
}

struct ModeCase {
    std::string name;
    AppView::ViewMode mode;
    bool chat;
    bool middle;
    bool divider;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class AppLayoutMode : public AppLayoutTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(AppLayoutMode, ShowsTheModesColumns) {
    const QString id = addProject("Site").id;
    ASSERT_TRUE(pm.writeFile(id, "notes.md", "# Notes"));
    ASSERT_TRUE(pm.writeFile(id, "src/app.js", "console.log(1)"));
    openSignedIn();
    ASSERT_EQ(view->selectedProjectId(), id);
    view->setViewMode(GetParam().mode);
    settle();
    EXPECT_TRUE(shown("projectChip"));
    EXPECT_EQ(shown("chatColumn"), GetParam().chat);
    EXPECT_EQ(shown("middlePane"), GetParam().middle);
    EXPECT_EQ(shown("middleDivider"), GetParam().divider);
    EXPECT_TRUE(shown("workspaceColumn"));
    EXPECT_EQ(item("workspaceColumn")->width(), 251) << "a divider and the 250-wide panel";
    if (GetParam().chat) EXPECT_GE(item("chatColumn")->width(), 380);
    if (GetParam().middle) EXPECT_GE(item("middlePane")->width(), 340);
    // The columns meet edge to edge across the window.
    const qreal used = (GetParam().chat ? item("chatColumn")->width() : 0) +
                       (GetParam().divider ? 1 : 0) +
                       (GetParam().middle ? item("middlePane")->width() : 0) + 251;
    EXPECT_EQ(used, item("projectPanes")->width());
    expectOnlyPlainText();
    screenshot(QString::fromStdString("project-" + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AppLayoutMode,
    testing::Values(ModeCase{"chat", AppView::ViewMode::chat, true, false, false},
                    ModeCase{"split", AppView::ViewMode::split, true, true, true},
                    ModeCase{"code", AppView::ViewMode::code, false, true, false}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST_F(AppLayoutTest, CtrlBTogglesTheSidebarAndCtrlShiftETheWorkspaceColumn) {
    addProject("Site");
    openSignedIn();
    settle();
    ASSERT_TRUE(shown("sidebar"));
    ASSERT_TRUE(shown("workspaceColumn"));

    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("sidebar"); }, 10000));
    EXPECT_EQ(item("mainColumn")->x(), 0) << "the main column takes the room";
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("workspaceColumn"); }, 10000));
    settle();
    EXPECT_EQ(item("chatColumn")->width(), item("projectPanes")->width());
    screenshot("project-panels-hidden");

    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown("sidebar") && shown("workspaceColumn"); }, 10000));
}

TEST_F(AppLayoutTest, AtItsMinimumSizeTheSidebarAndTheChatColumnFitSideBySide) {
    addProject("Site");
    openSignedIn();
    window->resize(940, 600 + window->property("menuBar").value<QQuickItem*>()->height());
    view->setProperty("showWorkspace", false);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 940; }, 10000));
    EXPECT_EQ(item("sidebar")->width(), 248);
    EXPECT_GE(item("chatColumn")->width(), 380);
    EXPECT_LE(item("chatColumn")->mapToScene({item("chatColumn")->width(), 0}).x(), 940);
}

// Split view at the window's minimum size: the panes keep their minimum widths, and the
// columns that do not fit beside them fold away until the window is wide enough.
TEST_F(AppLayoutTest, AtItsMinimumSizeTheSplitViewKeepsItsPanesMinimumWidths) {
    addProject("Site");
    openSignedIn();
    const int menuHeight = int(window->property("menuBar").value<QQuickItem*>()->height());
    // The layout has taken the window's new width, and its columns have slid into place.
    const auto resizeTo = [&](int width) {
        window->resize(width, 600 + menuHeight);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->width() == width && item("appLayout")->width() == width; },
            10000));
        settle();
    };
    view->setViewMode(AppView::ViewMode::split);
    ASSERT_TRUE(view->property("showWorkspace").toBool());
    ASSERT_TRUE(view->property("sidebarVisible").toBool());
    resizeTo(940);
    EXPECT_GE(item("chatColumn")->width(), 380);
    EXPECT_GE(item("middlePane")->width(), 340);
    EXPECT_LE(item("middlePane")->mapToScene({item("middlePane")->width(), 0}).x(), 940);
    EXPECT_FALSE(shown("workspaceColumn"));
    EXPECT_FALSE(shown("sidebar"));
    screenshot("split-minimum-size");

    // Room for the sidebar beside the two panes, not yet for the workspace column.
    resizeTo(1000);
    EXPECT_TRUE(shown("sidebar"));
    EXPECT_FALSE(shown("workspaceColumn"));
    EXPECT_GE(item("middlePane")->width(), 340);

    // Room for all: 249 + 380 + 1 + 340 + 251.
    resizeTo(1221);
    EXPECT_TRUE(shown("sidebar"));
    EXPECT_TRUE(shown("workspaceColumn"));
    EXPECT_GE(item("chatColumn")->width(), 380);
    EXPECT_GE(item("middlePane")->width(), 340);
    screenshot("split-all-columns");
}

// Ctrl+O opens the folder picker in the window; the folder picked there waits for consent.
TEST_F(AppLayoutTest, CtrlOOpensTheFolderPickerAndThePickedFolderAwaitsConsent) {
    // A screen reader from the start: Qt's own picker gives its buttons their roles only then.
    QAccessible::setActive(true);
    QTemporaryDir parent;
    ASSERT_TRUE(QDir(parent.path()).mkdir(QStringLiteral("Mon dossier")));
    openSignedIn();
    QObject* picker = window->findChild<QObject*>(QStringLiteral("folderPicker"));
    ASSERT_TRUE(picker);
    picker->setProperty("currentFolder", QUrl::fromLocalFile(parent.path()));

    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    // The picker may list the folder it starts in before the one it is given.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = item(QStringLiteral("folderDialogDelegate0"));
            return row && shown(QStringLiteral("folderDialogListView")) && row->height() > 0 &&
                   row->property("fileName").toString() == QStringLiteral("Mon dossier");
        },
        10000))
        << "the picker shows the given folder's subfolders";
    screenshot("folder-picker");

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(row));
    // The picker's own button that accepts the folder.
    QQuickItem* choose =
        AccessibleTree::find(window.get(), QAccessible::Button, QStringLiteral("Choisir"));
    ASSERT_TRUE(choose);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(choose));

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return opened(QStringLiteral("folderConsentSheet")); }, 10000));
    EXPECT_EQ(view->pendingFolder(), QDir(parent.path()).filePath(QStringLiteral("Mon dossier")));
    EXPECT_FALSE(view->property("showFolderOpen").toBool());
    screenshot("folder-consent");
}

// A path typed in the folder picker (Ctrl+L, then Return): "~" is the home, and a folder,
// with spaces and accents too, is the one "Choisir" proposes; a file's path, or one that names
// nothing, is refused with a French line in the picker, the field kept as typed and "Choisir"
// disabled: no other folder is proposed in its place.
TEST_F(AppLayoutTest, APathTypedInTheFolderPickerIsAFolderOrIsRefused) {
    // A screen reader from the start: Qt's own picker gives its buttons their roles only then.
    QAccessible::setActive(true);
    const QString site = QDir::home().filePath(QStringLiteral("mon-site"));
    const QString accents = QDir::home().filePath(QStringLiteral("Été 2026/Mes idées"));
    for (const QString& folder : {site, accents})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir(site).mkdir(QStringLiteral("images")));
    ASSERT_TRUE(QFile(site + "/index.html").open(QIODevice::WriteOnly));
    openSignedIn();
    QObject* picker = window->findChild<QObject*>(QStringLiteral("folderPicker"));
    ASSERT_TRUE(picker);
    picker->setProperty("currentFolder", QUrl::fromLocalFile(site));
    const QString fileRefused = QStringLiteral("Ce chemin mène à un fichier, pas à un dossier.");
    const QString missingRefused = QStringLiteral("Aucun dossier n'existe à ce chemin.");
    const struct {
        const char* name;
        QString typed;
        QString folder; // proposed for consent; none when refused
        QString refusal;
        // Refused once chosen, by the window's line: the folder holds the data folder.
        bool holdsData = false;
    } cases[] = {
        {"a file", site + "/index.html", {}, fileRefused},
        {"a file under ~", QStringLiteral("~/mon-site/index.html"), {}, fileRefused},
        {"a missing path", site + "/absent", {}, missingRefused},
        {"a missing path under ~", QStringLiteral("~/absent/"), {}, missingRefused},
        {"a folder under ~", QStringLiteral("~/mon-site/images"), site + "/images", {}},
        {"~ alone", QStringLiteral("~"), {}, {}, true},
        {"spaces and accents", accents, accents, {}},
    };
    int picture = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setProperty("showFolderOpen", true);
        QQuickItem* rows = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                rows = item(QStringLiteral("folderDialogListView"));
                return rows && rows->isVisible() && rows->height() > 0;
            },
            10000));
        QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
        QQuickItem* field = item(QStringLiteral("typedPath"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field && field->hasActiveFocus(); }, 10000));
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        typeText(c.typed);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QQuickItem* choose =
            AccessibleTree::find(window.get(), QAccessible::Button, QStringLiteral("Choisir"));
        ASSERT_TRUE(choose);
        QQuickItem* refusal = item(QStringLiteral("folderPathRefusal"));
        ASSERT_TRUE(refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return refusal->isVisible(); }, 10000));
            EXPECT_EQ(refusal->property("text").toString(), c.refusal);
            EXPECT_TRUE(field->isVisible()) << "the field hid";
            EXPECT_EQ(field->property("text").toString(), c.typed) << "the field was changed";
            EXPECT_FALSE(choose->isEnabled()) << "\"Choisir\" would propose another folder";
            screenshot(QStringLiteral("folder-picker-typed-%1").arg(++picture));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(choose));
            QCoreApplication::processEvents();
            EXPECT_TRUE(rows->isVisible()) << "the picker closed";
            EXPECT_TRUE(view->pendingFolder().isEmpty()) << view->pendingFolder().toStdString();
            view->setProperty("showFolderOpen", false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rows->isVisible(); }, 10000));
            continue;
        }
        EXPECT_FALSE(refusal->isVisible());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return choose->isEnabled() && !field->isVisible(); }, 10000));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(choose));
        if (c.holdsData) {
            // Refused once chosen, with the window's failure line (read on the bus in its own
            // test): the consent is never asked.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rows->isVisible(); }, 10000));
            QCoreApplication::processEvents();
            EXPECT_FALSE(opened(QStringLiteral("folderConsentSheet")));
            EXPECT_TRUE(view->pendingFolder().isEmpty()) << view->pendingFolder().toStdString();
            continue;
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return opened(QStringLiteral("folderConsentSheet")); }, 10000));
        EXPECT_EQ(view->pendingFolder(), c.folder);
        view->cancelFolder();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !opened(QStringLiteral("folderConsentSheet")); }, 10000));
    }
}

// Keyboard focus never rests in an item that does not show: the mail area opened by a click
// on "Courriel" leaves no focus in the hidden chat composer, and text typed there with Return
// makes no chat request.
TEST_F(AppLayoutTest, KeysTypedAfterTheMailAreaOpensNeverReachTheHiddenComposer) {
    addProject("Site");
    openSignedIn();
    settle();
    QQuickItem* field = item("composerField");
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item(QStringLiteral("mailAction"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("courrielZone"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->activeFocusItem() && window->activeFocusItem()->isVisible(); }, 10000))
        << "the focus stays in the hidden "
        << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString()
                                      : std::string("nothing"));
    engine->calls.clear();
    typeText(QStringLiteral("bonjour"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    for (const QString& call : engine->calls)
        EXPECT_FALSE(call.startsWith(QStringLiteral("send"))) << call.toStdString();
    EXPECT_TRUE(field->property("text").toString().isEmpty()) << "the keys went to the composer";
    screenshot("mail-area-focus");
}

// The project of a folder opened with consent is selected, unfolded and in sight, though the
// sidebar was on its Chat tab, which lists no project.
TEST_F(AppLayoutTest, AFolderOpenedWithConsentShowsItsProjectInTheSidebar) {
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("Mon dossier"));
    ASSERT_TRUE(QDir().mkpath(folder));
    openSignedIn();
    view->sidebar()->setOnglet(QStringLiteral("chat"));
    settle();
    view->folderPicked(QUrl::fromLocalFile(folder));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return opened(QStringLiteral("folderConsentSheet")); }, 10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(inSheet("folderConsentSheet", "acceptFolder")));
    QString id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            id = view->property("selectedProjectId").toString();
            return !id.isEmpty();
        },
        30000))
        << "the folder's project is not selected";
    EXPECT_EQ(pm.projects().constLast().name, QStringLiteral("Mon dossier"));
    EXPECT_TRUE(view->property("expandedProjects").toStringList().contains(id));
    EXPECT_EQ(view->sidebar()->onglet(), QStringLiteral("agent"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("projectRow_" + id); }, 10000))
        << "the new project is not in sight in the sidebar";
    screenshot("folder-opened");
}

// The window's model-server state follows the server: offline at start, a launch of the
// stand-in `ollama` on PATH, online with its models once it answers, offline when it stops.
TEST_F(AppLayoutTest, TheWindowFollowsTheModelServerGoingUpAndDown) {
    StandinServer server;
    ModelStandin models(server);
    models.addModel(QStringLiteral("gemma4:12b"), {"completion"});
    ASSERT_TRUE(server.listen());
    const quint16 port = server.baseUrl().port();
    server.close();
    qputenv("OLLAMA_HOST", QByteArray("127.0.0.1:") + QByteArray::number(port));
    QTemporaryDir bin;
    const QString launched = bin.filePath(QStringLiteral("launched"));
    writeFile(
        bin.filePath(QStringLiteral("ollama")),
        QStringLiteral("#!/bin/sh\n[ \"$1\" = serve ] && touch '%1'\n").arg(launched).toUtf8());
    QFile(bin.filePath(QStringLiteral("ollama")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));

    open(1280, 840, WindowServices::services());
    view->setProperty("porteVisible", false);
    QObject* root = window->property("root").value<QObject*>();
    ASSERT_EQ(root, view.get());
    // The start finds the server offline and launches it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("ollamaLaunching").toBool(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(launched); }, 10000));
    EXPECT_FALSE(root->property("ollamaOnline").toBool());
    // The top bar's badge shows each state.
    const auto badge = [&] { return item("ollamaBadge")->property("label").toString(); };
    EXPECT_EQ(badge(), "Lancement…");

    // The server comes up: the relaunch's next check finds it, its refresh publishes it.
    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return root->property("ollamaOnline").toBool() &&
                   !root->property("ollamaLaunching").toBool();
        },
        30000));
    EXPECT_EQ(root->property("availableModels").toStringList(),
              QStringList{QStringLiteral("gemma4:12b")});
    EXPECT_EQ(badge(), "Local");

    // It goes down: the next tick of the periodic work sees it.
    server.close();
    clock->advance(AppView::periodicInterval);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !root->property("ollamaOnline").toBool(); }, 10000));
    EXPECT_FALSE(root->property("ollamaLaunching").toBool());
    EXPECT_EQ(badge(), "Relancer");
}

// The settings window as the window presents it, its sheet built before the root view reads
// the settings: each opening snaps the models on what is stored now, and a model list that
// arrives while the window is open is snapped too.
TEST_F(AppLayoutTest, TheSettingsSnapTheStoredModelsAtEachOpeningAndOnANewList) {
    openSignedIn();
    const auto stored = [](const char* key) {
        return QSettings().value(key).toString().toStdString();
    };
    const auto present = [&](bool on) {
        view->setProperty("showAppSettings", on);
        return QTest::qWaitFor([&] { return opened("appSettingsSheet") == on; }, 10000);
    };
    view->setProperty("availableModels", QStringList{"gemma4:12b", "glm-5.3-flash:cloud"});
    QSettings().setValue("defaultModel", "glm-5.3:cloud");
    ASSERT_TRUE(present(true));
    EXPECT_EQ(stored("defaultModel"), "glm-5.3-flash:cloud") << "a cloud model no longer offered";
    ASSERT_TRUE(present(false));

    // Meanwhile a new project made the local model the default: the next opening keeps it.
    QSettings().setValue("defaultModel", "gemma4:12b");
    QSettings().setValue("escalationModel", "glm-5.3-flash:cloud");
    ASSERT_TRUE(present(true));
    EXPECT_EQ(stored("defaultModel"), "gemma4:12b");
    EXPECT_EQ(view->settings()->models()->defaultModel().toStdString(), "gemma4:12b");
    EXPECT_EQ(stored("escalationModel"), "glm-5.3-flash:cloud");

    view->setProperty("availableModels", QStringList{"gemma4:12b", "glm-5.3:cloud"});
    EXPECT_EQ(stored("escalationModel"), "glm-5.3:cloud");
    EXPECT_EQ(stored("defaultModel"), "gemma4:12b");
    ASSERT_TRUE(present(false));
    QSettings().remove("defaultModel");
    QSettings().remove("escalationModel");
}

// The sign-in sheet opened from the settings' account tab closes with the mouse on its close
// button, and the settings stay open under it.
TEST_F(AppLayoutTest, TheSettingsSignInSheetClosesOnItsCloseButton) {
    openSignedIn();
    view->setProperty("showAppSettings", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("appSettingsSheet"); }, 10000));
    AccountSettings* account = view->settings()->account();
    account->seConnecter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("settingsSignIn"); }, 10000));
    QQuickItem* close = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            close = inSheet("settingsSignIn", "fermerConnexion");
            return close && close->isVisible() && close->width() > 0;
        },
        10000));
    screenshot("settings-sign-in-sheet");
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(close));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened("settingsSignIn"); }, 10000));
    EXPECT_FALSE(account->showConnexion());
    EXPECT_TRUE(opened("appSettingsSheet"));
    view->setProperty("showAppSettings", false);
}

// Escape on the sign-in sheet while the sign-in waits for the server ends the request: the
// answer let go after it is never sent, and the account page says "Non connecté".
TEST_F(AppLayoutTest, EscapeOnTheSettingsSignInSheetEndsTheSignInUnderWay) {
    StandinServer accounts;
    TestCertificate::trustInProcess();
    ASSERT_TRUE(accounts.listenTls(TestCertificate::shared()));
    QSettings().setValue("korvuServerURL",
                         QStringLiteral("https://localhost:%1").arg(accounts.port()));
    bool released = false;
    StandinResponse held;
    held.headers = {{"Content-Type", "application/json"}};
    held.pieces = {{R"({"token":"jeton-tardif","user":{"email":"ada@example.org"}})", 0,
                    [&released] { return released; }}};
    accounts.route("POST", "/api/auth/login", held);
    int answered = 0;
    QObject::connect(&accounts, &StandinServer::replyFinished, [&] { ++answered; });
    openSignedIn();
    view->setProperty("showAppSettings", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("appSettingsSheet"); }, 10000));
    AccountSettings* account = view->settings()->account();
    account->seConnecter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("settingsSignIn"); }, 10000));
    auto* gate = sheet("settingsSignIn")->findChild<AuthGate*>();
    ASSERT_TRUE(gate);
    gate->setCreer(false);
    gate->setEmail("ada@example.org");
    gate->setMotDePasse("motdepasse-1");
    gate->setCguAcceptee(true);
    gate->connecter();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !accounts.requests("/api/auth/login").isEmpty(); }, 10000));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened("settingsSignIn"); }, 10000));
    released = true;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return accounts.openConnections() == 0 || answered > 0; }, 30000));
    EXPECT_EQ(answered, 0) << "the request went on";
    EXPECT_FALSE(account->signedIn());
    EXPECT_FALSE(QSettings().contains("accountEmail"));
    view->setProperty("showAppSettings", false);
}

TEST_F(AppLayoutTest, TheMailAreaReplacesTheProjectPanes) {
    addProject("Site");
    openSignedIn();
    // The mail desk's library and what it links come with the area, not with the window.
    for (const char* library : {MailDesk::libraryFile, "libgmime-3.0.so.0"})
        EXPECT_FALSE(OnDemandLibrary::isLoaded(library)) << library;
    EXPECT_EQ(view->courriel(), nullptr);
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    EXPECT_TRUE(shown("courrielZone"));
    EXPECT_TRUE(OnDemandLibrary::isLoaded(MailDesk::libraryFile));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("retourChat"); }, 10000));
    EXPECT_FALSE(shown("projectPanes"));
    EXPECT_TRUE(shown("sidebar"));
    EXPECT_TRUE(shown("topBar"));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("retourChat")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("projectPanes"); }, 10000));
}

TEST_F(AppLayoutTest, ASheetOpensOverTheWindowAndItsCancelButtonClosesIt) {
    addProject("Site");
    openSignedIn();
    settle();
    NotificationCenter::shared().post(NotificationName::newProject);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("newProjectSheet"); }, 10000));
    screenshot("sheet-new-project");
    QQuickItem* close = inSheet("newProjectSheet", "cancelNewProject");
    ASSERT_TRUE(close);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(close));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !view->property("showNewProjectSheet").toBool(); }, 10000));
}

TEST_F(AppLayoutTest, TheCloneErrorSheetShowsTheMessageAsPlainText) {
    openSignedIn();
    view->setProperty("cloneError",
                      QStringLiteral("Echec du clonage :\n<b>fatal</b>: introuvable"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("cloneErrorSheet"); }, 10000));
    expectOnlyPlainText();
    screenshot("sheet-clone-error");
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(inSheet("cloneErrorSheet", "cloneErrorOK")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->property("cloneError").toString().isEmpty(); }, 10000));
}

TEST_F(AppLayoutTest, TheOverviewListsTheNewestFilesAndOpensOneInTheEditor) {
    const QString id = addProject("Site").id;
    for (const QString& file : {"notes.md", "src/app.js", "style.css", "data/scores.json"})
        ASSERT_TRUE(pm.writeFile(id, file, "x"));
    openSignedIn();
    view->setViewMode(AppView::ViewMode::split);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("recentFiles"); }, 10000));
    EXPECT_TRUE(shown("overviewPlaceholder"));
    EXPECT_FALSE(shown("livePreview"));
    expectOnlyPlainText();
    screenshot("overview-recent-files");

    // The list is read beside the window and may come after a frame: its rows all stand at the
    // column's top until the next frame places them, and a click then lands on the topmost.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QSet<int> tops;
            for (const char* file : {"notes.md", "src/app.js", "style.css", "data/scores.json"})
                if (QQuickItem* row = item(QStringLiteral("recent:") + QLatin1String(file)))
                    tops.insert(qRound(row->mapToScene(QPointF(0, 0)).y()));
            return tops.size() == 4;
        },
        10000));
    QQuickItem* row = item("recent:style.css");
    ASSERT_TRUE(row);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("fileEditor"); }, 10000));
    EXPECT_EQ(view->property("openFilePath").toString(), "style.css");
}

TEST_F(AppLayoutTest, TheWorkspacePanelOpensAFileInTheEditorAndItsSheetsOverTheWindow) {
    const QString id = addProject("Site").id;
    for (const QString& file : {"notes.md", "src/app.js", "start.sh"})
        ASSERT_TRUE(pm.writeFile(id, file, "Bonjour"));
    openSignedIn();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("row:notes.md"); }, 10000));
    EXPECT_TRUE(shown("launchButton"));
    screenshot("workspace-panel");

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("row:notes.md")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("fileEditor"); }, 10000));
    EXPECT_EQ(view->property("openFilePath").toString(), "notes.md");
    settle();
    EXPECT_FALSE(shown("workspacePanel"));
    EXPECT_EQ(item("editorText")->property("text").toString(), "Bonjour");
    screenshot("workspace-editor");

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("closeEditor")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("row:notes.md"); }, 10000));
    settle();
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("checkpointsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("checkpointSheet"); }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->workspacePanel()->checkpoints()->loaded(); }, 10000));
    screenshot("workspace-checkpoints");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened("checkpointSheet"); }, 10000));

    view->workspacePanel()->rename("notes.md");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("nameEntrySheet"); }, 10000));
    screenshot("workspace-rename");
}

TEST_F(AppLayoutTest, TheOverviewShowsThePageLiveWithItsZoom) {
    const QString id = addProject("Site").id;
    ASSERT_TRUE(pm.writeFile(id, "index.html",
                             "<body style='background:#f5e6c8;color:#121316;font:32px sans-serif'>"
                             "<h1>Bonjour</h1><p>La page du projet.</p></body>"));
    openSignedIn();
    view->setViewMode(AppView::ViewMode::code);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("livePreview"); }, 30000));
    EXPECT_EQ(item("pagePath")->property("text").toString(), "index.html");
    EXPECT_EQ(item("zoomText")->property("text").toString(), "100 %");

    QQuickItem* loader = item("webPreview");
    ASSERT_TRUE(loader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->property("item").value<QObject*>(); }, 30000));
    QObject* web = loader->property("item").value<QObject*>();
    EXPECT_EQ(sitePath(web->property("url").toUrl()), "/index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web->property("loading").toBool(); }, 30000));

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(item("zoomIn")));
    EXPECT_EQ(item("zoomText")->property("text").toString(), "110 %");
    EXPECT_DOUBLE_EQ(web->property("zoomFactor").toDouble(), 1.1);
    expectOnlyPlainText();
    if (!qEnvironmentVariableIsEmpty("KORVU_SCREENSHOT_DIR")) {
        // The picture waits for the page's first frame: its own background colour.
        const QPoint inPage = item("webPreview")->mapToScene({300, 300}).toPoint();
        const auto painted = [&] {
            return QColor(window->grabWindow().pixel(inPage)) == QColor(0xf5, 0xe6, 0xc8);
        };
        EXPECT_TRUE(QTest::qWaitFor(painted, 30000));
    }
    screenshot("overview-live-page");
}

TEST_F(AppLayoutTest, TheFloatingPreviewFoldsAndDocksToTheEdgeTabThatBringsItBack) {
    const QString id = addProject("Site").id;
    ASSERT_TRUE(pm.writeFile(id, "index.html",
                             "<body style='background:#f5e6c8;color:#121316;font:28px sans-serif'>"
                             "<h1>Apercu</h1></body>"));
    openSignedIn();
    settle();
    view->showPip("index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("floatingPreview"); }, 30000));
    EXPECT_EQ(item("floatingPreview")->width(), 380);
    QQuickItem* loader = item("floatingWebPreview");
    ASSERT_TRUE(loader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->property("item").value<QObject*>(); }, 30000));
    QObject* web = loader->property("item").value<QObject*>();
    EXPECT_EQ(sitePath(web->property("url").toUrl()), "/index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web->property("loading").toBool(); }, 30000));
    if (!qEnvironmentVariableIsEmpty("KORVU_SCREENSHOT_DIR")) {
        // The picture waits for the page's first frame: its own background colour.
        const QPoint inPage = loader->mapToScene({100, 150}).toPoint();
        const auto painted = [&] {
            return QColor(window->grabWindow().pixel(inPage)) == QColor(0xf5, 0xe6, 0xc8);
        };
        EXPECT_TRUE(QTest::qWaitFor(painted, 30000));
    }
    screenshot("floating-preview");

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("collapsePreview")));
    EXPECT_TRUE(view->property("pipCollapsed").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item("floatingWebPreview"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("floatingPreview")->height() < 40; }, 10000));
    screenshot("floating-preview-collapsed");

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("dockPreview")));
    EXPECT_TRUE(view->property("pipDocked").toBool());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown("edgeTab") && !shown("floatingPreview"); }, 10000));
    screenshot("floating-preview-docked");
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(item("edgeTab")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("floatingPreview"); }, 10000));
}

// The floating preview is a window of its own: a click on its title bar or on one of its
// buttons reaches nothing that lies under it, here a file of the workspace panel.
TEST_F(AppLayoutTest, AClickOnTheFloatingPreviewReachesNothingUnderIt) {
    const QString id = addProject("Site").id;
    ASSERT_TRUE(pm.writeFile(id, "index.html", "<h1>Apercu</h1>"));
    ASSERT_TRUE(pm.writeFile(id, "notes.md", "Bonjour"));
    openSignedIn();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("row:notes.md"); }, 10000));
    view->showPip("index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("floatingPreview"); }, 30000));
    const QPoint file = QmlTestWindow::centreOf(item("row:notes.md"));
    // Moves the preview so that the given part of it lies over the file's row.
    const auto bringOver = [&](const QString& part) {
        const QPoint at = QmlTestWindow::centreOf(item(part));
        const QSizeF offset = view->property("pipOffset").toSizeF();
        view->setProperty("pipOffset", QSizeF(offset.width() + file.x() - at.x(),
                                              offset.height() + file.y() - at.y()));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (QmlTestWindow::centreOf(item(part)) - file).manhattanLength() <= 1; },
            10000));
        QCoreApplication::processEvents();
    };
    const QVariant viewMode = view->property("viewMode");

    bringOver("floatingPath");
    screenshot("floating-preview-over-a-file");
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, file);
    bringOver("collapsePreview");
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, file);
    EXPECT_TRUE(view->property("pipCollapsed").toBool()) << "the button took the click";
    QCoreApplication::processEvents();
    EXPECT_EQ(view->property("openFilePath").toString(), QString()) << "the file under it opened";
    EXPECT_EQ(view->property("viewMode"), viewMode);

    // The bar still drags the preview.
    const QSizeF before = view->property("pipOffset").toSizeF();
    const QPoint grip = QmlTestWindow::centreOf(item("floatingPath"));
    QTest::mousePress(window.get(), Qt::LeftButton, {}, grip);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.get(), grip - QPoint(6 * step, 4 * step));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, grip - QPoint(60, 40));
    EXPECT_EQ(view->property("pipOffset").toSizeF(), before - QSizeF(60, 40));

    // Put away, the preview leaves the file to the click.
    view->dockPip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("floatingPreview"); }, 10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, file);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view->property("openFilePath").toString() == "notes.md"; }, 10000));
}

// The floating page is loaded again after a restore from the restore points sheet, and it
// follows the selected project: another project's page at the same path.
TEST_F(AppLayoutTest, TheFloatingPreviewReloadsAfterARestoreAndFollowsTheProject) {
    const QString site = addProject("Site").id;
    ASSERT_TRUE(pm.writeFile(site, "index.html", "<h1>Avant</h1>"));
    ASSERT_TRUE(QCoro::waitFor(pm.checkpoint(site, QStringLiteral("depart"))));
    ASSERT_TRUE(pm.writeFile(site, "index.html", "<h1>Apres</h1>"));
    const QString blog = addProject("Blog").id;
    ASSERT_TRUE(pm.writeFile(blog, "index.html", "<h1>Blog</h1>"));
    openSignedIn();
    view->sidebar()->setOnglet(QStringLiteral("agent"));
    view->setSelectedProjectId(site);
    settle();
    view->showPip("index.html");
    const auto page = [&]() -> QObject* {
        QQuickItem* loader = item("floatingWebPreview");
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 30000));
    QPointer<QObject> before = page();
    const QUrl siteURL = before->property("url").toUrl();

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("checkpointsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("checkpointSheet"); }, 10000));
    QQuickItem* restore = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (restore = inSheet("checkpointSheet", "restorePoint")) != nullptr; }, 10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(restore));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            confirm = inSheet("checkpointSheet", "confirmConfirmation");
            return confirm && confirm->isVisible();
        },
        10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(confirm));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto text = pm.peekFile(site, "index.html");
            return text && text->contains("Avant");
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return before.isNull() && page() != nullptr; }, 10000))
        << "the floating page is not loaded again after the restore";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened("checkpointSheet"); }, 10000));

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("projectRow_" + blog)));
    ASSERT_EQ(view->property("selectedProjectId").toString(), blog);
    // Not even while the other project's preview server starts.
    EXPECT_FALSE(shown("floatingPreview") &&
                 item("floatingPreview")->property("url").toUrl() == siteURL)
        << "the floating preview shows the other project's page";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QObject* shownPage = page();
            return shownPage && shownPage->property("url").toUrl().port() != siteURL.port() &&
                   sitePath(shownPage->property("url").toUrl()) == "/index.html";
        },
        30000))
        << "the floating preview stays on the other project's page";
}

// Another instance on the same data folder deleted a project this window lists: opening its
// conversation from the sidebar opens nothing and the window says why, in the chat shown.
TEST_F(AppLayoutTest, AProjectDeletedElsewhereIsSaidInTheChatWhenItsConversationIsOpened) {
    const Project other = addProject("Autre");
    const Project site = addProject("Site");
    Conversation conversation = pm.createConversation(site.id);
    conversation.messages.append(ChatMessage{.role = "user", .content = "Bonjour"});
    ASSERT_FALSE(pm.saveConversation(conversation));
    liveEngine = ChatViewModel::create();
    openSignedIn();
    view->bootstrap();
    ASSERT_EQ(view->selectedProjectId(), other.id);
    const QString folder = ProjectManager::rootDir() + u'/' + site.id;
    ASSERT_TRUE(QDir(folder).removeRecursively());

    view->selectConversation(site.id, conversation.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("failedLine"); }, 10000));
    EXPECT_EQ(item("failureText")->property("text").toString(),
              "Le projet « Site » a ete supprime du disque : il est retire de la liste.");
    EXPECT_FALSE(pm.project(site.id));
    EXPECT_FALSE(QFileInfo::exists(folder));
    screenshot("project-deleted-elsewhere");
}

// A question asked while the floating page shows at its resting place, over the end of the
// transcript: the page moves off the card, whose "Valider" takes a real click, and goes back
// to its place once the question is answered.
TEST_F(AppLayoutTest, TheFloatingPreviewKeepsOffAPendingQuestionsCard) {
    const Project project = addProject("Site");
    ASSERT_TRUE(pm.writeFile(project.id, "index.html", "<h1>Apercu</h1>"));
    liveEngine = ChatViewModel::create();
    openSignedIn();
    view->setProperty("showWorkspace", false);
    settle();
    view->showPip("index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("floatingPreview"); }, 30000));
    QQuickItem* loader = item("floatingWebPreview");
    ASSERT_TRUE(loader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->property("item").value<QObject*>(); }, 30000));
    QObject* web = loader->property("item").value<QObject*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !web->property("loading").toBool(); }, 30000));
    QQuickItem* preview = item("floatingPreview");
    const QRectF resting(preview->mapToScene({}), preview->size());

    ToolCall asked;
    asked.tool = "question";
    asked.content = "Quelle page faire ensuite ?";
    asked.options = QStringList{"Accueil", "Contact", "Blog"};
    asked.recommande = "Contact";
    std::optional<ToolResult> result;
    // Named, so that the coroutine's captures outlive its first suspension.
    const auto ask = [&]() -> QCoro::Task<> {
        result = co_await liveEngine->askUserQuestion(asked, nullptr);
    };
    ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("validateButton"); }, 10000));
    QQuickItem* card = item("questionCard");
    const auto sceneRect = [](QQuickItem* of) { return QRectF(of->mapToScene({}), of->size()); };
    // The card at the end of the transcript, under where the page rests.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sceneRect(card).bottom() <=
                   item("transcript")->mapToScene({}).y() + item("transcript")->height();
        },
        10000));
    ASSERT_TRUE(sceneRect(card).intersects(resting)) << "the page does not rest over the card";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !sceneRect(preview).intersects(sceneRect(card)); }, 10000))
        << "the page covers the card";
    EXPECT_TRUE(shown("floatingPreview"));
    if (!qEnvironmentVariableIsEmpty("KORVU_SCREENSHOT_DIR")) {
        // The picture waits for the moved page's frame: its black heading on white.
        const auto painted = [&] {
            const QImage shot = window->grabWindow();
            const QPoint corner = loader->mapToScene({}).toPoint();
            if (QColor(shot.pixel(corner + QPoint(200, 150))) != QColor(Qt::white)) return false;
            for (int y = 10; y < 50; ++y)
                for (int x = 4; x < 140; ++x)
                    if (QColor(shot.pixel(corner + QPoint(x, y))).lightness() < 10) return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(painted, 30000));
    }
    screenshot("floating-preview-off-the-question");

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("validateButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        << "the click on Valider did not reach the card";
    EXPECT_TRUE(result->output.contains("Contact"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sceneRect(preview) == resting; }, 10000))
        << "the page does not go back to its place";
}

// The plan inspected in the middle pane follows the turn's current step, as the banner does.
TEST_F(AppLayoutTest, TheInspectedPlanFollowsTheCurrentStep) {
    addProject("Site");
    liveEngine = ChatViewModel::create();
    openSignedIn();
    settle();
    const auto planAt = [](int step) {
        ToolInvocation plan;
        plan.tool = QStringLiteral("plan");
        plan.label = QStringLiteral("etape %1/3").arg(step);
        plan.steps = QStringList{"Lire", "Ecrire", "Verifier"};
        plan.currentStep = step;
        ChatMessage message;
        message.role = QStringLiteral("assistant");
        message.tools = QList<ToolInvocation>{plan};
        return message;
    };
    liveEngine->appendMessage(planAt(1));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = item("toolRow");
            return row && row->isVisible() && row->height() > 0;
        },
        10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(row));
    const auto inspected = [&] {
        QQuickItem* label = item("inspectorLabel");
        return label && shown("toolInspectorView") ? label->property("text").toString() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspected() == "etape 1/3"; }, 10000));

    liveEngine->appendMessage(planAt(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inspected() == "etape 2/3"; }, 10000))
        << "the inspector stays on " << inspected().toStdString();
    screenshot("plan-inspector-follows");
}

TEST_F(AppLayoutTest, TheComposerSitsUnderTheTranscriptAndSendsIntoTheWindowsConversation) {
    addProject("Site");
    openSignedIn();
    settle();
    QQuickItem* composer = item("composer");
    ASSERT_TRUE(composer);
    EXPECT_TRUE(shown("composer"));
    EXPECT_EQ(item("transcript")->y() + item("transcript")->height(), composer->y());
    EXPECT_EQ(item("keyHint")->property("text").toString(),
              QStringLiteral("⏎ envoyer · ⇧⏎ nouvelle ligne"));
    expectOnlyPlainText();
    screenshot("composer-in-window");

    view->setSelectedProjectId({});
    EXPECT_EQ(item("keyHint")->property("text").toString(),
              QStringLiteral("Selectionne un projet"));
    EXPECT_FALSE(item("composerField")->isEnabled());
}

// A command typed in Terminal mode and sent with Return waits for consent, even though Return
// stays held while the sheet arrives and its repeats come unflagged (as X11 delivers some of
// them: a press without a release, or a release and a press at once). Only a press made once
// the sheet shows allows the command. The repository copied aside and back before keeps its
// restore points, and the command's turn adds its own: the restore points sheet lists them.
TEST_F(AppLayoutTest, AReturnHeldAcrossThePermissionSheetsArrivalAllowsNothing) {
    const Project project = addProject("Site");
    // A restore point, then the repository copied aside and back as a backup is: a new folder
    // on disk, still the restore points' own (the command's turn adds its points to it).
    writeFile(pm.workspaceURL(project.id) + "/notes.md", "notes\n");
    ASSERT_TRUE(QCoro::waitFor(pm.checkpoint(project.id, QStringLiteral("depart"))));
    QProcess copy;
    copy.setWorkingDirectory(pm.workspaceURL(project.id));
    copy.start("/bin/sh", {"-c", "cp -a .git ../git-copie && rm -rf .git && cp -a ../git-copie "
                                 ".git && rm -rf ../git-copie"});
    ASSERT_TRUE(copy.waitForFinished(-1));
    ASSERT_EQ(copy.exitCode(), 0);
    liveEngine = ChatViewModel::create();
    openSignedIn();
    settle();
    view->setMode(QStringLiteral("shell"));
    QQuickItem* field = item("composerField");
    field->forceActiveFocus();
    for (const char typed : QByteArray("touch tenu.txt"))
        QTest::keyClick(window.get(), typed);
    ASSERT_EQ(field->property("text").toString(), QStringLiteral("touch tenu.txt"));
    const auto key = [&](QEvent::Type type) {
        qt_handleKeyEvent(window.get(), type, Qt::Key_Return, Qt::NoModifier, "\r", false, 1);
        QCoreApplication::processEvents();
    };
    key(QEvent::KeyPress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("permissionSheet"); }, 30000));
    screenshot("permission-held-return");
    for (int repeat = 0; repeat < 4; ++repeat) {
        key(QEvent::KeyPress);
        key(QEvent::KeyRelease);
        key(QEvent::KeyPress);
    }
    // Another key pressed and let go meanwhile: Return still repeats.
    QTest::keyClick(window.get(), Qt::Key_Shift);
    key(QEvent::KeyPress);
    const QString made = pm.workspaceURL(project.id) + "/tenu.txt";
    EXPECT_FALSE(QFile::exists(made));
    EXPECT_TRUE(view->dialogs()->permission()->shown()) << "a held Return answered the sheet";
    EXPECT_TRUE(opened("permissionSheet"));

    key(QEvent::KeyRelease);
    ASSERT_TRUE(keyClock.pastGuard());
    // A finger lets the key go and presses it again: the pause is the gesture, not a wait.
    QTest::qWait(100);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened("permissionSheet"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(made); }, 30000))
        << "the press made for the sheet runs the command";

    // The restore points sheet lists the point from before the copy and the turn's own after.
    const QString after = QStringLiteral("apres : touch tenu.txt");
    // Read from git itself: the turn's point is made after its end shows.
    const auto stored = [&] {
        QProcess log;
        log.start("git", {"-C", pm.workspaceURL(project.id), "log", "--format=%s"});
        log.waitForFinished(-1);
        return QString::fromUtf8(log.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().contains(after); }, 30000))
        << stored().join('|').toStdString();
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("checkpointsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("checkpointSheet"); }, 10000));
    const auto listed = [&] {
        QStringList labels;
        QQuickItem* list = inSheet("checkpointSheet", "checkpointList");
        if (!list || !list->isVisible()) return labels;
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems())
            if (row->objectName().startsWith(QLatin1String("point:")) && row->isVisible())
                labels.append(row->property("label").toString());
        return labels;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList labels = listed();
            return labels.value(0) == after && labels.contains(QStringLiteral("depart"));
        },
        10000))
        << listed().join('|').toStdString();
    screenshot("restore-points-after-a-copy");
}

// Every sheet or card that allows or refuses, answered from the keyboard: a focused button
// takes its own Return and Space (a refusal refuses), no press begun before the first frame nor
// made within the guard after it approves, a held Return approves nothing, and a click on the
// approving button approves at once. The guard's clock is moved by the test.
bool tabTo(QQuickWindow* window, QQuickItem* target);

struct GuardCase {
    std::string name;
    // The sheet's popup and its refusing and approving buttons.
    QString sheet;
    QString refuse;
    QString approve;
    // Whether Return with no button focused is the sheet's approval.
    bool defaultApproves;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

QCoro::Task<> askPermission(std::shared_ptr<ChatViewModel> engine,
                            std::shared_ptr<std::optional<bool>> granted) {
    ToolCall call;
    call.tool = QStringLiteral("execute");
    call.command = QStringLiteral("touch refus.txt");
    *granted = co_await engine->requestPermission(call, nullptr);
}

QCoro::Task<> makeRestorePoint(ProjectManager& pm, QString projectId, bool* made) {
    *made = bool(co_await pm.checkpoint(projectId, QStringLiteral("avant : les notes")));
}

class AppLayoutSheetGuard : public AppLayoutTest, public testing::WithParamInterface<GuardCase> {
protected:
    void SetUp() override {
        AppLayoutTest::SetUp();
        project = addProject("Site");
        openSignedIn();
        settle();
        asking = ChatViewModel::create();
        asking->setAutoApprove(false);
        view->dialogs()->followEngine(asking.get());
        if (GetParam().name == "restore") {
            writeFile(pm.workspaceURL(project.id) + "/notes.md", "notes\n");
            bool made = false;
            makeRestorePoint(pm, project.id, &made);
            ASSERT_TRUE(QTest::qWaitFor([&] { return made; }, 30000));
        }
    }

    // Asks once; `outcome()` then tells the answer.
    void ask() {
        const std::string& kind = GetParam().name;
        if (kind == "permission") {
            granted = std::make_shared<std::optional<bool>>();
            askPermission(asking, granted);
        } else if (kind == "folderConsent") {
            folder = folders.filePath(QString::number(++round));
            ASSERT_TRUE(QDir().mkpath(folder));
            view->folderPicked(QUrl::fromLocalFile(folder));
        } else if (kind == "delete") {
            writeFile(pm.workspaceURL(project.id) + "/notes.md", "notes\n");
            // Asked once the panel lists the file.
            view->workspacePanel()->reload();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    view->workspacePanel()->requestDelete(QStringLiteral("notes.md"));
                    return asks();
                },
                10000));
        } else if (kind == "restore") {
            restored = std::make_unique<QSignalSpy>(view->workspacePanel()->checkpoints(),
                                                    &CheckpointSheetController::restored);
            if (!opened("checkpointSheet")) {
                view->workspacePanel()->showCheckpoints();
                ASSERT_TRUE(QTest::qWaitFor([&] { return opened("checkpointSheet"); }, 10000));
            }
            QQuickItem* point = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    point = inSheet("checkpointSheet", "restorePoint");
                    return point && point->isVisible() && point->isEnabled() && point->width() > 0;
                },
                10000));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(point));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return asks(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(GetParam().sheet); }, 10000));
    }
    // The question still waits for its answer.
    bool asks() const {
        const std::string& kind = GetParam().name;
        if (kind == "permission") return view->dialogs()->permission()->shown();
        if (kind == "folderConsent") return !view->pendingFolder().isEmpty();
        if (kind == "delete")
            return view->workspacePanel()->deleting().value("title").toString() != "";
        return !view->workspacePanel()->checkpoints()->confirming().isEmpty();
    }
    // 0 while it asks; then 1 once approved (what it approved is done), -1 when refused.
    int outcome() const {
        if (asks()) return 0;
        const std::string& kind = GetParam().name;
        if (kind == "permission") return !granted->has_value() ? 0 : **granted ? 1 : -1;
        if (kind == "folderConsent") {
            for (const Project& made : pm.projects())
                if (pm.workspaceURL(made.id) == folder) return 1;
            return -1;
        }
        if (kind == "delete")
            return QFile::exists(pm.workspaceURL(project.id) + "/notes.md") ? -1 : 1;
        return restored->isEmpty() ? -1 : 1;
    }
    void expectAnswer(int wanted) {
        if (wanted == 1)
            EXPECT_TRUE(QTest::qWaitFor([&] { return outcome() == 1; }, 30000));
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return outcome() != 0; }, 10000));
        EXPECT_EQ(outcome(), wanted);
        if (GetParam().name == "restore")
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !view->workspacePanel()->checkpoints()->busy(); }, 30000));
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(GetParam().sheet); }, 10000));
    }
    QQuickItem* button(bool approving) const {
        return inSheet(GetParam().sheet, approving ? GetParam().approve : GetParam().refuse);
    }
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(target));
    }
    void returnKey(QEvent::Type type, bool repeat = false) {
        qt_handleKeyEvent(window.get(), type, Qt::Key_Return, Qt::NoModifier, "\r", repeat, 1);
    }
    // Repeats of a held Return as X11 sends them: flagged, or a release and a press at once.
    void returnRepeats() {
        for (int repeat = 0; repeat < 3; ++repeat) {
            returnKey(QEvent::KeyPress, true);
            returnKey(QEvent::KeyRelease);
            returnKey(QEvent::KeyPress);
            QCoreApplication::processEvents();
        }
    }
    // Another key between two presses of Return: each is a press of its own.
    void otherKey() { QTest::keyClick(window.get(), Qt::Key_Shift); }

    Project project;
    std::shared_ptr<ChatViewModel> asking;
    std::shared_ptr<std::optional<bool>> granted;
    QTemporaryDir folders;
    QString folder;
    int round = 0;
    std::unique_ptr<QSignalSpy> restored;
};

TEST_P(AppLayoutSheetGuard, EachButtonTakesItsKeysAndNothingApprovesEarly) {
    // Tab to each button, then Return or Space: that button's answer.
    for (const bool approving : {false, true}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(approving ? "approve" : "refuse") +
                         (key == Qt::Key_Return ? " by Return" : " by Space"));
            ASSERT_NO_FATAL_FAILURE(ask());
            ASSERT_TRUE(keyClock.pastGuard());
            ASSERT_TRUE(tabTo(window.get(), button(approving)));
            if (approving && key == Qt::Key_Return)
                screenshot(QString::fromStdString("guard-" + GetParam().name + "-focused"));
            QTest::keyClick(window.get(), key);
            ASSERT_NO_FATAL_FAILURE(expectAnswer(approving ? 1 : -1));
        }
    }

    // Typed 0.2 s and 0.6 s after the first frame: nothing approves; after the guard it does.
    {
        SCOPED_TRACE("within the guard");
        ASSERT_NO_FATAL_FAILURE(ask());
        ASSERT_TRUE(KeyGuardClock::framed());
        keyClock.advance(200);
        if (GetParam().defaultApproves) {
            QTest::keyClick(window.get(), Qt::Key_Return);
            EXPECT_EQ(outcome(), 0) << "a Return 0.2 s after the first frame approved";
        }
        ASSERT_TRUE(tabTo(window.get(), button(true)));
        QTest::keyClick(window.get(), Qt::Key_Return);
        EXPECT_EQ(outcome(), 0) << "a Return 0.2 s after the first frame approved";
        keyClock.advance(400);
        otherKey();
        QTest::keyClick(window.get(), Qt::Key_Return);
        EXPECT_EQ(outcome(), 0) << "a Return 0.6 s after the first frame approved";
        QTest::keyClick(window.get(), Qt::Key_Space);
        EXPECT_EQ(outcome(), 0) << "a Space 0.6 s after the first frame approved";
        keyClock.advance(KeyPresses::guardMs - 600);
        otherKey();
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_NO_FATAL_FAILURE(expectAnswer(1));
    }

    // A Return pressed before the sheet came and held: nothing approves, whatever the focus.
    {
        SCOPED_TRACE("held Return");
        window->contentItem()->forceActiveFocus();
        returnKey(QEvent::KeyPress);
        ASSERT_NO_FATAL_FAILURE(ask());
        ASSERT_TRUE(keyClock.pastGuard());
        returnRepeats();
        EXPECT_EQ(outcome(), 0) << "a held Return approved with the sheet's own focus";
        ASSERT_TRUE(tabTo(window.get(), button(true)));
        returnRepeats();
        EXPECT_EQ(outcome(), 0) << "a held Return approved on the approving button";
        returnKey(QEvent::KeyRelease);
        click(button(false));
        ASSERT_NO_FATAL_FAILURE(expectAnswer(-1));
    }

    // A click approves at once, guard or not.
    {
        SCOPED_TRACE("click");
        ASSERT_NO_FATAL_FAILURE(ask());
        ASSERT_TRUE(KeyGuardClock::framed());
        click(button(true));
        ASSERT_NO_FATAL_FAILURE(expectAnswer(1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, AppLayoutSheetGuard,
    testing::Values(
        GuardCase{"permission", "permissionSheet", "refusePermission", "allowPermission", true},
        GuardCase{"folderConsent", "folderConsentSheet", "cancelFolder", "acceptFolder", true},
        GuardCase{"delete", "deleteEntrySheet", "cancelDelete", "confirmDelete", false},
        GuardCase{"restore", "checkpointSheet", "cancelConfirmation", "confirmConfirmation",
                  false}),
    [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// What a screen reader finds in the window: every visible item that reacts to a click is on
// the accessibility tree with a role and a name, in each view mode, under the gate and with each
// sheet open.

// The objects of the window's accessibility tree, each with its role, its name and whether it
// shows.
using OnTheBus = AccessibleTree::Node;
const auto accessibilityTree = AccessibleTree::nodes;

// The item that answers for a click on `item`, none when a click does nothing to it: the item
// itself for a button, a mouse area or a tap handler of the left button; the item it lies in for
// a handler that takes only other buttons, a secondary action (a menu) of that item.
QQuickItem* answersForAClick(QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea")) return item;
    QQuickItem* answering = nullptr;
    for (const QObject* child : item->children()) {
        if (!child->inherits("QQuickTapHandler") || !child->property("enabled").toBool()) continue;
        if (child->property("acceptedButtons").value<Qt::MouseButtons>() & Qt::LeftButton)
            return item;
        answering = item->parentItem();
    }
    return answering;
}

// The item's type, name and text, with the names of the items it sits in.
std::string describe(const QQuickItem* item) {
    QStringList path;
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (!up->objectName().isEmpty()) path.prepend(up->objectName());
    // An item in a sheet sits in the overlay: its sheet is among its owners.
    for (const QObject* owner = item->parent(); owner; owner = owner->parent())
        if (owner->inherits("QQuickPopup") && !owner->objectName().isEmpty())
            path.prepend(owner->objectName());
    return QStringLiteral("%1 \"%2\" (text \"%3\") in %4")
        .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
             item->property("text").toString(), path.join(" > "))
        .toStdString();
}

struct WindowStateCase {
    std::string name;
    std::function<void(AppView&, const QString& projectId)> enter;
    // The dialog the state shows, by its name; none when empty.
    QString dialog;
};

void PrintTo(const WindowStateCase& c, std::ostream* os) {
    *os << c.name;
}

class AppLayoutAccessibility : public AppLayoutTest,
                               public testing::WithParamInterface<WindowStateCase> {};

TEST_P(AppLayoutAccessibility, EveryControlHasARoleAndAName) {
    const QString id = addProject("Site").id;
    for (const QString& file : {"notes.md", "src/app.js", "photo.png"})
        ASSERT_TRUE(pm.writeFile(id, file, "x"));
    open();
    if (GetParam().name != "gate") {
        view->setProperty("porteVisible", false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("signInGate"); }, 10000));
    }
    // The workspace's tree is read on a worker thread; the row actions need its entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->workspacePanel()->loading(); }, 10000));
    GetParam().enter(*view, id);
    settle();
    if (!GetParam().dialog.isEmpty()) {
        const auto dialogShown = [&] {
            for (const OnTheBus& node : accessibilityTree(window.get()))
                if (node.role == QAccessible::Dialog && node.name == GetParam().dialog) return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(dialogShown, 10000))
            << "no dialog named " << GetParam().dialog.toStdString();
    }
    if (GetParam().name == "gate") {
        // Once the gate covers the window, what lies behind it is not shown on the tree.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("signInGate")->opacity() == 1; }, 10000));
        for (const OnTheBus& node : accessibilityTree(window.get()))
            if (node.object == item("sidebarButton"))
                EXPECT_TRUE(node.invisible) << "the top bar shows behind the gate";
    }
    QCoreApplication::processEvents();

    QSet<QObject*> named;
    for (const OnTheBus& node : accessibilityTree(window.get()))
        if (node.role != QAccessible::NoRole && node.role != QAccessible::Client &&
            !node.name.trimmed().isEmpty())
            named.insert(node.object);
    int checked = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible() || !child->isEnabled()) continue;
            if (QQuickItem* answering = answersForAClick(child)) {
                ++checked;
                EXPECT_TRUE(named.contains(answering))
                    << describe(answering) << " reacts to a click but has no role or no name"
                    << (answering == child ? ""
                                           : " (a secondary click on " + describe(child) + ")");
            }
            walk(child);
        }
    };
    walk(window->contentItem());
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, AppLayoutAccessibility,
    testing::Values(
        WindowStateCase{"gate", [](AppView&, const QString&) {}, "Connexion"},
        WindowStateCase{"chat",
                        [](AppView& v, const QString&) { v.setViewMode(AppView::ViewMode::chat); }},
        WindowStateCase{
            "split", [](AppView& v, const QString&) { v.setViewMode(AppView::ViewMode::split); }},
        WindowStateCase{"code",
                        [](AppView& v, const QString&) { v.setViewMode(AppView::ViewMode::code); }},
        WindowStateCase{"fileEditor",
                        [](AppView& v, const QString&) {
                            v.setViewMode(AppView::ViewMode::split);
                            v.setProperty("openFilePath", "notes.md");
                        }},
        WindowStateCase{"mail",
                        [](AppView& v, const QString&) { v.setProperty("showCourriel", true); }},
        WindowStateCase{"folderConsentSheet",
                        [](AppView& v, const QString&) {
                            // The home holds the data folder: a folder of its own.
                            QDir().mkpath(QDir::homePath() + "/dossier");
                            v.folderPicked(QUrl::fromLocalFile(QDir::homePath() + "/dossier"));
                        },
                        "Ouvrir ton dossier a l'agent"},
        WindowStateCase{
            "cloneErrorSheet",
            [](AppView& v, const QString&) { v.setProperty("cloneError", "fatal: introuvable"); },
            "Clonage impossible"},
        WindowStateCase{"missionsSheet",
                        [](AppView& v, const QString&) { v.setProperty("showMissions", true); },
                        "Missions"},
        WindowStateCase{"appSettingsSheet",
                        [](AppView& v, const QString&) { v.setProperty("showAppSettings", true); },
                        "Reglages"},
        WindowStateCase{"termsGate",
                        [](AppView& v, const QString&) { v.setProperty("porteCguVisible", true); },
                        "Conditions d'utilisation"},
        WindowStateCase{
            "newProjectSheet",
            [](AppView& v, const QString&) { v.setProperty("showNewProjectSheet", true); },
            "Nouveau projet"},
        WindowStateCase{
            "projectSettingsSheet",
            [](AppView& v, const QString& id) { v.setProperty("settingsProjectId", id); },
            "Reglages du projet"},
        WindowStateCase{"checkpointSheet",
                        [](AppView& v, const QString&) { v.workspacePanel()->showCheckpoints(); },
                        "Points de restauration"},
        WindowStateCase{
            "fileHistorySheet",
            [](AppView& v, const QString&) { v.workspacePanel()->showFileHistory("notes.md"); },
            "notes.md"},
        WindowStateCase{"nameEntrySheet",
                        [](AppView& v, const QString&) { v.workspacePanel()->rename("notes.md"); },
                        "Renommer"},
        WindowStateCase{
            "deleteEntrySheet",
            [](AppView& v, const QString&) { v.workspacePanel()->requestDelete("notes.md"); },
            "Supprimer « notes.md » ?"},
        WindowStateCase{"mediaPreview",
                        [](AppView& v, const QString&) {
                            v.setViewMode(AppView::ViewMode::split);
                            v.setProperty("openFilePath", "src/app.js");
                            v.setProperty("openFilePath", "photo.png");
                        }},
        WindowStateCase{"projectTypeSheet",
                        [](AppView& v, const QString&) {
                            v.dialogs()->kindChooser()->open();
                            v.dialogs()->kindChooser()->setChoice(ProjectKindChooser::repository);
                            v.dialogs()->kindChooser()->setRepoURL("owner/repo/extra");
                        },
                        "Creer un projet"},
        WindowStateCase{"permissionSheet",
                        [](AppView& v, const QString&) {
                            // The window's engine here only records: a real one asks.
                            static const std::shared_ptr<ChatViewModel> asking = [] {
                                std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
                                engine->setAutoApprove(false);
                                return engine;
                            }();
                            v.dialogs()->followEngine(asking.get());
                            ToolCall call;
                            call.tool = QStringLiteral("execute");
                            call.command = QStringLiteral("npm test");
                            asking->requestPermission(call, nullptr);
                        },
                        "Autorisation — Commande"}),
    [](const testing::TestParamInfo<WindowStateCase>& info) { return info.param.name; });

// Whether the keyboard's focus ring shows around the control.
bool ringShown(QQuickItem* control) {
    QQuickItem* ring = QmlTestWindow::findItem(control, QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

// Presses Tab until the item has the keyboard focus; false when a round of the chain misses it.
bool tabTo(QQuickWindow* window, QQuickItem* target) {
    for (int i = 0; i < 40 && window->activeFocusItem() != target; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    return window->activeFocusItem() == target;
}

TEST_F(AppLayoutTest, TabReachesTheTopBarInReadingOrderAndTheKeysOperateIt) {
    const QString id = addProject("Site").id;
    openSignedIn();
    view->setProperty("showWorkspace", false);
    settle();
    QQuickItem* sidebarButton = item("sidebarButton");
    QQuickItem* chatSegment = QmlTestWindow::findItem(item("viewModeSwitch"), "segment0");
    QQuickItem* settingsButton = item("settingsButton");
    QQuickItem* revealButton = item("revealButton");
    QQuickItem* filesButton = item("filesButton");
    ASSERT_TRUE(sidebarButton && chatSegment && settingsButton && revealButton && filesButton);

    // From the window's start, one round of the Tab chain.
    QList<QQuickItem*> reached;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        if (!focused || reached.contains(focused)) break;
        EXPECT_TRUE(ringShown(focused)) << describe(focused) << " has the focus without its ring";
        reached.append(focused);
    }
    const QList<QQuickItem*> topBar{sidebarButton, chatSegment, settingsButton, revealButton,
                                    filesButton};
    for (qsizetype i = 0; i < topBar.size(); ++i) {
        EXPECT_TRUE(reached.contains(topBar[i])) << describe(topBar[i]) << " is never reached";
        if (i > 0)
            EXPECT_LT(reached.indexOf(topBar[i - 1]), reached.indexOf(topBar[i]))
                << describe(topBar[i]) << " comes before the control on its left";
    }
    EXPECT_FALSE(QmlTestWindow::findItem(item("viewModeSwitch"), "segment1")->activeFocusOnTab())
        << "the switch is one stop: its selected segment";

    // Space and Return press the files button.
    ASSERT_TRUE(tabTo(window.get(), filesButton));
    screenshot("focus-ring-files-button");
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("showWorkspace").toBool(); }, 10000));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->property("showWorkspace").toBool(); }, 10000));

    // The arrows choose the segment beside the selected one, and the focus follows.
    ASSERT_TRUE(tabTo(window.get(), chatSegment));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(view->viewMode(), AppView::ViewMode::split);
    QQuickItem* splitSegment = QmlTestWindow::findItem(item("viewModeSwitch"), "segment1");
    EXPECT_EQ(window->activeFocusItem(), splitSegment);
    EXPECT_TRUE(ringShown(splitSegment));
    settle();
    screenshot("focus-ring-view-switch");
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(view->viewMode(), AppView::ViewMode::code);
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(view->viewMode(), AppView::ViewMode::code) << "the last segment stays chosen";
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_EQ(view->viewMode(), AppView::ViewMode::split);

    // Return on the settings button opens the project's settings: the sheet takes the focus,
    // Tab reaches its close button, Space closes it and the focus comes back to the button.
    ASSERT_TRUE(tabTo(window.get(), settingsButton));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("projectSettingsSheet"); }, 10000));
    EXPECT_EQ(view->property("settingsProjectId").toString(), id);
    EXPECT_TRUE(sheet("projectSettingsSheet")->property("activeFocus").toBool());
    QQuickItem* closeSheet = inSheet("projectSettingsSheet", "closeProjectSettings");
    ASSERT_TRUE(tabTo(window.get(), closeSheet));
    screenshot("focus-ring-sheet-close");
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened("projectSettingsSheet"); }, 10000));
    EXPECT_TRUE(view->property("settingsProjectId").toString().isEmpty());
    EXPECT_EQ(window->activeFocusItem(), settingsButton);
    EXPECT_TRUE(ringShown(settingsButton));

    // Return on the sidebar button hides the sidebar.
    ASSERT_TRUE(tabTo(window.get(), sidebarButton));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("sidebar"); }, 10000));

    // A click presses a button without moving the focus or showing a ring on it.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(filesButton));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("showWorkspace").toBool(); }, 10000));
    EXPECT_FALSE(ringShown(filesButton));
    settle();
    screenshot("focus-ring-after-click");
}

struct SheetKeysCase {
    std::string name;
    std::function<void(AppView&, const QString& projectId)> open;
    QString sheet;
    QString button;
    Qt::Key key;
    // The sheet's presenting field, cleared once the button is pressed.
    const char* field;
};

void PrintTo(const SheetKeysCase& c, std::ostream* os) {
    *os << c.name;
}

class AppLayoutSheetKeys : public AppLayoutTest,
                           public testing::WithParamInterface<SheetKeysCase> {};

TEST_P(AppLayoutSheetKeys, TheSheetTakesTheFocusAndItsButtonWorksFromTheKeyboard) {
    const QString id = addProject("Site").id;
    openSignedIn();
    settle();
    GetParam().open(*view, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened(GetParam().sheet); }, 10000));
    EXPECT_TRUE(sheet(GetParam().sheet)->property("activeFocus").toBool());
    QQuickItem* button = inSheet(GetParam().sheet, GetParam().button);
    ASSERT_TRUE(button);
    ASSERT_TRUE(tabTo(window.get(), button)) << "Tab does not reach the sheet's button";
    // Tab stays within the open sheet.
    QQuickItem* dialog = button;
    while (dialog && !dialog->inherits("QQuickPopupItem"))
        dialog = dialog->parentItem();
    ASSERT_TRUE(dialog);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        EXPECT_TRUE(focused == dialog || dialog->isAncestorOf(focused))
            << (focused ? describe(focused) : std::string("nothing")) << " has the focus";
    }
    ASSERT_TRUE(tabTo(window.get(), button));
    EXPECT_TRUE(ringShown(button));
    screenshot(QString::fromStdString("focus-ring-" + GetParam().name));
    QTest::keyClick(window.get(), GetParam().key);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QVariant value = view->property(GetParam().field);
            return value.typeId() == QMetaType::Bool ? !value.toBool() : value.toString().isEmpty();
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened(GetParam().sheet); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, AppLayoutSheetKeys,
    testing::Values(
        SheetKeysCase{"folderConsentCancel",
                      [](AppView& v, const QString&) {
                          // The home holds the data folder: a folder of its own.
                          QDir().mkpath(QDir::homePath() + "/dossier");
                          v.folderPicked(QUrl::fromLocalFile(QDir::homePath() + "/dossier"));
                      },
                      "folderConsentSheet", "cancelFolder", Qt::Key_Space, "pendingFolder"},
        SheetKeysCase{"cloneErrorOK",
                      [](AppView& v, const QString&) { v.setProperty("cloneError", "fatal"); },
                      "cloneErrorSheet", "cloneErrorOK", Qt::Key_Return, "cloneError"},
        SheetKeysCase{"missionsClose",
                      [](AppView& v, const QString&) { v.setProperty("showMissions", true); },
                      "missionsSheet", "closeSheet", Qt::Key_Return, "showMissions"},
        SheetKeysCase{"appSettingsClose",
                      [](AppView& v, const QString&) { v.setProperty("showAppSettings", true); },
                      "appSettingsSheet", "closeSheet", Qt::Key_Space, "showAppSettings"},
        SheetKeysCase{"termsGateClose",
                      [](AppView& v, const QString&) { v.setProperty("porteCguVisible", true); },
                      "termsGate", "plusTard", Qt::Key_Return, "porteCguVisible"},
        SheetKeysCase{
            "newProjectClose",
            [](AppView& v, const QString&) { v.setProperty("showNewProjectSheet", true); },
            "newProjectSheet", "cancelNewProject", Qt::Key_Space, "showNewProjectSheet"}),
    [](const testing::TestParamInfo<SheetKeysCase>& info) { return info.param.name; });

// Escape closes the settings once a model has been chosen in one of its menus: the menu
// closes with the choice, though the choice rebuilds its options.
TEST_F(AppLayoutTest, EscapeClosesTheSettingsAfterAModelIsChosen) {
    addProject("Site");
    openSignedIn();
    settle();
    // A cloud model to switch to: the local default then leaves the menu's options.
    view->setProperty("availableModels", QStringList{"gemma4:12b", "glm-5.3:cloud"});
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(item("appSettingsButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened("appSettingsSheet"); }, 10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(inSheet("appSettingsSheet", "tab1")));
    QQuickItem* dropdown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dropdown = inSheet("appSettingsSheet", "defaultModelDropdown");
            return dropdown && dropdown->isVisible() && dropdown->height() > 0;
        },
        10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(dropdown));
    // Another model than the default: the choice changes what the menu offers.
    QQuickItem* choice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
                for (QQuickItem* option : under->childItems()) {
                    if (option->objectName() == QStringLiteral("dropdownItem") &&
                        option->isVisible() && option->height() > 0 &&
                        !option->property("showsCheckmark").toBool())
                        choice = option;
                    walk(option);
                }
            };
            walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                     : window->contentItem());
            return choice != nullptr;
        },
        10000));
    QPointer<QObject> menu = choice->property("menu").value<QObject*>();
    ASSERT_TRUE(menu);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(choice));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu && !menu->property("visible").toBool(); }, 10000))
        << "the menu stays open after a choice";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !view->property("showAppSettings").toBool(); }, 10000));
    QSettings().remove(QStringLiteral("defaultModel"));
}

// Every QML file the engine reads, by name (the loader's thread reads some).
class FilesRead : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override {
        if (type == QmlFile) {
            const QMutexLocker lock(&m_mutex);
            m_names.insert(url.fileName());
        }
        return url;
    }
    bool has(const QString& name) {
        const QMutexLocker lock(&m_mutex);
        return m_names.contains(name);
    }

private:
    QMutex m_mutex;
    QSet<QString> m_names;
};

TEST_F(AppLayoutTest, TheFirstFrameReadsNoFileOfAPartItDoesNotShow) {
    addProject("Site");
    FilesRead read;
    qmlEngine.addUrlInterceptor(&read);
    openSignedIn();
    settle();
    for (const char* file : {"SidebarView.qml", "ChatView.qml", "Composer.qml"})
        EXPECT_TRUE(read.has(file)) << file << " shows but was not read";
    // Tool calls, a run of them, a question, the status line, a plan, the floating preview,
    // the composer's menus, strip and attachments, the watched and the running mission, the
    // folder menu, a deletion's confirmation, the overview.
    for (const char* file : {"ToolBlockView.qml",
                             "ToolDetailBody.qml",
                             "DiffView.qml",
                             "PlanChecklistView.qml",
                             "ToolRunGroupView.qml",
                             "QuestionCardView.qml",
                             "StatusLineView.qml",
                             "PlanBanner.qml",
                             "TerminalGauge.qml",
                             "FloatingPreview.qml",
                             "ModeMenu.qml",
                             "ModelMenu.qml",
                             "AutonomyPicker.qml",
                             "ChoiceRow.qml",
                             "InfoStrip.qml",
                             "AttachmentStrip.qml",
                             "MissionWatchBanner.qml",
                             "MissionSidebarRow.qml",
                             "MenuDossierView.qml",
                             "DeleteProjectDialog.qml",
                             "Dialog.qml",
                             "ProjectOverviewView.qml"})
        EXPECT_FALSE(read.has(file)) << file << " is read before it shows";

    // Read and made on first use, the autonomy picker is opened and operated by keys, its
    // choices on the accessibility bus.
    ASSERT_TRUE(tabTo(window.get(), item("autonomyButton")));
    QTest::keyClick(window.get(), Qt::Key_Space);
    QQuickItem* autonomous = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            autonomous = item(QStringLiteral("level:autonome"));
            return AccessibleTree::onScreen(autonomous);
        },
        10000));
    EXPECT_TRUE(read.has("AutonomyPicker.qml"));
    QAccessible::setActive(true);
    bool named = false;
    for (const OnTheBus& node : accessibilityTree(window.get()))
        if (node.object == autonomous)
            named =
                node.role == QAccessible::RadioButton && !node.invisible && !node.name.isEmpty();
    EXPECT_TRUE(named) << "the choice is not on the accessibility bus as a radio button";
    ASSERT_TRUE(tabTo(window.get(), autonomous));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !AccessibleTree::onScreen(autonomous); }, 10000))
        << "Return on a choice closes the picker";
    qmlEngine.removeUrlInterceptor(&read);
}

} // namespace
