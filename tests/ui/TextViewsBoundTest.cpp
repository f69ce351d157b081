#include "QmlTestWindow.h"
#include "agent/ToolFrame.h"
#include "mail/views/LecteurHTML.h"
#include "support/ProcessMemory.h"
#include "support/WebEngineReady.h"
#include "ui/main/chat/ToolInspector.h"
#include "ui/main/transcript/CodeChunks.h"
#include "ui/main/transcript/LiveText.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickTextDocument>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MailPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MissionsPlugin)

// Every view that shows a text from outside, handed a text of each hard shape: it shows the
// text's head, stays within 200 MB more than before, and, where it scrolls, reaches its end by
// keys. Each case runs in a process of its own, so that what one case left does not count in
// the next.

namespace {

double residentMegabytes() {
    return double(ProcessMemory::residentBytes()) / 1048576.0;
}

struct Shape {
    const char* name;
    std::function<QString()> make;
};

// One line of 2,000,000 characters, words of eight letters.
QString oneLongLine() {
    QString text;
    text.reserve(2000000);
    for (int i = 0; i < 2000000; ++i)
        text += i % 9 == 8 ? QChar(u' ') : QChar(u'a' + i % 26);
    return text;
}

// 20,000,000 characters of short lines.
QString manyShortLines() {
    QString text;
    text.reserve(20000100);
    for (int i = 0; text.size() < 20000000; ++i)
        text += QStringLiteral("ligne %1 du texte\n").arg(i);
    return text;
}

struct View {
    const char* name;
    QByteArray source;
    // Hands the text to the view.
    std::function<void(QQuickItem*, const QString&)> hand;
    // The item that scrolls, by object name; empty when the view does not scroll itself.
    QString scroller;
    // Whether it shows a head of the text and says the text is cut.
    bool saysCut = false;
};

void setText(QQuickItem* view, const char* property, const QString& text) {
    view->setProperty(property, text);
}

// The encoded diff of a write of `text` into a new file, as the agent keeps it; a text with
// too many lines for a diff is kept as its lines added.
QString diffOf(const QString& text) {
    if (const std::optional<QString> diff = ToolFrame::diffText(QString(), text)) return *diff;
    QString encoded;
    for (const QStringView line : QStringView(text).split(u'\n'))
        encoded.append(u'+').append(line).append(u'\n');
    return encoded;
}

const QList<View>& views() {
    static const QList<View> all = {
        {"TranscriptParagraph",
         "import Korvu.Transcript\nMarkdownView { width: 760 }",
         [](QQuickItem* v, const QString& t) { setText(v, "text", t); },
         {},
         true},
        {"CodeBlock",
         "import Korvu.Transcript\nCodeBlockView { width: 760; language: \"js\"; deplie: true }",
         [](QQuickItem* v, const QString& t) { setText(v, "code", t); },
         {},
         true},
        {"CodeWindow", "import Korvu.Transcript\nFenetreCodeView { width: 760; height: 500 }",
         [](QQuickItem* v, const QString& t) { setText(v, "code", t); },
         QStringLiteral("codeWindowLines")},
        {"ToolCard", "import Korvu.Chat\nToolDetailBody { width: 760 }",
         [](QQuickItem* v, const QString& t) {
             v->setProperty("tool", QVariantMap{{QStringLiteral("output"), t}});
         },
         QStringLiteral("outputForm")},
        {"DiffCard", "import Korvu.Chat\nToolDetailBody { width: 760 }",
         [](QQuickItem* v, const QString& t) {
             v->setProperty("tool", QVariantMap{{QStringLiteral("diff"), diffOf(t)}});
         },
         QStringLiteral("diffView")},
        {"QuestionCard",
         "import Korvu.Chat\nQuestionCardView { width: 760; options: [\"oui\", \"non\"] }",
         [](QQuickItem* v, const QString& t) { setText(v, "text", t); },
         {},
         true},
        {"ReaderFallback",
         // An HTML too large for the web view: the plain text is shown instead.
         "import Korvu.Mail\nLecteurHTMLView { width: 760; height: 500; html: \"x\".repeat(" +
             QByteArray::number(LecteurHTML::tailleMax + 1) + ") }",
         [](QQuickItem* v, const QString& t) { setText(v, "texteDeRepli", t); },
         QStringLiteral("repliTexte")},
        {"ReadOnlyView",
         "import Korvu.Controls\nTextLines { objectName: \"readOnly\"; width: 760; height: 500;"
         " model: TextLinesModel {} }",
         [](QQuickItem* v, const QString& t) {
             v->property("model").value<QObject*>()->setProperty("text", t);
         },
         QStringLiteral("readOnly")},
    };
    return all;
}

const QList<Shape>& shapes() {
    static const QList<Shape> all = {{"OneLineOf2MB", oneLongLine},
                                     {"ShortLinesOf20MB", manyShortLines}};
    return all;
}

// Whether a drawn text item under `root` shows a text that `holds`.
bool showsText(QQuickItem* root, const std::function<bool(const QString&)>& holds) {
    if (!root->isVisible()) return false;
    QString shown;
    if (auto* document = root->property("textDocument").value<QQuickTextDocument*>())
        shown = document->textDocument()->toPlainText();
    else if (root->inherits("QQuickText"))
        shown = root->property("text").toString();
    if (holds(shown)) return true;
    const QList<QQuickItem*> children = root->childItems();
    return std::any_of(children.cbegin(), children.cend(),
                       [&holds](QQuickItem* child) { return showsText(child, holds); });
}

bool showsHead(QQuickItem* root, const QString& head) {
    return showsText(root, [&head](const QString& shown) { return shown.startsWith(head); });
}

// The longest accessible name under `root`.
QString longestName(QQuickItem* root) {
    QString longest;
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root))
        longest = node->text(QAccessible::Name);
    for (QQuickItem* child : root->childItems()) {
        const QString name = longestName(child);
        if (name.size() > longest.size()) longest = name;
    }
    return longest;
}

