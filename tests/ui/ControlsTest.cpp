/*
 * Checks the Korvu.Controls QML controls, and the C++ helpers that measure, read and refuse text,
 * from the outside. A control test loads a QML snippet into its own QmlTestWindow, sends it mouse,
 * key or accessibility input, then reads back properties, signals and pixels of a grabbed picture.
 * Input takes effect as events are processed, so most results are polled with waitFor before they
 * are judged. Tests that differ only in their data run from tables of cases, named so that a
 * failure tells which one broke.
 */
#include "QmlTestWindow.h"
#include "core/TextCuts.h"
#include "ui/controls/TextIntake.h"
#include "ui/controls/Theme.h"
#include "ui/controls/TypedText.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A QML plugin linked statically is dropped by the linker unless something refers to it. This
// reference keeps it in, so that `import Korvu.Controls` resolves in the snippets below.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

namespace {

// A property the object lacks reads as an invalid variant, which gives an invalid QColor. That
// equals no real colour, so a renamed QML property fails the comparison instead of passing by
// chance.
QColor colorOf(const QObject* object, const char* property) {
    return object->property(property).value<QColor>();
}

// Reads the opaque RGB of one picture pixel and drops the alpha. The tests pass scene positions
// straight in as pixel positions, which holds only while the window is grabbed at one pixel per
// unit.
QColor pixelAt(const QImage& image, QPoint point) {
    return QColor::fromRgb(image.pixel(point));
}

// Waits until the condition holds, for as long as a loaded machine may need.
bool waitFor(const std::function<bool()>& condition) {
    // The 10 seconds are a ceiling, not a delay: qWaitFor returns as soon as the condition holds.
    // It runs the event loop between two tries, which is what lets hovers, animations and popups
    // advance at all.
    return QTest::qWaitFor(condition, 10000);
}

// Only sends the move. The control's hover state follows once the event is handled, so callers
// wait for `hovering` or for the tip before they judge a colour.
void movePointer(QmlTestWindow& window, QPoint to) {
    QTest::mouseMove(window.window(), to);
}

// Whether the keyboard's focus ring shows around the control.
bool ringShown(QQuickItem* control) {
    // A control with no ring item counts as one whose ring is hidden. isVisible also takes the
    // ancestors into account, so a ring inside a hidden parent is not reported as shown.
    QQuickItem* ring = QmlTestWindow::findItem(control, QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

// A place of the window far from every control.
const QPoint away(390, 290);

// One row of the state tables, shared by the icon button and the pill. Colours are held as
// functions, so a token is read when the test compares it and not when the table is built. An
// empty background means that the control draws none and the window behind it shows through.
struct HoverCase {
    std::string name;
    bool active;
    bool hovered;
    QColor (*foreground)();
    std::optional<QColor (*)()> background;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const HoverCase& c, std::ostream* os) {
    *os << c.name;
}

class IconButtonState : public testing::TestWithParam<HoverCase> {};

TEST_P(IconButtonState, ColoursFollowActivityAndPointer) {
    QmlTestWindow window;
    // `%1` takes the QML literal true or false, since isActive is set in the source itself. The
    // tint is a red that differs from the accent and text tokens' roles, so the case shows which
    // of the three sources the button picked.
    QQuickItem* button = window.load(QStringLiteral(R"(
        import Korvu.Controls
        IconButton { x: 20; y: 20; systemName: "doc"; tint: "#ff0000"; isActive: %1 })")
                                         .arg(GetParam().active ? "true" : "false")
                                         .toUtf8());
    ASSERT_TRUE(button);
    // The cases without hover move the pointer too, to a spot off the button, so that each case
    // starts from a known pointer position.
    movePointer(window, GetParam().hovered ? QmlTestWindow::centreOf(button) : away);
    ASSERT_TRUE(
        waitFor([&] { return button->property("hovering").toBool() == GetParam().hovered; }));

    EXPECT_EQ(colorOf(button, "foreground"), GetParam().foreground());
    // The left edge of the square, beside the centred symbol, shows the background as drawn.
    const QColor drawn = pixelAt(window.grab(), QPoint(23, 33));
    // With no background of its own the button lets the window through, which is expected to be
    // black here. Comparing the names, as "#rrggbb", leaves out alpha and makes a failure
    // readable.
    const QColor expected = GetParam().background ? (*GetParam().background)() : QColor(Qt::black);
    EXPECT_EQ(drawn.name(), expected.name());
}

// The same colour as the tint "#ff0000" in the snippet, wrapped in a function because HoverCase
// takes colours as functions. Both must change together.
QColor red() {
    return QColor(0xFF, 0, 0);
}

// The four rows cross both flags. The tint shows only when neither is set; activity decides the
// foreground before hover does, while hover alone decides the background, so an active button at
// rest still has none.
INSTANTIATE_TEST_SUITE_P(
    States, IconButtonState,
    testing::Values(HoverCase{"AtRestShowsItsTint", false, false, red, std::nullopt},
                    HoverCase{"HoveredTurnsTextColourOnRaisedSquare", false, true, Theme::text,
                              Theme::surfaceHover},
                    HoverCase{"ActiveIsAccent", true, false, Theme::accent, std::nullopt},
                    HoverCase{"ActiveKeepsAccentWhileHovered", true, true, Theme::accent,
                              Theme::surfaceHover}),
    [](const testing::TestParamInfo<HoverCase>& info) { return info.param.name; });

TEST(IconButtonTest, AClickCallsItsActionOnce) {
    QmlTestWindow window;
    QQuickItem* button = window.load(R"(
        import Korvu.Controls
        IconButton {
            property int calls: 0
            x: 20; y: 20; systemName: "doc"
            action: () => calls++
        })");
    ASSERT_TRUE(button);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(button));
    // Waiting for more than zero and then asking for exactly one separates two failures: an action
    // never called runs into the time limit, and one called twice fails on the count.
    ASSERT_TRUE(waitFor([&] { return button->property("calls").toInt() > 0; }));
    EXPECT_EQ(button->property("calls").toInt(), 1);
}

// The help tip of a control, once made.
QObject* helpTip(QQuickItem* control) {
    // The tip's class is private to Qt Quick Controls, so it is recognised by its class name. The
    // search covers all descendants, and null means that no tip has been made yet.
    for (QObject* child : control->findChildren<QObject*>())
        if (child->inherits("QQuickToolTip")) return child;
    return nullptr;
}

// A window holds many buttons: each tip is made on the first hover, then shows the help over
// the middle of its button and goes when the pointer leaves.
TEST(IconButtonTest, HoverShowsItsHelpTipOverTheButtonAndLeavingHidesIt) {
    QmlTestWindow window;
    QQuickItem* button = window.load(R"(
        import Korvu.Controls
        IconButton { x: 150; y: 150; systemName: "doc"; help: "Ouvrir <b>notes.md</b>" })");
    ASSERT_TRUE(button);
    EXPECT_FALSE(helpTip(button)) << "no tip before the pointer comes";

    movePointer(window, QmlTestWindow::centreOf(button));
    QObject* tip = nullptr;
    // The tip does not exist when the wait starts, so each try looks it up again and stores it for
    // the checks that follow. `opened` turns true only once the popup is fully open, when its
    // position and width can be measured.
    ASSERT_TRUE(
        waitFor([&] { return (tip = helpTip(button)) && tip->property("opened").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Ouvrir <b>notes.md</b>"));
    // A popup's x is relative to its parent item, here the button, so the tip's middle is compared
    // with half the button's width and not with a scene position. A wide tip over a narrow button
    // has a negative x. One unit of slack covers rounding.
    const qreal middle = tip->property("x").toReal() + tip->property("width").toReal() / 2;
    EXPECT_NEAR(middle, button->width() / 2, 1.0);

    movePointer(window, away);
    // `visible` is waited for rather than `opened`, because a popup stays visible while its exit
    // transition runs.
    EXPECT_TRUE(waitFor([&] { return !tip->property("visible").toBool(); }));
}

class PillLabelState : public testing::TestWithParam<HoverCase> {};

TEST_P(PillLabelState, ColoursFollowActivityAndPointer) {
    QmlTestWindow window;
    QQuickItem* pill = window.load(QStringLiteral(R"(
        import Korvu.Controls
        PillLabel { x: 20; y: 20; icon: "doc"; text: "notes.md"; active: %1 })")
                                       .arg(GetParam().active ? "true" : "false")
                                       .toUtf8());
    ASSERT_TRUE(pill);
    movePointer(window, GetParam().hovered ? QmlTestWindow::centreOf(pill) : away);
    ASSERT_TRUE(waitFor([&] { return pill->property("hovering").toBool() == GetParam().hovered; }));

    EXPECT_EQ(colorOf(pill, "contentColor"), GetParam().foreground());
    // Each row of the pill's table names a background. The check guards the dereference below it,
    // should a row be added with std::nullopt as the icon button's table has.
    ASSERT_TRUE(GetParam().background);
    // The property already holds the colour aimed at, so it is compared at once, while the drawn
    // pixel below may still be on its way there.
    EXPECT_EQ(colorOf(pill, "backgroundColor"), (*GetParam().background)());
    // The background's colour change is animated: it settles on the token.
    const QColor expected = (*GetParam().background)();
    EXPECT_TRUE(waitFor([&] { return pixelAt(window.grab(), QPoint(22, 30)) == expected; }))
        << pixelAt(window.grab(), QPoint(22, 30)).name().toStdString();
}

// An active pill looks the same as a hovered one, so the last three rows expect the same two
// colours. Only the pill at rest uses the secondary text on the plain surface.
INSTANTIATE_TEST_SUITE_P(
    States, PillLabelState,
    testing::Values(HoverCase{"AtRest", false, false, Theme::textSecondary, Theme::surface},
                    HoverCase{"Hovered", false, true, Theme::text, Theme::surfaceHover},
                    HoverCase{"Active", true, false, Theme::text, Theme::surfaceHover},
                    HoverCase{"ActiveAndHovered", true, true, Theme::text, Theme::surfaceHover}),
    [](const testing::TestParamInfo<HoverCase>& info) { return info.param.name; });

// The menu of a dropdown, opened by a click on its face.
QObject* openMenu(QmlTestWindow& window, QQuickItem* dropdown) {
    // The menu is a popup, not an item of the visual tree, so it is found by object name among the
    // dropdown's QObject children. Null comes back both when there is no menu and when the click
    // does not open it in time; callers assert on it before going on.
    auto* menu = dropdown->findChild<QObject*>(QStringLiteral("dropdownMenu"));
    if (!menu) return nullptr;
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(dropdown));
    if (!waitFor([&] { return menu->property("opened").toBool(); })) return nullptr;
    return menu;
}

QList<QQuickItem*> menuItems(QObject* menu) {
    QList<QQuickItem*> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        // The menu's C++ type is private to Qt, so `itemAt` is called by name through the
        // meta-object. The result is appended even when it stays null, which keeps the list's
        // indices equal to the menu's rows.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        items.append(item);
    }
    return items;
}

TEST(ThemedDropdownTest, MenuChecksTheCurrentChoiceAndReportsANewOne) {
    QmlTestWindow window;
    QQuickItem* dropdown = window.load(R"(
        import Korvu.Controls
        ThemedDropdown {
            x: 20; y: 20
            options: ["gemma4:12b", "qwen3:8b", "llama3:8b"]
            selection: "qwen3:8b"
            display: option => option.toUpperCase()
        })");
    ASSERT_TRUE(dropdown);
    // `display` changes only what is shown: the stored "qwen3:8b" reads "QWEN3:8B" on the face and
    // in the menu, while the selection and the reported choice keep the raw option.
    EXPECT_EQ(dropdown->property("faceText").toString(), "QWEN3:8B");
    QObject* menu = openMenu(window, dropdown);
    ASSERT_TRUE(menu);
    const QList<QQuickItem*> items = menuItems(menu);
    ASSERT_EQ(items.size(), 3);
    QStringList texts;
    QList<bool> checks;
    for (QQuickItem* item : items) {
        texts.append(item->property("text").toString());
        checks.append(item->property("showsCheckmark").toBool());
    }
    EXPECT_EQ(texts, QStringList({"GEMMA4:12B", "QWEN3:8B", "LLAMA3:8B"}));
    // The check mark follows the selection, the second of the three options, and no other row
    // carries it.
    EXPECT_EQ(checks, QList<bool>({false, true, false}));

    // The signal is declared in QML and has no C++ member to point to, hence the string form. The
    // spy has to exist before the click, or the choice would go unrecorded.
    QSignalSpy chosen(dropdown, SIGNAL(chosen(QString)));
    // The click goes to the main window at the row's scene position, which works because the popup
    // is drawn inside that window and not in one of its own.
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(items[2]));
    ASSERT_TRUE(waitFor([&] { return chosen.count() > 0; }));
    EXPECT_EQ(chosen.at(0).at(0).toString(), "llama3:8b");
    // The caller owns the choice: until it writes it back, the face keeps the old one.
    EXPECT_EQ(dropdown->property("selection").toString(), "qwen3:8b");
}

TEST(ThemedDropdownTest, SelectionOutsideTheOptionsShowsOnTheFaceWithoutCheckmark) {
    QmlTestWindow window;
    QQuickItem* dropdown = window.load(R"(
        import Korvu.Controls
        ThemedDropdown {
            x: 20; y: 20
            options: ["a", "b"]
            selection: "gone"
            display: option => "[" + option + "]"
        })");
    ASSERT_TRUE(dropdown);
    // The face applies `display` to the selection itself without looking it up in the options, so
    // "gone" still reads "[gone]". The menu then lists the two options and checks neither.
    EXPECT_EQ(dropdown->property("faceText").toString(), "[gone]");
    QObject* menu = openMenu(window, dropdown);
    ASSERT_TRUE(menu);
    const QList<QQuickItem*> items = menuItems(menu);
    ASSERT_EQ(items.size(), 2);
    for (QQuickItem* item : items)
        EXPECT_FALSE(item->property("showsCheckmark").toBool());
}

TEST(ThemedDropdownTest, WithoutWidthItIsAsWideAsItsTextWithOneItKeepsIt) {
    QmlTestWindow window(600, 200);
    QQuickItem* row = window.load(R"(
        import QtQuick
        import Korvu.Controls
        Column {
            ThemedDropdown { objectName: "short"; options: []; selection: "ab" }
            ThemedDropdown { objectName: "long"; options: []; selection: "abcdefghijklmnopqrstuvwxyz" }
            ThemedDropdown {
                objectName: "fixed"; width: 120; options: []
                selection: "abcdefghijklmnopqrstuvwxyz-abcdefghijklmnopqrstuvwxyz"
            }
        })");
    ASSERT_TRUE(row);
    auto* shortOne = row->findChild<QQuickItem*>(QStringLiteral("short"));
    auto* longOne = row->findChild<QQuickItem*>(QStringLiteral("long"));
    auto* fixed = row->findChild<QQuickItem*>(QStringLiteral("fixed"));
    ASSERT_TRUE(shortOne && longOne && fixed);

    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    // Padding and chevron are the same in both dropdowns, so they cancel out in the difference of
    // the widths. What remains is the extra text, which can be worked out from the font alone,
    // provided that the control also uses the application font at 12 pixels.
    const qreal grown =
        metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyz") - metrics.horizontalAdvance("ab");
    EXPECT_NEAR(longOne->width() - shortOne->width(), grown, 2.0);
    EXPECT_EQ(fixed->width(), 120);
    // Text, at least 4 points of space and the chevron stay inside the given width.
    QQuickItem* label = nullptr;
    // Only a text item has an `elide` property, which tells the label from the other children such
    // as the chevron.
    for (QQuickItem* child : fixed->childItems()) {
        if (child->property("elide").isValid()) label = child;
    }
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->property("truncated").toBool());
    // The label is a direct child, so its x is measured from the dropdown's left edge. With a
    // width of 120 the right side is 100, and the label plus its 16 units must fit in that: its
    // right edge may lie at 84 at most.
    EXPECT_LE(label->x() + label->width() + 16, fixed->width() - 10 - 10);
}

TEST(ThemedSegmentedTest, HighlightSitsUnderTheSelectedSegmentOnly) {
    QmlTestWindow window;
    QQuickItem* segmented = window.load(R"(
        import Korvu.Controls
        ThemedSegmented { x: 20; y: 20; options: ["Chat", "Split", "Code"]; selection: 1 })");
    ASSERT_TRUE(segmented);
    auto* highlight = segmented->findChild<QQuickItem*>(QStringLiteral("segmentHighlight"));
    ASSERT_TRUE(highlight);
    // Looks the segment up by name at each call, so no pointer is kept across a change of the
    // control.
    const auto segment = [&](int index) {
        return QmlTestWindow::findItem(segmented, QStringLiteral("segment%1").arg(index));
    };
    ASSERT_TRUE(segment(1));
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_TRUE(waitFor([&] {
        // The highlight's x and the segment's differ by 2 when they line up, as the two are
        // measured from different origins. qFuzzyCompare judges by relative difference and is of
        // no use against zero; the added 2 keeps both sides away from it even for a segment at 0.
        // The wait leaves time for layout and movement.
        return qFuzzyCompare(highlight->x(), 2 + segment(1)->x()) &&
               qFuzzyCompare(highlight->width(), segment(1)->width());
    }));

    segmented->setProperty("selection", 2);
    EXPECT_TRUE(waitFor([&] { return qFuzzyCompare(highlight->x(), 2 + segment(2)->x()); }));

    // With three options, 3 is the first index past the end and -1 the first below the start. The
    // highlight must be hidden as soon as the property changes, so there is no wait here.
    for (int outside : {3, -1}) {
        segmented->setProperty("selection", outside);
        EXPECT_FALSE(highlight->isVisible()) << outside;
    }
}

TEST(ThemedSegmentedTest, ATapReportsTheSegmentsIndex) {
    QmlTestWindow window;
    QQuickItem* segmented = window.load(R"(
        import Korvu.Controls
        ThemedSegmented { x: 20; y: 20; options: ["Chat", "Split", "Code"]; selection: 0 })");
    ASSERT_TRUE(segmented);
    QQuickItem* code = QmlTestWindow::findItem(segmented, QStringLiteral("segment2"));
    ASSERT_TRUE(code);
    // The signal carries the index and not the label, so the third segment, "Code", is reported as
    // 2.
    QSignalSpy chosen(segmented, SIGNAL(chosen(int)));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(code));
    ASSERT_TRUE(waitFor([&] { return chosen.count() > 0; }));
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
}

