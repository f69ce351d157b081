// Prints the time to draw a frame of the chat view while a 16,000-token answer streams into a
// transcript of 300 messages: each step adds a few tokens to the last answer (as the engine
// shows them, a few at a time) and draws the window once. Then the same for answers made of
// one code block streamed a line a frame, 20 and 600 lines long, with long code folded and
// unfolded (the setting "replierCodeLong"). Then an answer of a list of 10,000 items streamed
// a few items a frame: the longest frame (goal: 50 ms) and the last 100 frames against the
// first 100 (goal: no slower). Then an answer of one code block of one 2 MB line
// and an answer of one 2 MB paragraph, streamed 10,000 characters a frame: the longest frame
// (goal: 50 ms) and the growth of the resident memory (goal: 200 MB), then each left in sight
// while the window draws a blinking mark for four seconds (goal: at most 20 MB more); exits 1
// when one is missed. A frame's work is the main thread's own time for it, which a loaded
// machine does not stretch; its time is printed beside. Last, two agent turns of one answer of
// 100 and of 1,000 tool calls (reads, every call allowed) from the stand-in model server: the
// main thread's longest stall while each runs (the window answering between calls), printed.
// Drawn offscreen by the software renderer; with "gl" as its argument, in a window of the
// display by OpenGL, as the program draws.
#include "BenchView.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "store/ProjectManager.h"
#include "ui/main/chat/ChatController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ChatPlugin)

namespace {

constexpr int transcriptMessages = 300;
constexpr int answerTokens = 16000;
constexpr int tokensPerFrame = 8;

ChatMessage message(const QString& role, const QString& content) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    return m;
}

double percentile(QList<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

void print(const QList<double>& frames, double seconds) {
    double sum = 0;
    for (const double f : frames)
        sum += f;
    std::printf("frame time (ms): mean %.2f  median %.2f  p95 %.2f  p99 %.2f  max %.2f  "
                "total %.1f s\n",
                sum / frames.size(), percentile(frames, 0.5), percentile(frames, 0.95),
                percentile(frames, 0.99), percentile(frames, 1.0), seconds);
    std::fflush(stdout);
}

// Streams a new answer made of one code block of `lines` lines, a line a frame, and draws
// each frame.
QList<double> streamCode(ChatViewModel& engine, QQuickWindow& window, int lines) {
    engine.appendMessage(message("user", QStringLiteral("Ecris le module")));
    const ChatMessage answer = message("assistant", QStringLiteral("```js\n"));
    engine.appendMessage(answer);
    BenchView::settle();
    window.grabWindow();
    QList<double> frames;
    for (int line = 0; line <= lines; ++line) {
        QElapsedTimer frame;
        frame.start();
        engine.update(answer.id, [line, lines](ChatMessage& m) {
            m.content += line < lines ? QStringLiteral("const valeur%1 = \"texte %1\"; "
                                                       "// ligne %1\n")
                                            .arg(line)
                                      : QStringLiteral("```\n");
        });
        BenchView::settle();
        window.grabWindow();
        frames.append(double(frame.nsecsElapsed()) / 1e6);
    }
    return frames;
}

// The main thread's own time so far, in ms: what a frame cost it, whatever else the machine
// runs.
double workMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The resident memory of the process, in MB.
double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / 1048576.0 : 0;
}

constexpr qsizetype longLine = 2000000;
constexpr qsizetype longPiece = 10000;
constexpr double stallGoal = 50;
constexpr double growthGoal = 200;

