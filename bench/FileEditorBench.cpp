// Prints, for text files of 20 KB, 1 MB (the largest the text view edits), 2 MB and 20 MB, the time
// from opening the file in the editor to the first frame that shows its lines, and the time of one
// typed key up to the next frame (median and worst of 40 keys). Then a 20 MB file on one line (a
// minified bundle): the time to its first lines, the growth of resident memory once its end was
// scrolled to, and the longest the window's thread was held meanwhile, each with its goal. Last a
// heavy 60-page vector PDF: the time to its first page drawn and the longest the window's thread
// was held while it opened and was scrolled through, with its goal. Then texts of other shapes:
// one line of 200,000 characters edited (a key's median and worst), 1 MB as 100 lines of 9,999
// characters (the growth of resident memory); 20 MB and 60 MB of bare line feeds opened and
// resized five times, each until its new rows are in (the longest the window's thread worked, the
// peak growth of resident memory, what is left after close); and 200,000 characters pasted on
// one line, then keys typed after them (a key's median and worst). The editor is the real view,
// drawn offscreen (or as the application draws it under Xvfb with QT_QPA_PLATFORM=xcb). One case
// alone runs when named: "textes", "ligne", "pdf", "formes" or "coller", or only the line feeds
// of "formes" with "sauts". Exits with 1 when a goal is missed.
#include "BenchView.h"
#include "panel/FileEditorController.h"
#include "panel/TextLinesModel.h"
#include "panel/WorkspacePanelController.h"
#include "store/ProjectManager.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_PanelPlugin)

namespace {

constexpr int keys = 40;
bool missed = false;

// Prints whether `value` meets its goal, and remembers a miss.
const char* goal(bool met) {
    missed = missed || !met;
    return met ? "ok" : "MISSED";
}

// Lines of code of about 60 characters, up to `bytes`.
QByteArray source(qint64 bytes) {
    QByteArray text;
    text.reserve(bytes + 100);
    for (int line = 0; text.size() < bytes; ++line)
        text += "    const valeur" + QByteArray::number(line) + " = calcule(entree, " +
                QByteArray::number(line % 97) + "); // note\n";
    text.truncate(bytes);
    return text;
}

QQuickItem* findItem(QQuickItem* under, const QString& name) {
    if (under->objectName() == name) return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ')[0].toLongLong() * 1024;
    return 0;
}

// The longest time between two turns of the event loop while it runs: how long the window
// could not answer. On a shared machine the thread also waits for a core: the longest time it
// worked between two turns, its own cost, is kept beside it.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_lastWork = threadNs();
        m_timer.start();
    }
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 work = threadNs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestWork = std::max(m_longestWork, work - m_lastWork);
        m_last = now;
        m_lastWork = work;
    }
    [[nodiscard]] double longestMs() {
        tick();
        return double(m_longest) / 1e6;
    }
    [[nodiscard]] double longestWorkMs() {
        tick();
        return double(m_longestWork) / 1e6;
    }

private:
    static qint64 threadNs() {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastWork = 0;
    qint64 m_longestWork = 0;
};

// Turns the event loop, with a frame drawn each turn, until `done` or ten seconds.
template <typename Done>
bool spin(QQuickWindow& window, Done done, int limitMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
        BenchView::settle();
        window.grabWindow();
    }
    return done();
}

void longLine(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
              const QString& workspace) {
    QByteArray line;
    const qint64 bytes = 20 * 1024 * 1024;
    line.reserve(bytes + 64);
    for (int i = 0; line.size() < bytes; ++i)
        line += "var v" + QByteArray::number(i) + "=f(a," + QByteArray::number(i % 97) + ");";
    QFile file(workspace + QStringLiteral("/bundle.min.js"));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(line);
    file.close();

    panel.setOpenFilePath({});
    BenchView::settle();
    window.grabWindow();
    const qint64 before = residentBytes();
    StallMeter stalls;
    QElapsedTimer open;
    open.start();
    panel.setOpenFilePath(QStringLiteral("bundle.min.js"));
    QQuickItem* list = findItem(view, QStringLiteral("largeTextLines"));
    const auto rowsShown = [&] {
        if (!list || !list->isVisible()) return false;
        auto* content = list->property("contentItem").value<QQuickItem*>();
        return content && !content->childItems().isEmpty() && list->property("count").toInt() > 0;
    };
    const bool shown = spin(window, rowsShown);
    const double opened = ms(open);
    if (shown) {
        list->forceActiveFocus();
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(&window, Qt::Key_PageDown);
            BenchView::settle();
            window.grabWindow();
        }
        QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
        BenchView::settle();
        window.grabWindow();
        // A narrower pane cuts the line anew.
        window.resize(800, 700);
        BenchView::settle();
        window.grabWindow();
        window.resize(1000, 700);
        BenchView::settle();
        window.grabWindow();
    }
    const double growth = double(residentBytes() - before) / 1024 / 1024;
    const double worked = stalls.longestWorkMs();
    std::printf("20 MB on one line: %s; open to first lines %8.1f ms (goal <= 1000), resident "
                "memory %+6.0f MB (goal <= 200), longest stall %6.1f ms, of it worked %6.1f ms "
                "(goal <= 50): %s\n",
                shown ? "shown" : "NOT SHOWN", opened, growth, stalls.longestMs(), worked,
                goal(shown && opened <= 1000 && growth <= 200 && worked <= 50));
}