// The flickable that scrolls, under the item named `name` (itself, or a scroll view's).
QQuickItem* flickableOf(QQuickItem* item) {
    if (item->property("atYEnd").isValid()) return item;
    return item->property("contentItem").value<QQuickItem*>();
}

class TextViewsBound : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(TextViewsBound, ShowsItsHeadWithinBoundsAndReachesItsEnd) {
    const View& view = views().at(std::get<0>(GetParam()));
    const QString text = shapes().at(std::get<1>(GetParam())).make();
    QmlTestWindow window(800, 560);
    QQuickItem* item = window.load(view.source);
    ASSERT_TRUE(item);
    ASSERT_TRUE(window.waitForFrames());
    const double before = residentMegabytes();

    view.hand(item, text);
    const QString head = text.left(12);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.waitForFrames() && showsHead(item, head); }, 60000))
        << "the head of the text is not shown";

    if (view.saysCut)
        EXPECT_TRUE(showsText(item, [](const QString& shown) {
            return shown.contains(QStringLiteral("Texte coupé ici"));
        })) << "nothing says the text is cut";

    const QByteArray shots = qgetenv("KORVU_SCREENSHOT_DIR");
    const QString shot = QString::fromLocal8Bit(shots) + u'/' + QLatin1String(view.name) + u'-' +
                         QLatin1String(shapes().at(std::get<1>(GetParam())).name);
    if (!shots.isEmpty()) {
        EXPECT_TRUE(window.grab().save(shot + QStringLiteral("-head.png")));
        if (view.scroller.isEmpty()) {
            // Its foot, brought into sight.
            item->setY(std::min(0.0, window.window()->height() - item->height()));
            EXPECT_TRUE(window.waitForFrames());
            EXPECT_TRUE(window.grab().save(shot + QStringLiteral("-foot.png")));
            item->setY(0);
        }
    }

    if (!view.scroller.isEmpty()) {
        QQuickItem* scroller = QmlTestWindow::findVisibleItem(item, view.scroller);
        if (!scroller && item->objectName() == view.scroller) scroller = item;
        ASSERT_TRUE(scroller);
        QQuickItem* flickable = flickableOf(scroller);
        ASSERT_TRUE(flickable);
        scroller->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.window(), Qt::Key_PageDown);
        QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window.waitForFrames() && flickable->property("atYEnd").toBool(); },
            20000))
            << "the end is not reached by keys";
        if (!shots.isEmpty()) EXPECT_TRUE(window.grab().save(shot + QStringLiteral("-end.png")));
        QTest::keyClick(window.window(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window.waitForFrames() && flickable->property("atYBeginning").toBool(); },
            20000));
    }
    const QString name = longestName(item);
    EXPECT_LE(name.size(), 301) << "a name carries the text: " << name.left(80).toStdString();
    const double growth = residentMegabytes() - before;
    if (ProcessMemory::measured) EXPECT_LE(growth, 200) << "the view took " << growth << " MB";
    std::printf("%s with %s: %+.0f MB\n", view.name, shapes().at(std::get<1>(GetParam())).name,
                growth);
}