TEST(ThemedSegmentedTest, TabReachesTheSelectedSegmentAndTheArrowsChooseBesideIt) {
    QmlTestWindow window;
    QQuickItem* segmented = window.load(R"(
        import Korvu.Controls
        ThemedSegmented {
            x: 20; y: 20; options: ["Chat", "Split", "Code"]; selection: 1
            onChosen: index => selection = index
        })");
    ASSERT_TRUE(segmented);
    const auto segment = [&](int index) {
        return QmlTestWindow::findItem(segmented, QStringLiteral("segment%1").arg(index));
    };
    // Focus is brought by a real Tab key because the ring belongs to keyboard focus. With the
    // selection at 1, the chain enters the control at the middle segment and not at the first.
    QTest::keyClick(window.window(), Qt::Key_Tab);
    ASSERT_EQ(window.window()->activeFocusItem(), segment(1)) << "the selected segment";
    EXPECT_TRUE(ringShown(segment(1)));

    // Each step starts where the last one ended, since the snippet's handler writes the choice
    // back: from 1, Right gives 2, a second Right stays at 2, then Left gives 1, 0 and 0 again,
    // and Right gives 1. The ends stop the arrows, with no wrapping round. The checks after the
    // loop rely on ending at 1.
    const struct {
        Qt::Key key;
        int selection;
    } steps[] = {{Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
                 {Qt::Key_Left, 0},  {Qt::Key_Left, 0},  {Qt::Key_Right, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(window.window(), step.key);
        EXPECT_EQ(segmented->property("selection").toInt(), step.selection);
        // Selection and focus move together. If focus stayed behind, the next arrow would go to a
        // segment that is no longer the selected one.
        EXPECT_EQ(window.window()->activeFocusItem(), segment(step.selection));
    }
    // One stop of the Tab chain: the selected segment alone.
    EXPECT_TRUE(segment(1)->activeFocusOnTab());
    EXPECT_FALSE(segment(0)->activeFocusOnTab());
    EXPECT_FALSE(segment(2)->activeFocusOnTab());
    // Made after the arrow keys so that it counts only the two presses below. Segment 1 is
    // selected already, yet each press still reports a choice.
    QSignalSpy chosen(segmented, SIGNAL(chosen(int)));
    QTest::keyClick(window.window(), Qt::Key_Space);
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 2) << "Space and Return choose the focused segment";
}

TEST(IconButtonTest, TabReachesItSpaceAndReturnPressItAndAClickLeavesTheFocus) {
    QmlTestWindow window;
    QQuickItem* row = window.load(R"(
        import QtQuick
        import Korvu.Controls
        Row {
            x: 20; y: 20; spacing: 10
            property int first: 0
            property int second: 0
            IconButton { objectName: "first"; systemName: "doc"; action: () => parent.first++ }
            IconButton { objectName: "second"; systemName: "doc"; action: () => parent.second++ }
        })");
    ASSERT_TRUE(row);
    QQuickItem* first = QmlTestWindow::findItem(row, "first");
    QQuickItem* second = QmlTestWindow::findItem(row, "second");
    QTest::keyClick(window.window(), Qt::Key_Tab);
    ASSERT_EQ(window.window()->activeFocusItem(), first);
    EXPECT_TRUE(ringShown(first));
    // The ring is drawn in the accent around the square.
    EXPECT_TRUE(waitFor([&] { return pixelAt(window.grab(), QPoint(19, 33)) == Theme::accent(); }));
    QTest::keyClick(window.window(), Qt::Key_Space);
    QTest::keyClick(window.window(), Qt::Key_Return);
    // One press from Space and one from Return add up to 2. The counters live on the row, and each
    // button's action reaches them through its parent.
    EXPECT_EQ(row->property("first").toInt(), 2);

    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(second));
    EXPECT_EQ(row->property("second").toInt(), 1);
    EXPECT_EQ(window.window()->activeFocusItem(), first) << "a click does not take the focus";
    EXPECT_FALSE(ringShown(second));
    // Focus stayed on the first button during the click, so a single Tab moves to the second. Had
    // the click taken the focus, this Tab would have gone past it.
    QTest::keyClick(window.window(), Qt::Key_Tab);
    EXPECT_EQ(window.window()->activeFocusItem(), second);
}

