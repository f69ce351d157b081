#include "ui/QmlTestWindow.h"
#include "ui/main/transcript/CodeHighlighter.h"
#include "ui/main/transcript/CodeWindows.h"
#include "ui/main/transcript/MarkdownBlocksModel.h"
#include "ui/main/transcript/RowPages.h"
#include "ui/main/transcript/RowRange.h"
#include "ui/main/transcript/StyledTextFormatter.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
    // A list's items are rows of their own, numbered in their list.
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::KindRole), "heading");
    EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::LevelRole), 1);
    EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::NumberRole), 0);
    for (const int row : {1, 2}) {
        EXPECT_EQ(model.data(model.index(row), MarkdownBlocksModel::KindRole), "bullet");
        EXPECT_EQ(model.data(model.index(row), MarkdownBlocksModel::NumberRole), row);
    }
    EXPECT_EQ(model.data(model.index(1), MarkdownBlocksModel::BodyRole), "un");
    EXPECT_EQ(model.data(model.index(2), MarkdownBlocksModel::BodyRole), "deux");
    EXPECT_EQ(model.data(model.index(3), MarkdownBlocksModel::LanguageRole), "js");
    EXPECT_EQ(model.data(model.index(3), MarkdownBlocksModel::BodyRole), "let a;");
}

// The model's rows, as the blocks they make.
QList<MarkdownBlock> blocksOf(const MarkdownBlocksModel& model) {
    static const QHash<QString, MarkdownBlock::Kind> kinds{
        {"paragraph", MarkdownBlock::Kind::paragraph},
        {"heading", MarkdownBlock::Kind::heading},
        {"code", MarkdownBlock::Kind::code},
        {"bullet", MarkdownBlock::Kind::bullet},
        {"numbered", MarkdownBlock::Kind::numbered},
        {"quote", MarkdownBlock::Kind::quote},
        {"rule", MarkdownBlock::Kind::rule}};
    QList<MarkdownRow> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto role = [&](int r) { return model.data(model.index(row), r); };
        rows.append({kinds.value(role(MarkdownBlocksModel::KindRole).toString()),
                     role(MarkdownBlocksModel::BodyRole).toString(),
                     role(MarkdownBlocksModel::LevelRole).toInt(),
                     role(MarkdownBlocksModel::LanguageRole).toString(),
                     role(MarkdownBlocksModel::NumberRole).toInt()});
    }
    return MarkdownReader::blocksOf(rows);
}

// The pages of `model`, `size` rows each, with the rows of each page as the view takes them:
// one range per page, made as pages come, let go as they go.
struct Paged {
    Paged(MarkdownBlocksModel& model, int size)
        : model(model)
        , size(size) {
        pages.setSize(size);
        pages.setSource(&model);
        follow();
        QObject::connect(&pages, &QAbstractItemModel::rowsInserted, [this] { follow(); });
        QObject::connect(&pages, &QAbstractItemModel::rowsRemoved, [this] { follow(); });
    }
    void follow() {
        ranges.resize(std::min<size_t>(ranges.size(), size_t(pages.rowCount())));
        while (ranges.size() < size_t(pages.rowCount())) {
            auto range = std::make_unique<RowRange>();
            range->setSize(size);
            range->setFirst(int(ranges.size()) * size);
            range->setSource(&model);
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                range.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
            ranges.push_back(std::move(range));
        }
    }
    // Whether the pages and their ranges hold the model's rows, in order.
    [[nodiscard]] bool holdsRows() const {
        int row = 0;
        for (int page = 0; page < pages.rowCount(); ++page) {
            const QModelIndex at = pages.index(page);
            const int rows = pages.data(at, RowPages::RowsRole).toInt();
            if (pages.data(at, RowPages::FirstRole).toInt() != row || rows < 1 || rows > size ||
                ranges.at(page)->rowCount() != rows)
                return false;
            for (int i = 0; i < rows; ++i, ++row) {
                for (const int role :
                     {int(MarkdownBlocksModel::KindRole), int(MarkdownBlocksModel::BodyRole),
                      int(MarkdownBlocksModel::NumberRole)})
                    if (ranges.at(page)->data(ranges.at(page)->index(i), role) !=
                        model.data(model.index(row), role))
                        return false;
            }
        }
        return row == model.rowCount();
    }