INSTANTIATE_TEST_SUITE_P(Views, TextViewsBound,
                         testing::Combine(testing::Range(0, int(views().size())),
                                          testing::Range(0, int(shapes().size()))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(views().at(std::get<0>(info.param)).name) + "_" +
                                    shapes().at(std::get<1>(info.param)).name;
                         });

} // namespace

namespace {

// The characters of the text items under `root` that are in the scene and drawn.
qsizetype drawnCharacters(QQuickItem* root) {
    if (!root->isVisible() || !root->window()) return 0;
    qsizetype drawn = 0;
    if (auto* document = root->property("textDocument").value<QQuickTextDocument*>())
        drawn += document->textDocument()->characterCount();
    else if (root->inherits("QQuickText"))
        drawn += root->property("text").toString().size();
    for (QQuickItem* child : root->childItems())
        drawn += drawnCharacters(child);
    return drawn;
}

// An unfolded block of each hard shape, scrolled through: a frame draws at most the block's
// head, whatever the shape. A long line is shown as rows of a piece each that are all in sight
// at once, so the head alone bounds it.
TEST(TextViewsBoundCodeBlock, DrawsAtMostItsHeadWhereverItIsScrolled) {
    for (const Shape& shape : shapes()) {
        QmlTestWindow window(800, 560);
        QQuickItem* flickable = window.load(
            "import QtQuick\nimport Korvu.Transcript\nFlickable { width: 800; height: 560;"
            " contentHeight: block.height; CodeBlockView { id: block; objectName: \"block\";"
            " width: 760; language: \"js\"; deplie: true } }");
        ASSERT_TRUE(flickable);
        QQuickItem* block = QmlTestWindow::findVisibleItem(flickable, QStringLiteral("block"));
        ASSERT_TRUE(block);
        block->setProperty("code", shape.make());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.waitForFrames() && block->height() > 100; },
                                    20000));
        // The head, its cut line and the header.
        const qsizetype bound = 21000;
        for (const double at : {0.0, 0.5, 1.0}) {
            flickable->setProperty("contentY", at * std::max(0.0, block->height() - 560));
            ASSERT_TRUE(window.waitForFrames());
            ASSERT_TRUE(window.waitForFrames());
            const qsizetype drawn = drawnCharacters(block);
            std::printf("%s scrolled to %.0f%%: %lld characters in the scene\n", shape.name,
                        at * 100, qint64(drawn));
            EXPECT_GT(drawn, 0);
            EXPECT_LE(drawn, bound) << shape.name << " scrolled to " << at;
        }
    }
}