// A drawing of 60 pages of 3000 short strokes of 20 points each, as a plotted chart or a map
// exported to PDF.
void writeHeavyPdf(const QString& path) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&pdf);
    QRandomGenerator random(80);
    const int width = painter.device()->width();
    const int height = painter.device()->height();
    QList<QPointF> points(20);
    for (int page = 0; page < 60; ++page) {
        if (page > 0) pdf.newPage();
        for (int i = 0; i < 3000; ++i) {
            QPointF at(random.bounded(width), random.bounded(height));
            for (QPointF& point : points)
                point = at += QPointF(random.bounded(-60, 61), random.bounded(-60, 61));
            painter.setPen(QPen(QColor::fromHsv(random.bounded(360), 200, 200), 4));
            painter.drawPolyline(points.constData(), int(points.size()));
        }
        painter.setFont(QFont(QStringLiteral("sans"), 30));
        painter.drawText(QPointF(100, 200), QStringLiteral("Page %1").arg(page + 1));
    }
}

QQuickItem* findFlickable(QQuickItem* under) {
    if (under->metaObject()->indexOfProperty("contentY") >= 0 &&
        under->metaObject()->indexOfProperty("contentHeight") >= 0)
        return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = findFlickable(child)) return found;
    return nullptr;
}

// Whether a page picture under `under` is still being drawn.
bool drawing(QQuickItem* under) {
    if (under->isVisible()) {
        const QVariant drawn = under->property("drawn");
        if (drawn.isValid() && !drawn.toBool()) return true;
        // Image.Loading
        if (under->inherits("QQuickImageBase") && under->property("status").toInt() == 2)
            return true;
    }
    const QList<QQuickItem*> children = under->childItems();
    return std::any_of(children.begin(), children.end(), drawing);
}

void heavyPdf(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
              const QString& workspace) {
    QElapsedTimer written;
    written.start();
    writeHeavyPdf(workspace + QStringLiteral("/carte.pdf"));
    std::printf("heavy PDF: 60 pages of 3000 strokes, %lld KB, written in %lld ms\n",
                QFileInfo(workspace + QStringLiteral("/carte.pdf")).size() / 1024,
                written.elapsed());
    panel.setOpenFilePath({});
    BenchView::settle();
    window.grabWindow();
    StallMeter stalls;
    QElapsedTimer open;
    open.start();
    panel.setOpenFilePath(QStringLiteral("carte.pdf"));
    QQuickItem* pages = nullptr;
    QQuickItem* flickable = nullptr;
    const auto firstDrawn = [&] {
        pages = findItem(view, QStringLiteral("pdfPages"));
        flickable = pages ? findFlickable(pages) : nullptr;
        return flickable && flickable->property("contentHeight").toReal() > window.height() &&
               !drawing(pages);
    };
    const bool shown = spin(window, firstDrawn, 120000);
    const double opened = ms(open);
    const double openStall = stalls.longestMs();
    const double openWork = stalls.longestWorkMs();
    // Down eight panes half a pane at a time, then to the last page, each step drawn before the
    // next.
    int steps = 0;
    if (shown) {
        for (int step = 0; step < 16; ++step, ++steps) {
            flickable->setProperty("contentY", flickable->property("contentY").toReal() +
                                                   window.height() / 2.0);
            spin(window, [&] { return !drawing(pages); });
        }
        flickable->setProperty("contentY",
                               flickable->property("contentHeight").toReal() - flickable->height());
        spin(window, [&] { return !drawing(pages); });
        ++steps;
    }
    const double worked = stalls.longestWorkMs();
    std::printf("heavy PDF: %s; open to first page drawn %8.1f ms; longest stall while opening "
                "%6.1f ms, of it worked %6.1f ms; while opening and scrolling %d steps %6.1f ms, "
                "of it worked %6.1f ms (goal <= 50): %s\n",
                shown ? "shown" : "NOT SHOWN", opened, openStall, openWork, steps,
                stalls.longestMs(), worked, goal(shown && worked <= 50));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Opens `name` and waits for its text: the editor's, or the read-only view's first rows.
bool openText(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
              const QString& name) {
    panel.setOpenFilePath({});
    BenchView::settle();
    window.grabWindow();
    panel.setOpenFilePath(name);
    QQuickItem* lines = findItem(view, QStringLiteral("largeTextLines"));
    return spin(window, [&] {
        return !panel.editor()->readOnly() || (lines && lines->property("count").toInt() > 0);
    });
}

// Types `count` keys at the cursor, each drawn before the next; their times in ms, sorted.
QList<double> typeKeys(QQuickWindow& window, QQuickItem* text, int count) {
    QList<double> typed;
    text->forceActiveFocus();
    BenchView::settle();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(&window, char('a' + i % 26));
        BenchView::settle();
        window.grabWindow();
        typed.append(ms(key));
    }
    std::sort(typed.begin(), typed.end());
    return typed;
}