    MarkdownBlocksModel& model;
    int size;
    RowPages pages;
    QAbstractItemModelTester pagesTester{&pages,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::vector<std::unique_ptr<RowRange>> ranges;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// A text handed a piece at a time, cut anywhere (inside a line, a marker, a fence), reads at
// each piece as the whole text read at once; a growing list only inserts rows after its last
// item and changes no row but its last. Its pages hold its rows at each piece, and a growing
// list changes no page but its last ones.
TEST(TranscriptViews, AStreamedAnswerReadsAsTheWholeTextAndChangesOnlyItsEnd) {
    struct Case {
        const char* name;
        QString text;
    };
    QString list;
    for (int i = 1; i <= 60; ++i)
        list += QStringLiteral("%1. article %1 de la liste\n").arg(i);
    const Case cases[] = {
        {"a long list", list},
        {"every kind of block",
         "# Titre\n\ntexte **gras**\nsuite\n\n```js\nlet a = 1;\n\n  b\n```\n- un\n* deux\n"
         "1. trois\n> cite\n---\n## Fin\n   ```\nouvert"},
        {"lists broken by a paragraph", "- a\n- b\nplus\n+ c\n3) d\n7. e\n\n- f"},
    };
    for (const Case& c : cases) {
        for (const int piece : {1, 5, 37}) {
            MarkdownBlocksModel model;
            Paged paged(model, 4);
            QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            QSignalSpy pagesRemoved(&paged.pages, &QAbstractItemModel::rowsRemoved);
            for (qsizetype at = 0; at < c.text.size(); at += piece) {
                const QString shown = c.text.left(at + piece);
                const int rowsBefore = model.rowCount();
                changed.clear();
                std::vector<std::unique_ptr<QSignalSpy>> rangeChanges;
                for (const auto& range : paged.ranges)
                    rangeChanges.push_back(std::make_unique<QSignalSpy>(
                        range.get(), &QAbstractItemModel::dataChanged));
                model.setText(shown);
                ASSERT_EQ(blocksOf(model), parseMarkdown(shown))
                    << c.name << ", pieces of " << piece << ", at " << at;
                ASSERT_TRUE(paged.holdsRows())
                    << c.name << ", pieces of " << piece << ", at " << at;
                if (c.text == list) {
                    for (const QList<QVariant>& change : std::as_const(changed))
                        EXPECT_GE(change.at(0).toModelIndex().row(), rowsBefore - 1)
                            << "a piece changed an item before the last";
                    for (size_t page = 0; page < rangeChanges.size(); ++page)
                        if (int(page + 1) * paged.size < rowsBefore - 1)
                            EXPECT_EQ(rangeChanges.at(page)->count(), 0)
                                << "a piece changed page " << page << " of " << rowsBefore / 4;
                }
            }
            if (c.text == list) {
                EXPECT_EQ(removed.count(), 0) << "a piece removed a row";
                EXPECT_EQ(pagesRemoved.count(), 0) << "a piece removed a page";
            }
        }
    }
    // Another text is read from its start.
    MarkdownBlocksModel model;
    model.setText(list);
    model.setText("- autre\n- chose");
    EXPECT_EQ(blocksOf(model), parseMarkdown("- autre\n- chose"));
    model.setText(list.left(40));
    EXPECT_EQ(blocksOf(model), parseMarkdown(list.left(40)));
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

// The text views under `root` (TextEdits), top to bottom.
QList<QQuickItem*> textViewsUnder(QQuickItem* root) {
    QList<QQuickItem*> found;
    if (root->property("textDocument").value<QQuickTextDocument*>() && root->isVisible())
        found << root;
    for (QQuickItem* child : root->childItems())
        found << textViewsUnder(child);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({}).y() < b->mapToScene({}).y();
    });
    return found;
}

QTextDocument* documentOf(QQuickItem* view) {
    return view->property("textDocument").value<QQuickTextDocument*>()->textDocument();
}

// The text and colour of each stretch of one look, line by line.
QList<std::pair<QString, QColor>> looks(const QList<QTextDocument*>& documents) {
    QList<std::pair<QString, QColor>> found;
    for (QTextDocument* document : documents) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QColor colour = fragment.fragment().charFormat().foreground().color();
                if (!found.isEmpty() && found.last().first != "\n" && found.last().second == colour)
                    found.last().first += fragment.fragment().text();
                else
                    found.append({fragment.fragment().text(), colour});
            }
            found.append({"\n", QColor()});
        }
    }
    return found;
}