// Where a block is cut: a tall block of ordinary lines shows far more than a paragraph's head
// (its rows out of sight are not drawn), a block of long lines a paragraph's head.
TEST(TextViewsBoundCodeBlock, OnlyLongLinesBringTheHeadDownToAParagraphs) {
    struct Case {
        const char* name;
        QString code;
        qsizetype shownAtLeast;
        bool cut;
    };
    const QString line = QString(59, u'x') + u'\n';
    const QString longLine = QString(5000, u'y') + u'\n';
    const Case cases[] = {
        {"1,000 lines of 60", line.repeated(1000), 60000, false},
        {"3,000 lines of 60", line.repeated(3000), 90000, true},
        {"ordinary lines, then long ones", line.repeated(200) + longLine.repeated(10),
         12000 + 15000, true},
    };
    for (const Case& c : cases) {
        CodeChunks chunks;
        chunks.setCode(c.code);
        EXPECT_EQ(!chunks.cutNote().isEmpty(), c.cut) << c.name;
        qsizetype shown = 0;
        for (int row = 0; row < chunks.rowCount(); ++row)
            shown += chunks.piece(row).text.size() + 1;
        EXPECT_GE(shown, c.shownAtLeast) << c.name;
        EXPECT_LE(shown, CodeChunks::shownLimit + chunks.rowCount()) << c.name;
    }
}

} // namespace