// Streams a new answer of `open`, then one line of 2,000,000 characters, then `close`, a piece
// of 10,000 characters a frame, and draws each frame. Whether it met both goals.
bool streamLongLine(ChatViewModel& engine, QQuickWindow& window, const char* what,
                    const QString& open, const QString& close) {
    engine.appendMessage(message("user", QStringLiteral("Donne la ligne")));
    const ChatMessage answer = message("assistant", open);
    engine.appendMessage(answer);
    BenchView::settle();
    window.grabWindow();
    const double before = residentMegabytes();
    QList<double> frames;
    QList<double> work;
    QElapsedTimer total;
    total.start();
    for (qsizetype done = 0; done <= longLine; done += longPiece) {
        QElapsedTimer frame;
        frame.start();
        const double started = workMilliseconds();
        engine.update(answer.id, [done, close](ChatMessage& m) {
            if (done < longLine) {
                QString piece;
                piece.reserve(longPiece);
                // Words of eight letters, as a paragraph or a minified file has them.
                for (qsizetype i = done; i < done + longPiece; ++i)
                    piece += i % 9 == 8 ? QChar(u' ') : QChar(u'a' + int(i % 26));
                m.content += piece;
            } else {
                m.content += close;
            }
        });
        BenchView::settle();
        window.grabWindow();
        frames.append(double(frame.nsecsElapsed()) / 1e6);
        work.append(workMilliseconds() - started);
    }
    const double growth = residentMegabytes() - before;
    const double longest = percentile(work, 1.0);
    std::printf("%s, %lld characters %lld a frame:\n", what, qint64(longLine), qint64(longPiece));
    print(frames, double(total.elapsed()) / 1000);
    const bool met = longest <= stallGoal && growth <= growthGoal;
    std::printf("  longest frame %.1f ms of work (goal %.0f; %.1f ms of time), resident memory "
                "%+.0f MB (goal %.0f): %s\n",
                longest, stallGoal, percentile(frames, 1.0), growth, growthGoal,
                met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

constexpr int listItems = 10000;
constexpr int itemsPerFrame = 5;

// Streams a new answer made of one list of 10,000 items, a few items a frame, and draws each
// frame. A frame must cost what the piece brings, not what the answer holds: the longest frame
// (goal: 50 ms) and the last 100 frames against the first 100 (goal: no slower, with a small
// margin for noise). Whether it met both goals.
bool streamList(ChatViewModel& engine, QQuickWindow& window) {
    engine.appendMessage(message("user", QStringLiteral("Fais la liste")));
    const ChatMessage answer = message("assistant", QString());
    engine.appendMessage(answer);
    BenchView::settle();
    window.grabWindow();
    const double before = residentMegabytes();
    QList<double> frames;
    QList<double> work;
    QElapsedTimer total;
    total.start();
    for (int item = 0; item < listItems; item += itemsPerFrame) {
        QElapsedTimer frame;
        frame.start();
        const double started = workMilliseconds();
        engine.update(answer.id, [item](ChatMessage& m) {
            for (int i = item + 1; i <= item + itemsPerFrame; ++i)
                m.content +=
                    QStringLiteral("- article %1 de la liste, avec un peu de texte\n").arg(i);
        });
        BenchView::settle();
        window.grabWindow();
        frames.append(double(frame.nsecsElapsed()) / 1e6);
        work.append(workMilliseconds() - started);
    }
    const auto mean = [&work](qsizetype from, qsizetype count) {
        double sum = 0;
        for (qsizetype i = from; i < from + count; ++i)
            sum += work.at(i);
        return sum / double(count);
    };
    const double first = mean(0, 100);
    const double last = mean(work.size() - 100, 100);
    const double longest = percentile(work, 1.0);
    const double growth = residentMegabytes() - before;
    std::printf("a list of %d items, %d a frame:\n", listItems, itemsPerFrame);
    print(frames, double(total.elapsed()) / 1000);
    // Each goal has its own verdict; the margin for noise is a tenth of the first frames' mean
    // and a tenth of a millisecond, no more: a last hundred a third slower is a miss.
    const bool longestMet = longest <= stallGoal;
    const bool lastMet = last <= first * 1.1 + 0.1;
    const bool met = longestMet && lastMet;
    std::printf("  longest frame %.1f ms of work (goal %.0f; %.1f ms of time): %s; first 100 "
                "frames: mean %.2f ms of work, last 100: mean %.2f, %+.0f %% (goal: no slower): "
                "%s; resident memory %+.0f MB\n",
                longest, stallGoal, percentile(frames, 1.0), longestMet ? "met" : "MISSED", first,
                last, first > 0 ? (last / first - 1) * 100 : 0.0, lastMet ? "met" : "MISSED",
                growth);
    std::fflush(stdout);
    return met;
}

constexpr int idleMilliseconds = 4000;
constexpr double idleGrowthGoal = 20;

// Draws the window again and again for a few seconds while nothing changes but a blinking
// mark, as a text cursor blinks: what the window holds is drawn each frame, so its resident
// memory must stay flat. Whether it did.
bool idle(QQmlEngine& qml, QQuickWindow& window, const char* what) {
    QQmlComponent component(&qml);
    component.setData("import QtQuick\nRectangle { width: 2; height: 14; color: \"white\" }",
                      QUrl());
    std::unique_ptr<QQuickItem> blink(qobject_cast<QQuickItem*>(component.create()));
    if (!blink) return false;
    blink->setParentItem(window.contentItem());
    BenchView::settle();
    window.grabWindow();
    const double before = residentMegabytes();
    // The window draws as it does on screen, a frame each time the mark changes.
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QTimer blinking;
    blinking.setInterval(16);
    QObject::connect(&blinking, &QTimer::timeout, [&] {
        blink->setVisible(!blink->isVisible());
        window.update();
    });
    blinking.start();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(idleMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    blinking.stop();
    QObject::disconnect(counting);
    const double growth = residentMegabytes() - before;
    const bool met = growth <= idleGrowthGoal;
    std::printf("  then idle with %s in sight, %d frames in %.1f s: resident memory %+.1f MB "
                "(goal %.0f): %s\n",
                what, frames, double(idle.elapsed()) / 1000, growth, idleGrowthGoal,
                met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

constexpr double callStallGoal = 100;

// The script of the stand-in model server: the model that calls tools, and one answer of
// `calls` reads for each count, asked for by its request; every other request is answered "ok".
QByteArray callsScript(const QList<int>& counts) {
    QJsonArray chats;
    for (const int calls : counts) {
        QJsonArray toolCalls;
        for (int i = 0; i < calls; ++i)
            toolCalls.append(QJsonObject{
                {"function",
                 QJsonObject{{"name", "read"},
                             {"arguments",
                              QJsonObject{{"path", QStringLiteral("notes-%1.txt").arg(i)}}}}}});
        const QJsonObject message{
            {"role", "assistant"}, {"content", ""}, {"tool_calls", toolCalls}};
        chats.append(QJsonObject{
            {"when", QStringLiteral("Lis les %1 notes").arg(calls)},
            {"lines", QJsonArray{QJsonObject{{"model", "outils:8b"},
                                             {"created_at", "2026-01-01T00:00:00.000Z"},
                                             {"message", message},
                                             {"done", false}},
                                 QJsonObject{{"model", "outils:8b"},
                                             {"created_at", "2026-01-01T00:00:00.000Z"},
                                             {"message",
                                              QJsonObject{{"role", "assistant"}, {"content", ""}}},
                                             {"done", true},
                                             {"done_reason", "stop"}}}}});
    }
    return QJsonDocument(
               QJsonObject{{"models", QJsonArray{QJsonObject{
                                          {"name", "outils:8b"},
                                          {"capabilities", QJsonArray{"completion", "tools"}},
                                          {"contextLength", 32768}}}},
                           {"chats", chats}})
        .toJson(QJsonDocument::Compact);
}

// Runs an agent turn whose answer calls `calls` tools, every call allowed, in a new
// conversation shown in the window, and prints the main thread's longest stall while it runs:
// how long the window may not answer between two calls. Whether it ran to its end.
bool runCalls(QQmlEngine& qml, ChatViewModel& engine, const Project& project, int calls) {
    ProjectManager& projects = ProjectManager::shared();
    const Conversation conversation = projects.createConversation(project.id);
    engine.loadConversation(conversation, project);
    // What the conversation before left is let go before the clock starts.
    BenchView::settle();
    qml.collectGarbage();
    const double before = residentMegabytes();
    const auto made = [&engine] {
        qsizetype count = 0;
        for (const ChatMessage& m : engine.messages())
            count += m.tools ? m.tools->size() : 0;
        return count;
    };
    // A tick every 10 ms: the longest time between two is the longest the thread was held,
    // over the whole turn (its restore points run git on this thread) and from its first call
    // to its last.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 betweenCalls = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 held = clock.elapsed() - last;
        longest = std::max(longest, held);
        const qsizetype count = made();
        if (count > 0 && count < calls) betweenCalls = std::max(betweenCalls, held);
        last = clock.elapsed();
    });
    ticks.start();
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&engine, &ChatViewModel::turnFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    engine.send(QStringLiteral("Lis les %1 notes").arg(calls), project, conversation.id,
                ChatMode::agent);
    loop.exec();
    QObject::disconnect(ended);
    ticks.stop();
    longest = std::max(longest, clock.elapsed() - last);
    const qsizetype cards = made();
    const bool met = betweenCalls <= callStallGoal;
    std::printf("an answer of %d tool calls, %lld cards in %.1f s: the main thread held at most "
                "%lld ms between calls (goal %.0f), %lld ms over the whole turn; resident memory "
                "%+.0f MB: %s\n",
                calls, qint64(cards), double(clock.elapsed()) / 1000, betweenCalls, callStallGoal,
                longest, residentMegabytes() - before, met ? "met" : "MISSED");
    std::fflush(stdout);
    return cards >= calls;
}

} // namespace

int main(int argc, char** argv) {
    // The fold setting is changed in a settings folder of the run's own, and the tool calls'
    // project lives in a home of its own.
    QTemporaryDir settings;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, settings.path().toUtf8());
    const bool gl = argc > 1 && QByteArray(argv[1]) == "gl";
    if (!gl) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    for (int i = 0; i < transcriptMessages / 2; ++i) {
        engine->appendMessage(message("user", QStringLiteral("Question %1 sur le projet").arg(i)));
        engine->appendMessage(message(
            "assistant", QStringLiteral("Reponse %1 avec **du gras**, `du code` et une liste :\n\n"
                                        "- un point\n- un autre point\n\n```js\nconst a = %1;\n```")
                             .arg(i)));
    }
    ChatController controller;
    controller.setEngine(engine.get());
    controller.setHasProject(true);

    QQmlEngine qml;
    QQuickWindow window;
    window.resize(1100, 760);
    QQuickItem* view = BenchView::show(qml, window, "import Korvu.Chat\nChatView {}");
    if (!view) return 1;
    view->setProperty("controller", QVariant::fromValue(&controller));
    window.show();
    window.grabWindow();

    ChatMessage answer = message("assistant", QString());
    engine->appendMessage(answer);
    QList<double> frames;
    QElapsedTimer total;
    total.start();
    for (int token = 0; token < answerTokens; token += tokensPerFrame) {
        QElapsedTimer frame;
        frame.start();
        engine->update(answer.id, [token](ChatMessage& m) {
            for (int i = token; i < token + tokensPerFrame; ++i)
                m.content += (i % 97 == 96) ? QStringLiteral("\n\n") : QStringLiteral("mot ");
        });
        BenchView::settle();
        window.grabWindow();
        frames.append(double(frame.nsecsElapsed()) / 1e6);
    }
    std::printf("chat view, %d-token answer into %d messages, %d tokens a frame: %lld frames\n",
                answerTokens, transcriptMessages, tokensPerFrame, qint64(frames.size()));
    print(frames, double(total.elapsed()) / 1000);

    for (const bool folded : {true, false}) {
        QSettings().setValue(QStringLiteral("replierCodeLong"), folded);
        for (const int lines : {20, 600}) {
            total.restart();
            const QList<double> code = streamCode(*engine, window, lines);
            std::printf("a %d-line code block, a line a frame, long code %s:\n", lines,
                        folded ? "folded" : "unfolded");
            print(code, double(total.elapsed()) / 1000);
            if (lines > 100) {
                // A line costs what the view shows of the code, not what the block holds: the
                // first lines of a long block against its last.
                const auto mean = [&code](qsizetype from, qsizetype count) {
                    double sum = 0;
                    for (qsizetype i = from; i < from + count; ++i)
                        sum += code.at(i);
                    return sum / double(count);
                };
                std::printf("  its first 20 lines: mean %.2f; its last 100: mean %.2f\n",
                            mean(0, 20), mean(code.size() - 100, 100));
            }
        }
    }

    // Beside the 20-line block: a list of 10,000 items, then one line of 2 MB, in a code block
    // and in a paragraph.
    QSettings().setValue(QStringLiteral("replierCodeLong"), false);
    bool met = streamList(*engine, window);
    met = streamLongLine(*engine, window, "a code block of one line", QStringLiteral("```js\n"),
                         QStringLiteral("\n```\n")) &&
          met;
    met = idle(qml, window, "the unfolded block") && met;
    met = streamLongLine(*engine, window, "a paragraph of one line", QString(), QString()) && met;
    met = idle(qml, window, "the paragraph") && met;

    // Answers of many tool calls, from the stand-in model server in a process of its own.
    QFile script(settings.filePath(QStringLiteral("script.json")));
    if (!script.open(QIODevice::WriteOnly)) return 1;
    script.write(callsScript({100, 1000}));
    script.close();
    QProcess standin;
    standin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standin.start(QStringLiteral(KORVU_STANDIN_PATH), {"model", "--script", script.fileName()});
    if (!standin.waitForReadyRead(60000)) return 1;
    const QJsonObject ready = QJsonDocument::fromJson(standin.readLine()).object();
    qputenv("OLLAMA_HOST", ready.value("host").toString().toUtf8());
    AgentTurn::install();
    engine->setAutoApprove(true);
    const auto project =
        ProjectManager::shared().createProject(QStringLiteral("Notes"), QString(), "outils:8b");
    if (!project) return 1;
    for (const int calls : {100, 1000})
        met = runCalls(qml, *engine, *project, calls) && met;
    standin.kill();
    standin.waitForFinished(10000);
    return met ? 0 : 1;
}