TEST(ThemedDropdownTest, SpaceOpensTheMenuAndTheFocusComesBackAfterAChoice) {
    QmlTestWindow window;
    QQuickItem* dropdown = window.load(R"(
        import Korvu.Controls
        ThemedDropdown {
            x: 20; y: 20; options: ["Un", "Deux"]; selection: "Un"
            onChosen: option => selection = option
        })");
    ASSERT_TRUE(dropdown);
    QTest::keyClick(window.window(), Qt::Key_Tab);
    ASSERT_EQ(window.window()->activeFocusItem(), dropdown);
    auto* menu = dropdown->findChild<QObject*>(QStringLiteral("dropdownMenu"));
    ASSERT_TRUE(menu);
    QTest::keyClick(window.window(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    // The menu opens by keyboard with two rows, and two Down keys end on the second, "Deux". That
    // differs from the starting "Un", so the selection proves that Return chose a row and did not
    // merely close the menu.
    QTest::keyClick(window.window(), Qt::Key_Down);
    QTest::keyClick(window.window(), Qt::Key_Down);
    QTest::keyClick(window.window(), Qt::Key_Return);
    // `visible` turns false only after the exit transition, so focus is read when the menu is
    // really gone and has handed it back to the dropdown.
    ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    EXPECT_EQ(dropdown->property("selection").toString(), "Deux");
    EXPECT_EQ(window.window()->activeFocusItem(), dropdown);
}

TEST(SharedControlsTest, ThePressActionOfTheBusDoesWhatAClickDoes) {
    QmlTestWindow window;
    QQuickItem* row = window.load(R"(
        import QtQuick
        import Korvu.Controls
        Row {
            property int presses: 0
            IconButton { objectName: "button"; systemName: "xmark"; action: () => parent.presses++ }
            ThemedSegmented {
                objectName: "switch"; options: ["Chat", "Split"]; selection: 0
                onChosen: index => selection = index
            }
        })");
    ASSERT_TRUE(row);
    // Reaches the control the way an assistive tool does, through its accessible action and with
    // no mouse or key event. ASSERT_TRUE needs a function that returns void, which this lambda is;
    // a failure leaves only the lambda, and the test goes on.
    const auto press = [](QQuickItem* item) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(node && node->actionInterface());
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press(QmlTestWindow::findItem(row, "button"));
    EXPECT_EQ(row->property("presses").toInt(), 1);
    QQuickItem* segmented = QmlTestWindow::findItem(row, "switch");
    press(QmlTestWindow::findItem(segmented, "segment1"));
    // The press changes the selection only through the snippet's onChosen handler, so this shows
    // that the accessible action emits the same signal as a click.
    EXPECT_EQ(segmented->property("selection").toInt(), 1);
    QAccessibleInterface* chat =
        QAccessible::queryAccessibleInterface(QmlTestWindow::findItem(segmented, "segment0"));
    EXPECT_FALSE(chat->state().checked) << "the other segment is no longer checked";
}

// What a screen reader is told of each shared control.
struct AccessibleCase {
    std::string name;
    // A single QML object without its imports: the test puts them in front.
    QByteArray source;
    // The item read, by its name; the control itself when empty.
    QString item;
    QAccessible::Role role;
    QString accessibleName;
    bool checked;
};

void PrintTo(const AccessibleCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedControlOnTheBus : public testing::TestWithParam<AccessibleCase> {};

TEST_P(SharedControlOnTheBus, HasItsRoleNameAndState) {
    QmlTestWindow window;
    QQuickItem* root = window.load("import QtQuick\nimport Korvu.Controls\n" + GetParam().source);
    ASSERT_TRUE(root);
    QQuickItem* control =
        GetParam().item.isEmpty() ? root : QmlTestWindow::findItem(root, GetParam().item);
    ASSERT_TRUE(control);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), GetParam().role);
    EXPECT_EQ(node->text(QAccessible::Name), GetParam().accessibleName);
    // `checked` is a one-bit integer field of the state, turned into a bool so that it compares
    // and prints like the flag of the case.
    EXPECT_EQ(bool(node->state().checked), GetParam().checked);
}

// The names come from different places: an icon button's help text first, then a French word for
// its symbol, so "xmark" without help reads "Fermer"; a segment's own label; a dropdown's current
// choice; or the name its caller gives. Only an active toggle and the selected segment are
// expected to be checked.
INSTANTIATE_TEST_SUITE_P(
    Controls, SharedControlOnTheBus,
    testing::Values(
        AccessibleCase{"IconButtonIsNamedByItsHelpText",
                       R"(IconButton { systemName: "xmark"; help: "Fermer l'apercu" })", "",
                       QAccessible::Button, "Fermer l'apercu", false},
        AccessibleCase{"IconButtonWithoutHelpIsNamedBySymbol",
                       R"(IconButton { systemName: "xmark" })", "", QAccessible::Button, "Fermer",
                       false},
        AccessibleCase{
            "ActiveToggleIsChecked",
            R"(IconButton { systemName: "sidebar.right"; toggles: true; isActive: true })", "",
            QAccessible::Button, "Panneau des fichiers", true},
        AccessibleCase{"InactiveToggleIsNotChecked",
                       R"(IconButton { systemName: "sidebar.right"; toggles: true })", "",
                       QAccessible::Button, "Panneau des fichiers", false},
        AccessibleCase{"SelectedSegmentIsACheckedRadioButton",
                       R"(ThemedSegmented { options: ["Chat", "Code"]; selection: 1 })", "segment1",
                       QAccessible::RadioButton, "Code", true},
        AccessibleCase{"OtherSegmentIsAnUncheckedRadioButton",
                       R"(ThemedSegmented { options: ["Chat", "Code"]; selection: 1 })", "segment0",
                       QAccessible::RadioButton, "Chat", false},
        AccessibleCase{"SwitchIsAGroupNamedByItsCaller",
                       R"(ThemedSegmented { options: ["Chat", "Code"]; Accessible.name: "Mode" })",
                       "", QAccessible::Grouping, "Mode", false},
        AccessibleCase{"DropdownIsAMenuButtonNamedByItsChoice",
                       R"(ThemedDropdown { options: ["Un", "Deux"]; selection: "Deux" })", "",
                       QAccessible::ButtonMenu, "Deux", false},
        AccessibleCase{"PillLabelIsStaticText", R"(PillLabel { icon: "folder"; text: "Site" })", "",
                       QAccessible::StaticText, "Site", false},
        AccessibleCase{"PlainTextIsStaticText", R"(PlainText { text: "Clonage impossible" })", "",
                       QAccessible::StaticText, "Clonage impossible", false},
        // Its text is read as text, never as its name: a body of megabytes is no name.
        AccessibleCase{"SelectableTextIsStaticText", R"(SelectableText { text: "Bonjour" })", "",
                       QAccessible::StaticText, "", false},
        AccessibleCase{"SpinnerIsAProgressBarNamedByItsCaller",
                       R"(Spinner { running: true; name: "Vérification de tes limites…" })", "",
                       QAccessible::ProgressBar, "Vérification de tes limites…", false}),
    [](const testing::TestParamInfo<AccessibleCase>& info) { return info.param.name; });

// A screen reader reads the selectable text's characters through its text, whatever its
// length; the name stays empty.
TEST(SelectableTextTest, ItsTextIsReadAsTextNotAsItsName) {
    QmlTestWindow window;
    QQuickItem* root = window.load("import QtQuick\nimport Korvu.Controls\n"
                                   "SelectableText { text: \"Bonjour à tous\" }");
    ASSERT_TRUE(root);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(QAccessible::Name), QString());
    ASSERT_TRUE(node->textInterface());
    // Reads from the first character up to the reported count, so a count that is too short would
    // cut the result and fail the comparison.
    EXPECT_EQ(node->textInterface()->text(0, node->textInterface()->characterCount()),
              QStringLiteral("Bonjour à tous"));
}