namespace {

// The other texts from outside, each in the view that shows it: a request of megabytes, a label
// of megabytes, lists of thousands of items with one of megabytes, a prompt of megabytes. Each
// view shows a head and, where it cut, our line saying so; it stays within 200 MB more than
// before and names nothing longer than 301 characters. How long the main thread was held is
// printed, not checked: a time belongs to a benchmark.
struct DataView {
    const char* name;
    QByteArray source;
    // Hands the data to the view; what it makes for the view lives under `keep`.
    std::function<void(QQuickItem*, QObject* keep)> hand;
    // The head the view shows, and the start of our line it shows with it ("" for none).
    QString head;
    QString says;
    // A list, by object name, that shows the text whole in rows ("" for none).
    QString rows = {};
};

// Made once, before the clock starts.
const QString& longLine() {
    static const QString line = oneLongLine();
    return line;
}

// 3,000 items, the second one of 2,000,000 characters.
QStringList manyItems(const QString& word) {
    QStringList items;
    for (int i = 0; i < 3000; ++i)
        items.append(QStringLiteral("%1 %2").arg(word).arg(i));
    items[1] = longLine();
    return items;
}

// A grep's pattern of 5,000,000 characters, as the model wrote it.
const QString& hugeLabel() {
    static const QString label = QStringLiteral("motif ") + QString(5000000, u'x');
    return label;
}

QVariantMap toolOf(const QString& label) {
    return {{QStringLiteral("id"), QStringLiteral("t")},
            {QStringLiteral("tool"), QStringLiteral("grep")},
            {QStringLiteral("label"), label},
            {QStringLiteral("verb"), QStringLiteral("Recherche texte")},
            {QStringLiteral("icon"), QStringLiteral("magnifyingglass")},
            {QStringLiteral("viewablePage"), QString()},
            {QStringLiteral("previewLine"), QStringLiteral("3 lignes")},
            {QStringLiteral("output"), QStringLiteral("3 lignes")}};
}

void handMessage(QQuickItem* view, QObject* keep, const QString& text) {
    auto* body = new LiveText(keep);
    body->setText(text);
    view->setProperty("body", QVariant::fromValue(body));
}

const QByteArray missionRow =
    "import Korvu.Missions\nMissionRow { width: 760; missionId: \"m\"; prompt: \"\";"
    " status: \"terminee\"; statusLabel: \"Terminée\"; statusColor: \"green\";"
    " projectName: \"Mon site\"; scheduledText: \"\"; recurrenceText: \"\"; stepText: \"\";"
    " durationText: \"\"; filesText: \"\"; summary: \"\"; filesChanged: [];"
    " hasConversation: true; canRetry: false; running: false; expanded: true }";

const QList<DataView>& dataViews() {
    static const QList<DataView> all = {
        {"UserMessageOf2MB", "import Korvu.Chat\nMessageView { width: 760; role: \"user\" }",
         [](QQuickItem* v, QObject* keep) { handMessage(v, keep, longLine()); },
         longLine().left(12), QStringLiteral("Texte coupé ici")},
        {"UserMessageOf100000Lines",
         "import Korvu.Chat\nMessageView { width: 760; role: \"user\" }",
         [](QQuickItem* v, QObject* keep) {
             handMessage(v, keep, QStringLiteral("ligne du texte\n").repeated(100000));
         },
         QStringLiteral("ligne du texte"), QStringLiteral("Texte coupé ici")},
        {"SystemNoteOf2MB", "import Korvu.Chat\nMessageView { width: 760; role: \"system\" }",
         [](QQuickItem* v, QObject* keep) { handMessage(v, keep, longLine()); },
         longLine().left(12), QStringLiteral("Texte coupé ici")},
        {"ToolRowLabelOf5MB",
         "import Korvu.Chat\nToolBlockView { width: 760 }",
         [](QQuickItem* v, QObject*) { v->setProperty("tool", toolOf(hugeLabel())); },
         QStringLiteral("motif xxx"),
         {}},
        {"ToolCardLabelOf5MB",
         "import Korvu.Chat\nToolBlockView { width: 760; inspectable: false }",
         [](QQuickItem* v, QObject*) { v->setProperty("tool", toolOf(hugeLabel())); },
         QStringLiteral("motif xxx"),
         {}},
        {"ToolCardPreviewOf2MB",
         "import Korvu.Chat\nToolBlockView { width: 760; inspectable: false }",
         [](QQuickItem* v, QObject*) {
             QVariantMap tool = toolOf(QStringLiteral("motif"));
             tool.insert(QStringLiteral("previewLine"), longLine());
             tool.insert(QStringLiteral("output"), longLine());
             v->setProperty("tool", tool);
         },
         longLine().left(12),
         {}},
        {"InspectorLabelOf5MB",
         "import Korvu.Chat\nToolInspectorView { width: 760; height: 500 }",
         [](QQuickItem* v, QObject* keep) {
             auto* inspector = new ToolInspector(keep);
             ToolInvocation call;
             call.tool = QStringLiteral("grep");
             call.label = hugeLabel();
             call.output = QStringLiteral("3 lignes");
             inspector->setInvocation(call);
             v->setProperty("model", QVariant::fromValue(inspector));
         },
         QStringLiteral("motif xxx"),
         {},
         QStringLiteral("inspectorWholeLabel")},
        {"PlanOf3000StepsWithA2MBStep", "import Korvu.Chat\nPlanChecklistView { width: 760 }",
         [](QQuickItem* v, QObject*) {
             v->setProperty("steps", manyItems(QStringLiteral("etape")));
             v->setProperty("current", 2);
         },
         QStringLiteral("etape 0"), QStringLiteral("Liste coupée ici")},
        {"QuestionOf3000Options",
         "import Korvu.Chat\nQuestionCardView { width: 760; text: \"Laquelle ?\" }",
         [](QQuickItem* v, QObject*) {
             v->setProperty("options", manyItems(QStringLiteral("option")));
         },
         QStringLiteral("option 0"), QStringLiteral("Liste coupée ici")},
        {"MissionOf2MBPrompt",
         missionRow,
         [](QQuickItem* v, QObject*) { v->setProperty("prompt", longLine()); },
         longLine().left(12),
         {}},
    };
    return all;
}

class DataViewsBound : public testing::TestWithParam<int> {};

TEST_P(DataViewsBound, ShowsAHeadWithinBounds) {
    const DataView& view = dataViews().at(GetParam());
    QmlTestWindow window(800, 560);
    QQuickItem* item = window.load(view.source);
    ASSERT_TRUE(item);
    ASSERT_TRUE(window.waitForFrames());
    QObject keep;
    // The data, made before the clock starts.
    longLine();
    hugeLabel();
    const double before = residentMegabytes();

    // The longest time between two frames, from the hand-over to the head shown.
    QElapsedTimer clock;
    qint64 lastFrame = 0;
    qint64 longestStall = 0;
    const QMetaObject::Connection frames =
        QObject::connect(window.window(), &QQuickWindow::frameSwapped, &keep, [&] {
            longestStall = std::max(longestStall, clock.elapsed() - lastFrame);
            lastFrame = clock.elapsed();
        });
    clock.start();
    view.hand(item, &keep);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.waitForFrames() && showsHead(item, view.head); }, 60000))
        << "the head is not shown";
    if (!view.rows.isEmpty())
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* list = QmlTestWindow::findVisibleItem(item, view.rows);
                return window.waitForFrames() && list && list->property("count").toInt() > 0 &&
                       showsHead(list, view.head);
            },
            60000))
            << "the whole text is not shown in rows";
    longestStall = std::max(longestStall, clock.elapsed() - lastFrame);
    QObject::disconnect(frames);
    if (!view.says.isEmpty())
        EXPECT_TRUE(showsText(item, [&view](const QString& shown) {
            return shown.contains(view.says);
        })) << "nothing says it is cut";

    const QByteArray shots = qgetenv("KORVU_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        const QString shot =
            QString::fromLocal8Bit(shots) + u'/' + QLatin1String(view.name) + QStringLiteral("-");
        EXPECT_TRUE(window.grab().save(shot + QStringLiteral("head.png")));
        // Its foot, where our line stands, brought into sight.
        item->setY(std::min(0.0, window.window()->height() - item->height()));
        EXPECT_TRUE(window.waitForFrames());
        EXPECT_TRUE(window.grab().save(shot + QStringLiteral("foot.png")));
        item->setY(0);
    }
    const QString name = longestName(item);
    EXPECT_LE(name.size(), 301) << "a name carries the text: " << name.left(80).toStdString();
    const double growth = residentMegabytes() - before;
    if (ProcessMemory::measured) EXPECT_LE(growth, 200) << "the view took " << growth << " MB";
    std::printf("%s: %+.0f MB, the main thread held at most %lld ms\n", view.name, growth,
                qint64(longestStall));
}