// The process's peak of resident memory, from the last reset.
qint64 peakBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ')[0].toLongLong() * 1024;
    return 0;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// A file of bare line feeds, a row each: opened, then the window made narrower and wider five
// times, each time until the rows of the new width are in. The longest the window's thread
// worked, the peak growth of resident memory and the growth left once closed, with their goals.
void lineFeeds(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
               const QString& workspace, int megabytes) {
    const QString name = QStringLiteral("feeds%1.txt").arg(megabytes);
    writeFile(workspace + "/" + name, QByteArray(qsizetype(megabytes) * 1024 * 1024, '\n'));
    panel.setOpenFilePath({});
    spin(
        window, [] { return false; }, 2500);
    const qint64 before = residentBytes();
    resetPeak();
    StallMeter stalls;
    QElapsedTimer open;
    open.start();
    const bool shown = openText(panel, window, view, name);
    const double opened = ms(open);
    TextLinesModel* lines = panel.editor()->lines();
    int cuts = 0;
    const QMetaObject::Connection counted =
        QObject::connect(lines, &TextLinesModel::rowsCut, [&] { ++cuts; });
    bool resized = true;
    for (const int width : {800, 1000, 700, 1000, 900}) {
        const int seen = cuts;
        window.resize(width, 700);
        view->setWidth(width);
        resized = spin(window, [&] { return cuts > seen && !lines->cutting(); }) && resized;
    }
    QObject::disconnect(counted);
    const double worked = stalls.longestWorkMs();
    const double peak = double(peakBytes() - before) / 1024 / 1024;
    const double peakGoal = megabytes <= 20 ? 200 : 3.0 * megabytes;
    std::printf("%d MB of bare line feeds: %s, open %8.1f ms, %s; longest stall %6.1f ms, of it "
                "worked %6.1f ms (goal <= 50): %s; peak resident memory %+6.0f MB (goal <= %.0f): "
                "%s\n",
                megabytes, shown ? "shown" : "NOT SHOWN", opened,
                resized ? "five resizes cut" : "A RESIZE NOT CUT", stalls.longestMs(), worked,
                goal(shown && resized && worked <= 50), peak, peakGoal, goal(peak <= peakGoal));
    panel.setOpenFilePath({});
    spin(
        window, [] { return false; }, 2500);
    const double left = double(residentBytes() - before) / 1024 / 1024;
    std::printf("%d MB of bare line feeds, closed: resident memory %+6.0f MB (goal <= 20): %s\n",
                megabytes, left, goal(left <= 20));
    QFile::remove(workspace + "/" + name);
}