// A disabled control, read by a screen reader: `source` declares the item named "control",
// disabled while the root's `on` is false, and counts its presses in the root's `presses`.
struct DisabledCase {
    std::string name;
    QByteArray source;
};

void PrintTo(const DisabledCase& c, std::ostream* os) {
    *os << c.name;
}

class DisabledControlOnTheBus : public testing::TestWithParam<DisabledCase> {};

TEST_P(DisabledControlOnTheBus, ReadsDisabledAndRefusesItsActions) {
    QmlTestWindow window;
    // The case's source is wrapped in a Column whose properties the snippet can use by their bare
    // names. `on` starts at false, so the control is already disabled when it is first read.
    QQuickItem* root =
        window.load("import QtQuick\nimport QtQuick.Controls.Basic\nimport Korvu.Controls\n"
                    "Column {\n property bool on: false\n property int presses: 0\n" +
                    GetParam().source + "\n}");
    ASSERT_TRUE(root);
    // Qt Quick's own controls take their place on the bus as an assistive tool comes.
    QAccessible::setActive(true);
    const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
    QQuickItem* control = QmlTestWindow::findItem(root, QStringLiteral("control"));
    ASSERT_TRUE(control);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(node);
    // Role and name are taken while the control is disabled and compared once it is enabled: being
    // disabled may change the state, but not what the control says it is.
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name);
    EXPECT_TRUE(node->state().disabled) << "a disabled control reads as enabled";
    // Each action the control offers is tried, not just the press, and none may raise the counter.
    // A control with no action interface has nothing to refuse.
    if (QAccessibleActionInterface* actions = node->actionInterface())
        for (const QString& action : actions->actionNames())
            actions->doAction(action);
    EXPECT_EQ(root->property("presses").toInt(), 0) << "a disabled control acted on the bus";

    // The same node is read again without a new query, so its state has to follow the item and
    // cannot be a copy from the first reading.
    root->setProperty("on", true);
    EXPECT_FALSE(node->state().disabled) << "an enabled control reads as disabled";
    // Everything else is read as Qt reads it.
    EXPECT_EQ(node->role(), role);
    EXPECT_EQ(node->text(QAccessible::Name), name);
    // Text fields need not offer a press action, so the count is checked only where one exists. It
    // must be exactly 1: the earlier refused actions may not be carried out late, and the press
    // may not count twice.
    if (QAccessibleActionInterface* actions = node->actionInterface();
        actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(root->property("presses").toInt(), 1) << "the enabled control did not act";
    }
}