INSTANTIATE_TEST_SUITE_P(Views, DataViewsBound, testing::Range(0, int(dataViews().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(dataViews().at(info.param).name);
                         });

} // namespace

namespace {

struct Streamed {
    const char* name;
    std::function<QString()> make;
};

QString listOf(int items) {
    QString text;
    for (int i = 1; i <= items; ++i)
        text += QStringLiteral("- article %1 de la liste, avec un peu de texte\n").arg(i);
    return text;
}

QString paragraphs(int count) {
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("Paragraphe %1, une phrase ou deux de texte courant.\n\n").arg(i);
    return text;
}

const QList<Streamed>& streamed() {
    static const QList<Streamed> all = {
        {"ListOf2000Items", [] { return listOf(2000); }},
        {"ListOf10000Items", [] { return listOf(10000); }},
        {"ParagraphsOf2000", [] { return paragraphs(2000); }},
    };
    return all;
}

// The text items under `root` that are in the scene.
int textViews(QQuickItem* root) {
    int count = root->property("textDocument").value<QQuickTextDocument*>() ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += textViews(child);
    return count;
}

// The items under `root`, itself included.
int itemsUnder(QQuickItem* root) {
    int count = 1;
    for (QQuickItem* child : root->childItems())
        count += itemsUnder(child);
    return count;
}

// The tops of the text views of the window on the accessibility tree, in the order a screen
// reader meets them.
QList<qreal> accessibleTextTops(QQuickWindow* window) {
    QList<qreal> tops;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) return;
        if (QObject* object = node->object();
            object && object->property("textDocument").value<QQuickTextDocument*>())
            tops.append(node->rect().top());
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return tops;
}

class TextViewsBoundStreamed : public testing::TestWithParam<int> {};