// 200,000 characters on one line pasted into a small file, then keys typed after them: the
// paste's time, and a key's median and worst.
void paste(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
           const QString& workspace) {
    writeFile(workspace + QStringLiteral("/petit.txt"), "debut\n");
    QQuickItem* text = findItem(view, QStringLiteral("editorText"));
    const bool shown = openText(panel, window, view, QStringLiteral("petit.txt"));
    if (!shown || !text || panel.editor()->readOnly()) {
        std::printf("paste of 200,000 characters: NOT EDITABLE: %s\n", goal(false));
        return;
    }
    QString line;
    for (int i = 0; line.size() < 200000; ++i)
        line += QStringLiteral("\"cle%1\":[%2,true],").arg(i).arg(i % 97);
    QGuiApplication::clipboard()->setText(line.left(200000));
    text->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
    BenchView::settle();
    QElapsedTimer pasted;
    pasted.start();
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    BenchView::settle();
    window.grabWindow();
    const double pasting = ms(pasted);
    const QList<double> typed = typeKeys(window, text, keys);
    const bool whole = panel.editor()->content().size() == 6 + 200000 + keys;
    std::printf("200,000 characters pasted: %s, paste %8.1f ms; a key after it %6.2f ms median, "
                "%6.2f ms worst (goal <= 16): %s\n",
                whole ? "whole" : "NOT WHOLE", pasting, typed.at(typed.size() / 2), typed.last(),
                goal(whole && typed.last() <= 16));
    panel.setOpenFilePath({});
}

void shapes(WorkspacePanelController& panel, QQuickWindow& window, QQuickItem* view,
            const QString& workspace) {
    QQuickItem* text = findItem(view, QStringLiteral("editorText"));
    QByteArray wide;
    for (int line = 0; line < 100; ++line) {
        QByteArray row;
        for (int i = 0; row.size() < 9999; ++i)
            row += "v" + QByteArray::number(i) + "=f(a," + QByteArray::number(i % 97) + ");";
        wide += row.left(9999) + "\n";
    }
    writeFile(workspace + QStringLiteral("/wide.txt"), wide);
    // The most lines the editor takes, each short.
    QByteArray many;
    for (int line = 0; line < int(FileEditorController::pieceLimit) - 1; ++line)
        many += QByteArray::number(line % 1000000).rightJustified(6, '0') + ";\n";
    writeFile(workspace + QStringLiteral("/many.txt"), many);
    const QByteArray most = "the most lines edited (" +
                            QByteArray::number(FileEditorController::pieceLimit - 1) +
                            " of 7 characters)";
    const QList<std::pair<const char*, QString>> files{
        {"1 MB as 100 lines of 9,999 characters", QStringLiteral("wide.txt")},
        {most.constData(), QStringLiteral("many.txt")}};
    for (const auto& [label, name] : files) {
        panel.setOpenFilePath({});
        spin(
            window, [] { return false; }, 300);
        const qint64 before = residentBytes();
        QElapsedTimer open;
        open.start();
        const bool shown = openText(panel, window, view, name);
        const double opened = ms(open);
        const bool editable = !panel.editor()->readOnly();
        // Its end in sight, and a few keys typed there when it is edited.
        QList<double> typed;
        if (editable && text) {
            text->forceActiveFocus();
            QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
            typed = typeKeys(window, text, 9);
        } else if (QQuickItem* lines = findItem(view, QStringLiteral("largeTextLines"))) {
            lines->forceActiveFocus();
            QTest::keyClick(&window, Qt::Key_End);
        }
        spin(
            window, [] { return false; }, 300);
        const double growth = double(residentBytes() - before) / 1024 / 1024;
        std::printf("%s: %s, open %8.1f ms, resident memory %+6.0f MB (goal <= 200): %s\n", label,
                    !shown     ? "NOT SHOWN"
                    : editable ? "editable"
                               : "read-only",
                    opened, growth, goal(shown && growth <= 200));
        if (!typed.isEmpty())
            std::printf("%s: a key at its end %6.2f ms median, %6.2f ms worst\n", label,
                        typed.at(typed.size() / 2), typed.last());
        if (!editable) continue;
        // Closed, its memory goes back.
        panel.setOpenFilePath({});
        spin(
            window, [] { return false; }, 2500);
        std::printf("%s, closed: resident memory %+6.0f MB\n", label,
                    double(residentBytes() - before) / 1024 / 1024);
    }

    for (const int megabytes : {20, 60})
        lineFeeds(panel, window, view, workspace, megabytes);

    // A minified JSON of 200,000 characters on one line, edited at its start and at its end.
    QByteArray json = "{";
    for (int i = 0; json.size() < 200000 - 40; ++i)
        json += "\"cle" + QByteArray::number(i) + "\":[" + QByteArray::number(i % 97) + ",true],";
    json += "\"fin\":0";
    json = json.leftJustified(199999, ' ') + "}";
    writeFile(workspace + QStringLiteral("/long.json"), json);
    {
        QElapsedTimer open;
        open.start();
        const bool shown = openText(panel, window, view, QStringLiteral("long.json"));
        const double opened = ms(open);
        const bool editable = shown && !panel.editor()->readOnly() && text && text->isVisible();
        QList<double> typed;
        if (editable) {
            typed = typeKeys(window, text, keys / 2);
            QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
            typed += typeKeys(window, text, keys / 2);
            std::sort(typed.begin(), typed.end());
        }
        const double median = typed.isEmpty() ? 0 : typed.at(typed.size() / 2);
        const double worst = typed.isEmpty() ? 0 : typed.last();
        std::printf("200,000 characters on one line: %s, open %8.1f ms; a key %6.2f ms median, "
                    "%6.2f ms worst (goal <= 16): %s\n",
                    editable ? "editable" : "NOT EDITABLE", opened, median, worst,
                    goal(editable && worst <= 16));
    }

    panel.setOpenFilePath({});
    spin(
        window, [] { return false; }, 2000);
    std::printf("closed: resident memory %lld MB\n", residentBytes() / 1024 / 1024);
}

} // namespace