// Most rows bind the control's own `enabled` to the root's `on`. The last one binds only the
// surrounding Row, so its button is disabled by inheritance and must read and behave the same.
INSTANTIATE_TEST_SUITE_P(
    Controls, DisabledControlOnTheBus,
    testing::Values(DisabledCase{"IconButton", R"(IconButton {
            objectName: "control"; systemName: "xmark"; enabled: on; action: () => presses++ })"},
                    DisabledCase{"SheetButton", R"(SheetButton {
            objectName: "control"; text: "Enregistrer"; enabled: on; onClicked: presses++ })"},
                    DisabledCase{"PillButton", R"(PillButton {
            objectName: "control"; text: "Modèle"; enabled: on; action: () => presses++ })"},
                    // Pressed over the bus as the views' buttons are, without looking at `enabled`.
                    DisabledCase{"Button", R"(Button {
            objectName: "control"; text: "Envoyer"; enabled: on; onClicked: presses++
            Accessible.onPressAction: clicked() })"},
                    DisabledCase{"MenuItem", R"(ThemedMenuItem {
            objectName: "control"; text: "Supprimer"; enabled: on; onTriggered: presses++ })"},
                    DisabledCase{"CheckBox", R"(CheckBox {
            objectName: "control"; text: "Rappels"; enabled: on; onClicked: presses++
            Accessible.onPressAction: clicked() })"},
                    DisabledCase{"TabButton", R"(TabButton {
            objectName: "control"; text: "Modeles"; enabled: on; onClicked: presses++ })"},
                    DisabledCase{"TextField", R"(TextField {
            objectName: "control"; placeholderText: "e-mail"; enabled: on })"},
                    DisabledCase{"PasswordField", R"(TextField {
            objectName: "control"; placeholderText: "mot de passe"; enabled: on
            echoMode: TextInput.Password })"},
                    DisabledCase{"ButtonInADisabledRow", R"(Row {
            enabled: on
            Button {
                objectName: "control"; text: "Envoyer"; onClicked: presses++
                Accessible.onPressAction: clicked()
            } })"}),
    [](const testing::TestParamInfo<DisabledCase>& info) { return info.param.name; });

