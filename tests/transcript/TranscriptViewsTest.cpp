#include "ui/QmlTestWindow.h"
#include "ui/main/transcript/CodeWindows.h"
#include "ui/main/transcript/MarkdownBlocksModel.h"
#include "ui/main/transcript/StyledTextFormatter.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)

namespace {

// Every item under `root` whose "text" property is `text`.
QList<QQuickItem*> itemsWithText(QQuickItem* root, const QString& text) {
    QList<QQuickItem*> found;
    if (root->property("text").toString() == text && root->isVisible()) found << root;
    for (QQuickItem* child : root->childItems())
        found << itemsWithText(child, text);
    return found;
}

void saveShot(QmlTestWindow& window, const char* name) {
    const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    window.window()->grabWindow().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

TEST(TranscriptViews, BlocksModelGivesEachBlockItsFields) {
    MarkdownBlocksModel model;
    model.setText("# Titre\n\n- un\n- deux\n\n```js\nlet a;\n```");
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::KindRole), "heading");
    EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::LevelRole), 1);
    EXPECT_EQ(model.data(model.index(1), MarkdownBlocksModel::ItemsRole).toStringList(),
              (QStringList{"un", "deux"}));
    EXPECT_EQ(model.data(model.index(2), MarkdownBlocksModel::LanguageRole), "js");
    EXPECT_EQ(model.data(model.index(2), MarkdownBlocksModel::BodyRole), "let a;");
}

TEST(TranscriptViews, StylesArePutOnPlainTextAndOnlyWebLinksOpen) {
    QTextDocument document;
    StyledTextFormatter formatter;
    formatter.setSource("**mot** <b>x</b> [lien](https://exemple.fr) [x](javascript:alert(1))");
    StyledTextFormatter::apply(&document, inlineAttributed(formatter.source()), Qt::blue);
    EXPECT_EQ(document.toPlainText(), "mot <b>x</b> lien x");
    QTextCursor cursor(&document);
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(7);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    const int lien = int(document.toPlainText().indexOf("lien"));
    EXPECT_EQ(formatter.linkAt(lien + 1), "https://exemple.fr");
    // The text of the script link is the last character.
    const int script = int(document.toPlainText().size()) - 1;
    ASSERT_EQ(document.toPlainText().at(script), 'x');
    EXPECT_EQ(formatter.linkAt(script), "");
    EXPECT_EQ(formatter.linkAt(0), "");
}

const QByteArray answer = R"(# Titre principal

Un paragraphe avec **du gras**, de l'*italique*, du `code` et un [lien](https://exemple.fr).
Deuxieme ligne du meme paragraphe.

### Sous-titre

- premier point
- second point

3. un
7) deux

> Une citation

---

```js
// douze lignes
const a = 1;
let b = "deux";
function f() {
  return a + 2;
}
f();
f();
f();
f();
f();
f();
```)";

TEST(TranscriptViews, AnAnswerDrawsEveryBlockAndFoldsLongCode) {
    QSettings().setValue("replierCodeLong", true);
    QmlTestWindow::setUpRendering();
    QmlTestWindow window(640, 760);
    QQuickItem* view = window.load(
        "import QtQuick\nimport Korvu.Transcript\nMarkdownView { x: 12; y: 12; width: 600 }");
    ASSERT_TRUE(view);
    view->setProperty("text", QString::fromUtf8(answer));
    QTest::qWait(0);
    EXPECT_EQ(itemsWithText(view, "12 lignes").size(), 1);
    EXPECT_EQ(itemsWithText(view, "Déplier").size(), 1);
    EXPECT_EQ(itemsWithText(view, "… +9 lignes").size(), 1);
    EXPECT_EQ(itemsWithText(view, "1.").size(), 1);
    EXPECT_EQ(itemsWithText(view, "2.").size(), 1);
    EXPECT_EQ(itemsWithText(view, "js").size(), 1);
    saveShot(window, "markdown-folded");

    // Copying shows "Copie" and comes back to "Copier" by itself.
    QQuickItem* copy = itemsWithText(view, "Copier").value(0);
    ASSERT_TRUE(copy);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, window.centreOf(copy));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsWithText(view, "Copie").size() == 1; }, 5000));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("// douze lignes"));
    saveShot(window, "markdown-copied");
    EXPECT_TRUE(QTest::qWaitFor([&] { return itemsWithText(view, "Copier").size() == 1; }, 10000));

    QQuickItem* unfold = itemsWithText(view, "Déplier").value(0);
    ASSERT_TRUE(unfold);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, window.centreOf(unfold));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemsWithText(view, "Replier").size() == 1; }, 5000));
    EXPECT_TRUE(itemsWithText(view, "… +9 lignes").isEmpty());
    saveShot(window, "markdown-unfolded");
}

// The first text view under `root` (a TextEdit and its document).
QTextDocument* documentUnder(QQuickItem* root) {
    if (auto* text = root->property("textDocument").value<QQuickTextDocument*>())
        return text->textDocument();
    for (QQuickItem* child : root->childItems())
        if (QTextDocument* found = documentUnder(child)) return found;
    return nullptr;
}

