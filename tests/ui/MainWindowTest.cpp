/*
 * Loads the main window from its QML module and drives it with simulated keys and clicks. The
 * fixture builds, shows and activates a new window for each test, and a test body runs only if all
 * of that succeeded. The shortcut tests then watch the shared NotificationCenter for what a key
 * posts, while the menu test searches the visual tree by object name or property value.
 */
#include "QmlTestWindow.h"
#include "app/window/ViewPlugins.h"
#include "store/NotificationCenter.h"
#include "ui/controls/Theme.h"

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

namespace {

// The application's window, shown.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The style and the renderer have to be chosen before the component below makes its
        // window.
        QmlTestWindow::setUpRendering();
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The URL names no real file: it is the base for relative names in the source and the
        // place shown in error messages.
        component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/tests/Main.qml"));
        // The cast gives null both when creation failed and when the root is not a window, so one
        // check covers the two.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Shortcuts go to the active window, as the application makes its window at launch.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QQmlEngine engine;
    // Declared after the engine so that it is destroyed before it: members go in reverse order,
    // and the window's QML objects need their engine until the end.
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(MainWindowTest, OpensDarkAtItsDefaultSize) {
    EXPECT_EQ(window->title(), "Korvu");
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 840);
    EXPECT_EQ(window->minimumWidth(), 940);
    EXPECT_GE(window->minimumHeight(), 600);
    EXPECT_EQ(window->color(), Theme::bg());

    // With KORVU_SCREENSHOT_DIR set, the window is saved there as main-window.png.
    if (const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window->grabWindow().save(QString::fromLocal8Bit(dir) + "/main-window.png"));
    }
}

struct ShortcutCase {
    std::string name;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    // Without a value, the key must post nothing at all.
    std::optional<QString> notification;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const ShortcutCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowShortcut : public MainWindowTest,
                           public testing::WithParamInterface<ShortcutCase> {};

TEST_P(MainWindowShortcut, PostsItsCommand) {
    // Made once the fixture's window is up, so posts made during its creation are not counted.
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    QTest::keyClick(window.get(), GetParam().key, GetParam().modifiers);
    if (GetParam().notification) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return posted.count() > 0; }, 10000));
        EXPECT_EQ(posted[0][0].toString(), *GetParam().notification);
        EXPECT_FALSE(posted[0][1].isValid());
    }
    // Whatever the key, nothing else is posted once the events have been handled.
    QCoreApplication::processEvents();
    // Catches a command posted twice as well as a stray one: Ctrl+N must leave exactly 1, Ctrl+E
    // alone 0.
    EXPECT_EQ(posted.count(), GetParam().notification ? 1 : 0);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores: CtrlShiftE, not Ctrl+Shift+E.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowShortcut,
    testing::Values(
        ShortcutCase{"CtrlComma", Qt::ControlModifier, Qt::Key_Comma, "korvu.openProjectSettings"},
        ShortcutCase{"CtrlN", Qt::ControlModifier, Qt::Key_N, "korvu.newProject"},
        ShortcutCase{"CtrlK", Qt::ControlModifier, Qt::Key_K, "korvu.newChat"},
        ShortcutCase{"CtrlO", Qt::ControlModifier, Qt::Key_O, "korvu.openExistingFolder"},
        ShortcutCase{"CtrlB", Qt::ControlModifier, Qt::Key_B, "korvu.toggleSidebar"},
        ShortcutCase{"CtrlShiftE", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_E,
                     "korvu.toggleWorkspace"},
        ShortcutCase{"CtrlEAloneDoesNothing", Qt::ControlModifier, Qt::Key_E, std::nullopt}),
    [](const testing::TestParamInfo<ShortcutCase>& info) { return info.param.name; });

} // namespace

namespace {

// The first item under `root` whose property has the value.
QQuickItem* itemWith(QQuickItem* root, const char* property, const QVariant& value) {
    // Depth first: a child is tested, then its whole subtree, before its next sibling. The root
    // itself is not tested, and an item without the property yields an invalid QVariant, which
    // equals no text.
    for (QQuickItem* child : root->childItems()) {
        if (child->property(property) == value) return child;
        if (QQuickItem* found = itemWith(child, property, value)) return found;
    }
    return nullptr;
}

TEST_F(MainWindowTest, TheViewMenuOpensWithItsItemsAndShortcuts) {
    auto* menuBar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_TRUE(menuBar);
    QQuickItem* title = itemWith(menuBar, "text", QStringLiteral("Presentation"));
    ASSERT_TRUE(title);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QmlTestWindow::centreOf(title));

    QQuickItem* root = window->contentItem();
    QQuickItem* workspace = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched again at each poll, since the item may not exist until the menu has opened.
            // A height above 0 shows that it has been laid out.
            workspace = QmlTestWindow::findItem(root, "menuItem:Panneau des fichiers");
            return workspace && workspace->isVisible() && workspace->height() > 0;
        },
        10000));
    EXPECT_TRUE(QmlTestWindow::findItem(root, "menuItem:Barre laterale"));
    EXPECT_TRUE(QmlTestWindow::findItem(root, "menuItem:divider"));
    // Searched under the item alone, so the same shortcut text elsewhere in the window does not
    // count.
    EXPECT_TRUE(itemWith(workspace, "text", QStringLiteral("Ctrl+Shift+E")));

    if (const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // The picture waits for the menu's opening fade to end.
        const auto shown = [&] {
            qreal opacity = 1;
            // An item's own opacity leaves out its ancestors': an item at 1 inside a popup at 0.5
            // is drawn at 0.5. The product reaches 1 only when the whole chain is opaque.
            for (QQuickItem* item = workspace; item; item = item->parentItem())
                opacity *= item->opacity();
            return opacity == 1;
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 10000));
        EXPECT_TRUE(
            window->grabWindow().save(QString::fromLocal8Bit(dir) + "/main-window-menu.png"));
    }
}

} // namespace