TEST(SpinnerTest, TurnsInLightDotsOnTheDarkBackground) {
    QmlTestWindow window(96, 96);
    QQuickItem* root = window.load(R"(import QtQuick
import Korvu.Controls
Rectangle {
    width: 96
    height: 96
    color: Theme.bg
    Spinner {
        objectName: "spinner"
        anchors.centerIn: parent
        width: 64
        height: 64
        running: true
    }
})");
    ASSERT_TRUE(root);
    auto* spinner = QmlTestWindow::findItem(root, QStringLiteral("spinner"));
    ASSERT_TRUE(spinner);
    // Its dots stand out from the window's background: lighter by a third of the scale at least.
    const auto lightDots = [&] {
        // A new picture is taken at each try, because the dots move and one frame may catch too
        // few of them.
        const QImage image = window.grab();
        // The 64-unit spinner is centred in a 96-unit window, so its box runs from 16 to 80 both
        // ways. Only pixels in that box are counted, 4096 in all.
        const QRectF box =
            spinner->mapRectToScene(QRectF(0, 0, spinner->width(), spinner->height()));
        int light = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                if (pixelAt(image, QPoint(x, y)).lightness() > Theme::bg().lightness() + 80)
                    ++light;
        return light;
    };
    // More than 20 light pixels are asked for, so a few stray ones do not pass for a spinner,
    // while the exact shape and phase of the dots stay free.
    EXPECT_TRUE(waitFor([&] { return lightDots() > 20; })) << "the spinner cannot be seen";
    // An unset variable reads as empty, and then nothing is written. The folder is made first
    // because saving a picture does not create directories.
    if (const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + "/spinner.png"));
    }
}

TEST(CardBackgroundTest, FillsItsShapeWithAHighlightAboveAndAShadowBelow) {
    QmlTestWindow window;
    // Set before the card is loaded, so that the shadow falls on a known colour and its darkening
    // can be measured against the same token.
    window.window()->setColor(Theme::bg());
    QQuickItem* card = window.load(R"(
        import Korvu.Controls
        CardBackground { x: 40; y: 40; width: 200; height: 100; radius: 9; fill: "#1c1f24" })");
    ASSERT_TRUE(card);
    const QImage image = window.grab();
    // The middle of a card that covers x 40 to 239 and y 40 to 139. The snippet's fill is written
    // out as a literal, which has to stay equal to the surface token for this to hold.
    EXPECT_EQ(pixelAt(image, QPoint(140, 90)), Theme::surface());
    // The top border is a touch lighter than the fill; the bottom border is the fill itself.
    const QColor top = pixelAt(image, QPoint(140, 40));
    EXPECT_GT(top.lightness(), Theme::surface().lightness());
    // Row 139 is the last one inside the card, 40 + 100 - 1.
    EXPECT_EQ(pixelAt(image, QPoint(140, 139)), Theme::surface());
    // Below the card the shadow darkens the background, and fades out further down.
    const QColor under = pixelAt(image, QPoint(140, 141));
    EXPECT_LT(under.lightness(), Theme::bg().lightness());
    // The shadow is short: row 141 is still darker than the background, and by row 150 the plain
    // background must be back.
    EXPECT_EQ(pixelAt(image, QPoint(140, 150)), Theme::bg());
}

TEST(PlainTextTest, MarkupIsShownAsItsCharacters) {
    QmlTestWindow window;
    QQuickItem* text = window.load(R"(
        import Korvu.Controls
        PlainText { text: "<b>gras</b> &amp; <a href='x'>lien</a>" })");
    ASSERT_TRUE(text);
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    // The width the text has when every character of the markup is drawn. Read as rich text, the
    // tags would vanish and `&amp;` would shrink to one character, leaving a far narrower item.
    // The 12 pixels must match the control's font size.
    const qreal literal =
        QFontMetricsF(font).horizontalAdvance("<b>gras</b> &amp; <a href='x'>lien</a>");
    EXPECT_NEAR(text->implicitWidth(), literal, 2.0);
    EXPECT_TRUE(text->property("hoveredLink").toString().isEmpty());
}