// The text and colour of each stretch of one look, in order.
QList<std::pair<QString, QColor>> looks(QTextDocument* document) {
    QList<std::pair<QString, QColor>> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            found.append({fragment.fragment().text(),
                          fragment.fragment().charFormat().foreground().color()});
        found.append({"\n", QColor()});
    }
    return found;
}

// A long code block streamed a line at a time, unfolded: each piece writes into the shown
// document what it adds (and the line it completes), not the whole block again, and the block
// ends coloured as if it had come whole.
TEST(TranscriptViews, AStreamedLongCodeBlockWritesOnlyItsEnd) {
    QSettings().setValue("replierCodeLong", false);
    QmlTestWindow::setUpRendering();
    QmlTestWindow window(640, 760);
    QQuickItem* view = window.load(
        "import QtQuick\nimport Korvu.Transcript\nMarkdownView { x: 12; y: 12; width: 600 }");
    ASSERT_TRUE(view);
    QString text = "```js\n";
    const auto line = [](int i) {
        // 600 of them stay under the 20,000 characters past which code is not coloured.
        return QString("if (a) v%1 = \"t\"; /**/ // %1\n").arg(i);
    };
    view->setProperty("text", text + line(0));
    QTest::qWait(0);
    QTextDocument* document = documentUnder(view);
    ASSERT_TRUE(document);
    qsizetype written = 0;
    QObject::connect(document, &QTextDocument::contentsChange,
                     [&](int, int removed, int added) { written += removed + added; });
    qsizetype most = 0;
    const qsizetype bound = 4 * line(599).size();
    text += line(0);
    // Not drawn meanwhile: what is counted is what each piece writes.
    window.window()->hide();
    for (int i = 1; i < 600 && most <= bound; ++i) {
        written = 0;
        text += line(i);
        view->setProperty("text", text);
        QCoreApplication::processEvents();
        most = std::max(most, written);
    }
    ASSERT_EQ(documentUnder(view), document) << "the block keeps its view while it grows";
    EXPECT_LE(most, bound) << "a piece wrote " << most << " characters";

    QmlTestWindow whole(640, 760);
    QQuickItem* wholeView = whole.load(
        "import QtQuick\nimport Korvu.Transcript\nMarkdownView { x: 12; y: 12; width: 600 }");
    ASSERT_TRUE(wholeView);
    wholeView->setProperty("text", text);
    QTest::qWait(0);
    ASSERT_TRUE(documentUnder(wholeView));
    EXPECT_TRUE(looks(document) == looks(documentUnder(wholeView)));
}

// Code folds past 10 line feeds or 800 characters, and only while the setting asks for it.
struct FoldCase {
    const char* name;
    QString code;
    bool setting;
    bool folded;
};

void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class CodeFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(CodeFolding, FoldsOnlyLongCodeWhenTheSettingAsks) {
    const FoldCase& c = GetParam();
    QSettings().setValue("replierCodeLong", c.setting);
    QmlTestWindow::setUpRendering();
    QmlTestWindow window(640, 760);
    QQuickItem* view = window.load(
        "import QtQuick\nimport Korvu.Transcript\nMarkdownView { x: 12; y: 12; width: 600 }");
    ASSERT_TRUE(view);
    view->setProperty("text", "```js\n" + c.code + "\n```");
    QTest::qWait(0);
    ASSERT_EQ(itemsWithText(view, "Copier").size(), 1) << "one code block";
    EXPECT_EQ(itemsWithText(view, "Déplier").size(), c.folded ? 1 : 0);
    // The folded preview ends with the count of the lines it leaves out.
    const int lines = int(c.code.count('\n')) + 1;
    const QString rest = QString("… +%1 lignes").arg(std::max(0, lines - 3));
    EXPECT_EQ(itemsWithText(view, rest).size(), c.folded ? 1 : 0);
}

QString linesOf(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QString("l%1").arg(i);
    return lines.join('\n');
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CodeFolding,
    testing::Values(FoldCase{"TenLineFeeds", linesOf(11), true, false},
                    FoldCase{"ElevenLineFeeds", linesOf(12), true, true},
                    FoldCase{"EightHundredCharacters", QString(800, 'a'), true, false},
                    FoldCase{"EightHundredAndOneCharacters", QString(801, 'a'), true, true},
                    FoldCase{"SettingOff", linesOf(40), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranscriptViews, ClosedCodeWindowsAreLetGoAtTheNextOpening) {
    QmlTestWindow::setUpRendering();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    CodeWindows windows(&engine);
    windows.open("js", "let a = 1;");
    windows.open("", "echo deux");
    ASSERT_EQ(windows.titles(), (QStringList{"Code — js", "Code — extrait"}));
    EXPECT_EQ(windows.windows().first()->size(), QSize(780, 560));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.windows().first()));
    if (const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR"); !dir.isEmpty())
        windows.windows().first()->grabWindow().save(QString::fromUtf8(dir) + "/code-window.png");
    windows.windows().first()->close();
    windows.open("py", "print(3)");
    EXPECT_EQ(windows.titles(), (QStringList{"Code — extrait", "Code — py"}));
}

} // namespace