int main(int argc, char** argv) {
    // A throwaway home: the benchmark never touches the user's projects.
    QTemporaryDir home;
    BenchView::prepare(home.path());
    QGuiApplication app(argc, argv);
    // One case alone when named: "textes", "ligne", "pdf", "formes", "coller" or "sauts".
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto runs = [&](const char* name) { return only.isEmpty() || only == name; };

    ProjectManager& pm = ProjectManager::shared();
    const QString id = pm.createProject(QStringLiteral("Banc"), QString())->id;
    const QString workspace = pm.workspaceURL(id);
    QDir().mkpath(workspace);
    const QList<std::pair<const char*, qint64>> sizes{{"20 KB", 20 * 1024},
                                                      {"1 MB", 1000 * 1000},
                                                      {"2 MB", 2 * 1024 * 1024},
                                                      {"20 MB", 20 * 1024 * 1024}};
    for (const auto& [label, bytes] : sizes) {
        QFile file(workspace + "/f" + QString::number(bytes) + ".js");
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(source(bytes));
    }

    WorkspacePanelController panel(pm);
    panel.setProjectId(id);
    QQmlEngine qml;
    QQuickWindow window;
    window.resize(1000, 700);
    QQuickItem* view = BenchView::show(qml, window, "import Korvu.Panel\nFileEditorView {}");
    if (!view) return 1;
    view->setProperty("editor", QVariant::fromValue(panel.editor()));
    window.show();
    window.grabWindow();

    std::printf("file editor, drawn by %s, %d keys a file\n",
                qPrintable(QGuiApplication::platformName()), keys);
    for (const auto& [label, bytes] : sizes) {
        if (!runs("textes")) break;
        panel.setOpenFilePath({});
        BenchView::settle();
        window.grabWindow();
        QElapsedTimer open;
        open.start();
        panel.setOpenFilePath("f" + QString::number(bytes) + ".js");
        BenchView::settle();
        window.grabWindow();
        // A large text is decoded off the window's thread: its lines come a few frames later.
        QQuickItem* lines = findItem(view, QStringLiteral("largeTextLines"));
        spin(window, [&] {
            return !panel.editor()->property("readOnly").toBool() ||
                   (lines && lines->property("count").toInt() > 0);
        });
        const double opened = ms(open);

        const bool readOnly = panel.editor()->property("readOnly").toBool();
        QQuickItem* text = findItem(view, QStringLiteral("editorText"));
        QList<double> typed;
        if (text && text->isVisible() && !readOnly) {
            text->forceActiveFocus();
            BenchView::settle();
            for (int i = 0; i < keys; ++i) {
                QElapsedTimer key;
                key.start();
                QTest::keyClick(&window, char('a' + i % 26));
                BenchView::settle();
                window.grabWindow();
                typed.append(ms(key));
            }
        }
        std::sort(typed.begin(), typed.end());
        if (typed.isEmpty())
            std::printf("%6s: open to first lines %8.1f ms; read-only, no typing\n", label, opened);
        else
            std::printf("%6s: open to first lines %8.1f ms; a key %6.2f ms median, %6.2f ms worst "
                        "(dirty %s)\n",
                        label, opened, typed.at(typed.size() / 2), typed.last(),
                        panel.editor()->isDirty() ? "yes" : "no");
    }
    if (runs("ligne")) longLine(panel, window, view, workspace);
    if (runs("pdf")) heavyPdf(panel, window, view, workspace);
    if (runs("formes")) shapes(panel, window, view, workspace);
    if (only == QLatin1String("sauts"))
        for (const int megabytes : {20, 60})
            lineFeeds(panel, window, view, workspace, megabytes);
    if (runs("coller")) paste(panel, window, view, workspace);
    return missed ? 1 : 0;
}