// The gallery of every control: the token swatches are drawn in the tokens' colours. With
// KORVU_SCREENSHOT_DIR set, the picture is saved there as controls-gallery.png.
TEST(ControlsGalleryTest, DrawsEveryControlInTheTokenColours) {
    // The gallery is read from the source tree through a path fixed when the tests are compiled,
    // so that tree has to be there when they run.
    QFile file(QStringLiteral(KORVU_SOURCE_DIR "/tests/ui/ControlsGallery.qml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QmlTestWindow window(760, 560);
    QQuickItem* gallery = window.load(file.readAll());
    ASSERT_TRUE(gallery);
    auto* hovered = QmlTestWindow::findItem(gallery, QStringLiteral("iconHovered"));
    ASSERT_TRUE(hovered);
    // The pointer rests on one icon button before the picture is taken, so the gallery also shows
    // the hovered look.
    movePointer(window, QmlTestWindow::centreOf(hovered));
    ASSERT_TRUE(waitFor([&] { return hovered->property("hovering").toBool(); }));

    // One picture serves all the pixel checks and is also the one saved, so what is kept on disk
    // is what was judged.
    const QImage image = window.grab();
    // The swatches with a token are compared with Theme itself and follow a change of palette. The
    // two "dossier" entries are compared with literal colours and have to be edited by hand.
    const QList<std::pair<QString, QColor>> swatches{
        {"swatch-panel", Theme::panel()},     {"swatch-surface", Theme::surface()},
        {"swatch-text", Theme::text()},       {"swatch-accent", Theme::accent()},
        {"swatch-warning", Theme::warning()}, {"swatch-danger", Theme::danger()},
        {"dossier-vert", QColor("#7bc98a")},  {"dossier-bleu", QColor("#74b3dc")},
    };
    for (const auto& [name, color] : swatches) {
        auto* swatch = QmlTestWindow::findItem(gallery, name);
        ASSERT_TRUE(swatch) << name.toStdString();
        EXPECT_EQ(pixelAt(image, QmlTestWindow::centreOf(swatch)), color) << name.toStdString();
    }
    auto* gradient = QmlTestWindow::findItem(gallery, QStringLiteral("accentGradient"));
    ASSERT_TRUE(gradient);
    const QPointF corner = gradient->mapToScene(QPointF(0, 0));
    // Both samples lie 40 units in from the left, one 2 units from the top and one 36, so they
    // differ only in height. The gradient must run from lighter above to darker below; no exact
    // shade is asked for.
    const QColor top = pixelAt(image, (corner + QPointF(40, 2)).toPoint());
    const QColor bottom = pixelAt(image, (corner + QPointF(40, 36)).toPoint());
    EXPECT_GT(top.lightness(), bottom.lightness());

    if (const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + "/controls-gallery.png"));
    }
}

} // namespace

// A long text keeps its shaping where its script needs it to read.
struct ShapingCase {
    const char* name;
    // Must end with a null character, as the string literals do, because fromUtf16 is given no
    // length.
    const char16_t* text;
    bool needs;
};

TEST(TypedTextTest, TellsTheScriptsThatNeedShaping) {
    // One character that needs shaping is enough for the whole text: the Arabic case starts with
    // plain "abc", and the last case is Latin but for its combining accent U+0301. The special
    // spaces and the euro sign in the first case must not count as such.
    for (const ShapingCase& c :
         {ShapingCase{"latin", u"Bonjour, ca va ? 12\u202F500\u00A0\u20AC", false},
          ShapingCase{"cyrillic and greek", u"\u041F\u0440\u0438\u0432\u0435\u0442 \u03B1\u03B2",
                      false},
          ShapingCase{"chinese", u"\u4F60\u597D", false},
          ShapingCase{"arabic", u"abc \u0645\u0631\u062D\u0628\u0627", true},
          ShapingCase{"devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947", true},
          ShapingCase{"combining accent", u"e\u0301te", true}}) {
        EXPECT_EQ(TypedText::needsShaping(QString::fromUtf16(c.text)), c.needs) << c.name;
    }
}

TEST(TypedTextTest, KeepsWhatIsTypedAndReadsLineAndParagraphBreaksAsLineFeeds) {
    const QString raw = QString::fromUtf16(u"a\u00A0b\u202Fc\u2028d\u2029e");
    // U+2028 and U+2029 each become one line feed, while the no-break spaces U+00A0 and U+202F
    // stay as typed. QTextDocument::toPlainText would turn U+00A0 into an ordinary space, so it
    // cannot stand in for this reading.
    EXPECT_EQ(TypedText::fromRaw(raw), QString::fromUtf16(u"a\u00A0b\u202Fc\nd\ne"));
}