// A long code block streamed a line at a time, unfolded: its lines are shown by views of a
// few dozen lines each, each piece writes what it adds (and the line it completes) into one
// view only, so a new line never lays out the whole block again; the block ends showing the
// text and colours of the whole block coloured at once.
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
    ASSERT_FALSE(textViewsUnder(view).isEmpty());
    QTextDocument* first = documentOf(textViewsUnder(view).first());
    QHash<QTextDocument*, qsizetype> written;
    const auto watch = [&] {
        for (QQuickItem* text : textViewsUnder(view)) {
            QTextDocument* document = documentOf(text);
            if (written.contains(document)) continue;
            written[document] = 0;
            QObject::connect(document, &QTextDocument::contentsChange,
                             [&written, document](int, int removed, int added) {
                                 written[document] += removed + added;
                             });
        }
    };
    watch();
    qsizetype most = 0;
    int mostViews = 0;
    const qsizetype bound = 4 * line(599).size();
    text += line(0);
    // Not drawn meanwhile: what is counted is what each piece writes.
    window.window()->hide();
    for (int i = 1; i < 600 && most <= bound && mostViews <= 1; ++i) {
        for (qsizetype& count : written)
            count = 0;
        text += line(i);
        view->setProperty("text", text);
        QCoreApplication::processEvents();
        qsizetype piece = 0;
        int views = 0;
        for (const qsizetype count : std::as_const(written)) {
            piece += count;
            views += count > 0;
        }
        most = std::max(most, piece);
        mostViews = std::max(mostViews, views);
        watch();
    }
    const QList<QQuickItem*> shown = textViewsUnder(view);
    ASSERT_EQ(documentOf(shown.first()), first) << "the block keeps its views while it grows";
    EXPECT_LE(most, bound) << "a piece wrote " << most << " characters";
    EXPECT_LE(mostViews, 1) << "a piece wrote into " << mostViews << " views";
    for (QQuickItem* text : shown)
        EXPECT_LE(documentOf(text)->blockCount(), 64) << "one view lays out the whole block";

    // Shown as the whole block coloured at once in one document.
    MarkdownBlocksModel blocks;
    blocks.setText(text);
    const QString code = blocks.data(blocks.index(0), MarkdownBlocksModel::BodyRole).toString();
    QList<QTextDocument*> documents;
    for (QQuickItem* text : shown)
        documents << documentOf(text);
    QTextDocument whole;
    StyledTextFormatter::apply(&whole, CodeHighlighter::attributed(code, "js"), QColor());
    ASSERT_GT(shown.size(), 1);
    EXPECT_TRUE(looks(documents) == looks({&whole}));
    qreal height = 0;
    for (QQuickItem* text : shown)
        height += text->height();
    QQuickItem* one = window.load("import QtQuick\nimport Korvu.Transcript\n"
                                  "CodeText { language: \"js\" }");
    ASSERT_TRUE(one);
    one->setProperty("source", code);
    EXPECT_EQ(height, one->height()) << "the views stand as one text would";
}