// An answer of thousands of blocks or list items streamed in 40 pieces, followed at its foot as
// the transcript follows it: the view builds the rows in sight only, shows the last piece's end,
// and stays within 200 MB.
TEST_P(TextViewsBoundStreamed, BuildsOnlyWhatIsInSight) {
    const Streamed& shape = streamed().at(GetParam());
    const QString text = shape.make();
    QmlTestWindow window(800, 560);
    QQuickItem* flickable = window.load(
        "import QtQuick\nimport Korvu.Transcript\nFlickable { width: 800; height: 560;"
        " contentHeight: answer.height; MarkdownView { id: answer; objectName: \"answer\";"
        " width: 760 } }");
    ASSERT_TRUE(flickable);
    QQuickItem* view = QmlTestWindow::findItem(flickable, QStringLiteral("answer"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(window.waitForFrames());
    const double before = residentMegabytes();

    constexpr int pieces = 40;
    int mostViews = 0;
    int mostItems = 0;
    for (int piece = 1; piece <= pieces; ++piece) {
        view->setProperty("text", text.left(text.size() * piece / pieces));
        flickable->setProperty("contentY", std::max(0.0, view->height() - 560));
        ASSERT_TRUE(window.waitForFrames());
        mostViews = std::max(mostViews, textViews(view));
        mostItems = std::max(mostItems, itemsUnder(view));
    }
    QString last = text.trimmed().section(u'\n', -1);
    if (last.startsWith(QStringLiteral("- "))) last = last.mid(2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            flickable->setProperty("contentY", std::max(0.0, view->height() - 560));
            return window.waitForFrames() && showsText(view, [&last](const QString& shown) {
                       return shown.startsWith(last);
                   });
        },
        20000))
        << "the end is not shown: " << last.toStdString();
    // The rows within a window's height of sight, on each side: a few hundred at most.
    EXPECT_LE(mostViews, 300) << "the view built rows out of sight";

    // Rows out of sight hold no item each: every object the script engine knows is visited at
    // each of its collections, and a placeholder per row made each frame cost the whole answer.
    EXPECT_LE(mostItems, 2500) << "the view holds an item per row out of sight";

    const QByteArray shots = qgetenv("KORVU_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(shots) + u'/' +
                                       QLatin1String(shape.name) + QStringLiteral("-foot.png")));

    // Read back up a page at a time: the pages made on the way come to a screen reader in the
    // order they are read, not the order they were made.
    for (int step = 0; step < 20; ++step) {
        const qreal at = flickable->property("contentY").toReal();
        flickable->setProperty("contentY", std::max(0.0, at - 500));
        ASSERT_TRUE(window.waitForFrames());
    }
    const QList<qreal> tops = accessibleTextTops(window.window());
    ASSERT_GT(tops.size(), 10);
    for (qsizetype i = 1; i < tops.size(); ++i)
        ASSERT_LE(tops[i - 1], tops[i]) << "text " << i << " of " << tops.size()
                                        << " comes on the accessibility tree before one above it";

    // Scrolled back to its head: the head is shown again, the answer keeps the height it had (a
    // page let go keeps its own, the transcript does not jump under the reader), and nothing
    // is kept for the pages beyond a window's height of sight, not even an empty item.
    const qreal whole = view->height();
    QString head = text.section(u'\n', 0, 0);
    if (head.startsWith(QStringLiteral("- "))) head = head.mid(2);
    flickable->setProperty("contentY", 0.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.waitForFrames() && showsText(view, [&head](const QString& shown) {
                       return shown.startsWith(head);
                   });
        },
        20000))
        << "the head is not shown again";
    EXPECT_NEAR(view->height(), whole, 1) << "the answer changed height as it was scrolled";
    qreal lowest = 0;
    for (QQuickItem* row : view->childItems())
        lowest = std::max(lowest, row->y());
    EXPECT_LE(lowest, 3 * 560) << "an item is kept " << lowest << " px down, out of sight";
    const QString name = longestName(view);
    EXPECT_LE(name.size(), 301) << "a name carries the text: " << name.left(80).toStdString();
    const double growth = residentMegabytes() - before;
    if (ProcessMemory::measured) EXPECT_LE(growth, 200) << "the view took " << growth << " MB";
    std::printf("%s streamed in %d pieces: %+.0f MB, at most %d text views, %d items\n", shape.name,
                pieces, growth, mostViews, mostItems);
}

INSTANTIATE_TEST_SUITE_P(Answers, TextViewsBoundStreamed, testing::Range(0, int(streamed().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(streamed().at(info.param).name);
                         });

} // namespace