// A text's size as the window's text views take it: its lines, however they end, and its rows,
// a line longer than a piece counting as its pieces.
TEST(TextIntakeTest, MeasuresCharactersLinesAndRows) {
    // Lines are the breaks plus one, so an empty text has 1 line and "a\nb\n" has 3; a carriage
    // return followed by a line feed is a single break. A piece holds 200 characters: 200 give one
    // row and 201 give two. In the last case 450 give 200 + 200 + 50, three rows, and "y" adds the
    // fourth.
    const struct {
        const char* name;
        QString text;
        qsizetype lines;
        qsizetype rows;
    } cases[] = {
        {"empty", "", 1, 1},
        {"one short line", "abc", 1, 1},
        {"line feeds", "a\nb\n", 3, 3},
        {"carriage returns, alone and before a line feed", "a\rb\r\nc", 3, 3},
        {"the separators", QString::fromUtf16(u"a\u2028b\u2029c"), 3, 3},
        {"a line of one piece", QString(200, u'x'), 1, 1},
        {"a line of two pieces", QString(201, u'x'), 1, 2},
        {"long and short", QString(450, u'x') + "\n" + "y", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextIntake::Size size = TextIntake::measure(c.text);
        // Characters are counted as QString counts them, in UTF-16 units with the line breaks
        // included.
        EXPECT_EQ(size.characters, c.text.size());
        EXPECT_EQ(size.lines, c.lines);
        EXPECT_EQ(size.rows, c.rows);
    }
}

// Every editable field judges a paste, a drop and a text typed in at once before its view takes
// any of it: past its bound the text is refused at once, the field keeps what was typed, and an
// alert line beside it names the whole text's sizes and the bound; the next key puts it away.
// Within the bound the text goes in. A single-line field says when it would cut.
TEST(TextIntakeTest, AFieldRefusesATextPastItsBoundAndSaysWhy) {
    // Comes before the form is loaded and any text is sent, as the refusals checked below depend
    // on it.
    TextIntake::install();
    const auto lines = [](const QString& line, int count) { return line.repeated(count); };
    enum class How {
        Paste,
        Drop,
        Commit,
        Keys
    };
    // The expected sizes are those of the whole resulting text, so they include the 6 characters
    // of "avant " typed first. 500,000 times "a\n" gives 1,000,006 characters on 500,001 lines:
    // under the character bound, refused for its lines alone. The thousand longer lines make
    // 42,006 characters on 1,001 lines and go in. A field of one line is told its character bound
    // only.
    const struct {
        const char* name;
        const char* field;
        How how;
        QString incoming;
        // The start of the alert, or empty when the text is taken.
        QString said;
    } cases[] = {
        {"500,000 short lines pasted", "area", How::Paste, lines("a\n", 500'000),
         "Collage refuse : le texte ferait " + TextCuts::number(1'000'006) + " caracteres sur " +
             TextCuts::number(500'001) + " lignes, trop pour ce champ (" +
             TextCuts::number(1'048'576) + " caracteres et " + TextCuts::number(20'000) +
             " lignes au plus). Rien n'est colle, ton texte reste tel quel."},
        {"2 MB on one line pasted", "area", How::Paste, QString(2 * 1024 * 1024, u'x'),
         "Collage refuse : le texte ferait " + TextCuts::number(2 * 1024 * 1024 + 6) +
             " caracteres sur 1 lignes"},
        {"1,000 lines pasted", "area", How::Paste, lines(QString(41, u'l') + "\n", 1'000), ""},
        {"2 MB dropped", "area", How::Drop, QString(2 * 1024 * 1024, u'x'), "Depot refuse : "},
        {"2 MB typed in at once", "area", How::Commit, QString(2 * 1024 * 1024, u'x'),
         "Saisie refusee : "},
        {"40,000 characters pasted on one line", "line", How::Paste, QString(40'000, u'x'),
         "Collage refuse : le texte ferait " + TextCuts::number(40'006) +
             " caracteres, trop pour ce champ d'une ligne (" + TextCuts::number(32'767) +
             " caracteres au plus)."},
        {"1,000 characters pasted on one line", "line", How::Paste, QString(1'000, u'x'), ""},
        {"typed past a short field's length", "short", How::Keys, "de plus",
         "Saisie refusee : le texte ferait 11 caracteres, trop pour ce champ d'une ligne (10 "
         "caracteres au plus)."},
    };
    // One window and one form serve all the cases, so each case empties its field first and the
    // refused ones put their alert away at the end.
    QmlTestWindow window(700, 500);
    QQuickItem* form = window.load(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        Column {
            width: 700; height: 500
            TextArea { objectName: "area"; width: 700; height: 300 }
            TextField { objectName: "line"; width: 700 }
            TextField { objectName: "short"; width: 700; maximumLength: 10 }
        })");
    ASSERT_TRUE(form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* field = QmlTestWindow::findItem(form, QString::fromUtf8(c.field));
        ASSERT_TRUE(field);
        field->setProperty("text", QString());
        field->forceActiveFocus();
        // Keys go to whichever item has the focus, so typing has to wait until the field really
        // holds it.
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
        for (const char typed : std::string("avant "))
            QTest::keyClick(window.window(), typed);
        const QString typed = TypedText::of(field);
        ASSERT_EQ(typed, "avant ");
        // Started after the typing, so that it times only the paste, drop, commit or keys of the
        // case.
        QElapsedTimer held;
        held.start();
        switch (c.how) {
        case How::Paste:
            QGuiApplication::clipboard()->setText(c.incoming);
            QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
            break;
        case How::Drop: {
            QMimeData data;
            data.setText(c.incoming);
            const QPointF at(20, 20);
            // The drop is sent straight to the field, with a drag enter first as in a real drag.
            // Both events point to the same QMimeData without owning it, so it has to outlive the
            // two calls.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(field, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(field, &drop);
            break;
        }
        case How::Commit: {
            // An input method delivers its text as one commit, so the field meets all 2 MB in a
            // single event and without any key press.
            QInputMethodEvent commit;
            commit.setCommitString(c.incoming);
            QCoreApplication::sendEvent(field, &commit);
            break;
        }
        case How::Keys:
            // Here each key is judged on its own. "avant " and "de p" fill the 10 characters, and
            // each key after that would make 11, which is why the alert says 11 and not 13.
            // toLatin1 limits such a case to Latin-1 characters.
            for (const QChar typed : c.incoming)
                QTest::keyClick(window.window(), typed.toLatin1());
            break;
        }
        // Laid out by the view, the largest held the window for minutes.
        EXPECT_LT(held.elapsed(), 2000);
        // The search starts at the window's content item because the line stands beside the field
        // and not inside it. It is repeated for each case, and finding none counts as no alert.
        QQuickItem* alert = QmlTestWindow::findItem(window.window()->contentItem(),
                                                    QStringLiteral("intakeRefusal"));
        const bool alerting = alert && alert->isVisible() && alert->parentItem()->isVisible();
        if (c.said.isEmpty()) {
            // The text taken must be complete, right behind what was typed, with nothing cut and
            // no alert left over from an earlier case.
            EXPECT_EQ(TypedText::of(field), typed + c.incoming);
            EXPECT_FALSE(alerting);
            continue;
        }
        if (c.how == How::Keys)
            EXPECT_EQ(TypedText::of(field), "avant de p") << "what fits is typed";
        else
            EXPECT_EQ(TypedText::of(field), typed);
        ASSERT_TRUE(alerting) << "nothing said";
        const QString said = alert->property("text").toString();
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        // The start is compared with the case and the end with this fixed promise, so the cases
        // that give only the first words still check that the message is whole.
        EXPECT_TRUE(said.endsWith("ton texte reste tel quel.")) << said.toStdString();
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(alert);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->role(), QAccessible::AlertMessage);
        // Picks out the first case, the only paste of 500,000 times 2 characters, so a single
        // picture is saved, and only when the variable names a folder.
        if (c.how == How::Paste && c.incoming.size() == 1'000'000) {
            const QString folder = qEnvironmentVariable("KORVU_SCREENSHOTS");
            if (!folder.isEmpty()) window.grab().save(folder + "/field-paste-refused.png");
        }
        // The next key taken puts the line away.
        QTest::keyClick(window.window(), Qt::Key_Backspace);
        // The refusal left the focus in the field, so the key reaches it. The line's parent is
        // what gets hidden, and waiting for that also clears the window for the next case.
        EXPECT_TRUE(waitFor([&] { return !alert->parentItem()->isVisible(); }));
    }
}