// Where character `offset` of a code shown by `views` (one line feed between two views)
// stands in the window: the middle of its left edge.
QPoint pointOf(const QList<QQuickItem*>& views, qsizetype offset) {
    for (QQuickItem* view : views) {
        const qsizetype length = view->property("length").toInt();
        if (offset <= length) {
            QRectF place;
            QMetaObject::invokeMethod(view, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                                      Q_ARG(int, int(offset)));
            return view->mapToScene(place.topLeft() + QPointF(0.5, place.height() / 2)).toPoint();
        }
        offset -= length + 1;
    }
    return {};
}

// `count` lines of code, each naming its number.
QString numberedCode(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString("let ligne%1 = %1;").arg(i);
    return lines.join('\n');
}

// A long code shown unfolded is selected and copied as one text across the views that show
// its lines: by a drag, by Shift+click, by Ctrl+A and by a double click on a word; a click
// elsewhere lets the selection go.
TEST(TranscriptViews, ALongCodeIsSelectedAndCopiedAsOneText) {
    QSettings().setValue("replierCodeLong", false);
    QmlTestWindow::setUpRendering();
    QmlTestWindow window(640, 1400);
    QQuickItem* view = window.load("import QtQuick\nimport Korvu.Transcript\n"
                                   "MarkdownView { x: 12; y: 12; width: 600; fontSize: 6 }");
    ASSERT_TRUE(view);
    const QString code = numberedCode(80);
    view->setProperty("text", "Avant\n\n```js\n" + code + "\n```");
    QTest::qWait(0);
    QList<QQuickItem*> views = textViewsUnder(view);
    ASSERT_GT(views.size(), 2);
    views.removeFirst(); // "Avant"
    ASSERT_GT(views.size(), 1) << "the code is shown by more than one view";
    QQuickWindow* w = window.window();
    const auto copied = [&] {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    };

    // From the middle of line 3 to the middle of line 70, across the views.
    const qsizetype from = code.indexOf("ligne3 ") + 2;
    const qsizetype to = code.indexOf("ligne70 ") + 4;
    QTest::mousePress(w, Qt::LeftButton, {}, pointOf(views, from));
    for (const qsizetype at : {from + 40, from + 400, to - 100, to}) {
        QMouseEvent move(QEvent::MouseMove, pointOf(views, at), w->mapToGlobal(pointOf(views, at)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, pointOf(views, to));
    saveShot(window, "code-selected-across-views");
    EXPECT_EQ(copied(), code.mid(from, to - from));

    // Shift+click moves the end of the selection, here before its start.
    const qsizetype before = code.indexOf("ligne1 ");
    QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, pointOf(views, before));
    EXPECT_EQ(copied(), code.mid(before, from - before));

    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(copied(), code);

    const qsizetype word = code.indexOf("ligne65");
    QTest::mouseDClick(w, Qt::LeftButton, {}, pointOf(views, word + 2));
    EXPECT_EQ(copied(), "ligne65");

    // A click on the paragraph above lets the code's selection go.
    QTest::mouseClick(w, Qt::LeftButton, {}, window.centreOf(textViewsUnder(view).first()));
    for (QQuickItem* text : views)
        EXPECT_EQ(text->property("selectedText").toString(), "");
}

// A long code keeps in the window only its pieces near sight: each piece in the window is moved
// and clipped again at every frame the transcript scrolls. Wherever it is scrolled, jumps
// included, what is in sight is drawn, and the code is still selected and copied as one text,
// the pieces out of the window included.
TEST(TranscriptViews, ALongCodeKeepsInTheWindowOnlyThePiecesNearSight) {
    QSettings().setValue("replierCodeLong", false);
    QmlTestWindow::setUpRendering();
    QmlTestWindow window(640, 300);
    QQuickItem* flick =
        window.load("import QtQuick\nimport Korvu.Transcript\n"
                    "Flickable { width: 640; height: 300; contentHeight: md.height + 24\n"
                    "  MarkdownView { id: md; objectName: \"md\"; x: 12; y: 12; width: 600 } }");
    ASSERT_TRUE(flick);
    QQuickItem* view = QmlTestWindow::findItem(flick, "md");
    ASSERT_TRUE(view);
    const QString code = numberedCode(600);
    view->setProperty("text", "```js\n" + code + "\n```");
    const int pieces = (600 + 31) / 32;
    QQuickWindow* w = window.window();
    const auto settle = [&] { return window.waitForFrames(); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settle() && textViewsUnder(view).size() < pieces; }, 20000))
        << "every piece stays in the window";

    // The code's vertical extent in the window, and what the views in the window cover of it.
    const auto checkSight = [&](const char* where) {
        const QList<QQuickItem*> shown = textViewsUnder(view);
        EXPECT_LE(shown.size(), 8) << where;
        QList<std::pair<qreal, qreal>> covered;
        for (QQuickItem* text : shown) {
            const QRectF r = text->mapRectToScene(text->boundingRect());
            covered.append({r.top(), r.bottom()});
        }
        std::sort(covered.begin(), covered.end());
        QQuickItem* block = shown.isEmpty() ? nullptr : shown.first();
        ASSERT_TRUE(block) << where;
        // Each line in sight lies in a view in the window.
        for (int y = 0; y < w->height(); y += 4) {
            const QPointF at = view->mapFromScene(QPointF(300, y));
            if (at.y() < 60 || at.y() > view->height() - 20) continue; // header, margins
            const bool inAView = std::any_of(covered.begin(), covered.end(), [&](auto span) {
                return span.first <= y && y <= span.second;
            });
            EXPECT_TRUE(inAView) << where << ": nothing drawn at y " << y;
        }
        const QImage shot = window.grab();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 20; x < 300; ++x)
                ink += qGray(shot.pixel(x, y)) > 150;
        EXPECT_GT(ink, 200) << where << ": no text drawn";
    };
    checkSight("top");
    const qreal end = flick->property("contentHeight").toReal() - w->height();
    for (const auto& [where, y] :
         {std::pair{"end, in one jump", end}, std::pair{"middle", end / 2},
          std::pair{"a little above", end / 2 - 150}, std::pair{"back at the top", 0.0}}) {
        flick->setProperty("contentY", y);
        ASSERT_TRUE(settle());
        checkSight(where);
        if (std::string(where) == "middle") saveShot(window, "long-code-middle");
    }

    // Selected and copied whole, then shown selected where it is scrolled back to.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 150));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    flick->setProperty("contentY", end);
    ASSERT_TRUE(settle());
    for (QQuickItem* text : textViewsUnder(view))
        EXPECT_NE(text->property("selectedText").toString(), "") << "the selection is lost";
    saveShot(window, "long-code-selected-end");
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
    // The header counts the lines, and the folded preview ends with the count of those it
    // leaves out, if any: in French, one line is "ligne".
    const int lines = int(c.code.count('\n')) + 1;
    const auto count = [](int n) {
        return QString("%1 %2").arg(n).arg(n > 1 ? "lignes" : "ligne");
    };
    EXPECT_EQ(itemsWithText(view, count(lines)).size(), c.folded ? 1 : 0);
    const QString rest = "… +" + count(lines - 3);
    EXPECT_EQ(itemsWithText(view, rest).size(), c.folded && lines > 3 ? 1 : 0);
    EXPECT_TRUE(itemsWithText(view, "… +0 lignes").isEmpty());
    EXPECT_TRUE(itemsWithText(view, "… +0 ligne").isEmpty());
    saveShot(window, (std::string("code-folding-") + c.name).c_str());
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
                    FoldCase{"FourLongLines", QStringList(4, QString(300, 'a')).join('\n'), true,
                             true},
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
