// What a long day costs the program's window: 300 ordinary turns in one conversation (a plain
// answer with a list and a code block; every fifth turn reads a file first), then 200
// conversations of 20 turns opened one after another, then 2 MB pasted into the composer by
// Ctrl+V. For each: the window's resident memory after it, and the longest stall of the
// window's thread (the longest gap of a 5 ms timer on it) and the longest answer of the window
// to a screen reader asking it over the accessibility bus every 20 ms (how many of its calls got
// no answer within 10 s, and how many waited over 1 s), and the events the screen reader heard
// (per opening for the conversations opened). The figures are kept from round to round.
//
// It runs the window as the window's tests do, on an X display with the accessibility bridge
// on, and a bus client that listens to the window's events as a screen reader does (the bridge
// sends them only then):
//
//   build/tests/env/korvu-test-env tests/ui/bus/on-the-bus build/bench/WindowLongUseBench \
//       [turns 300] [openings 200]
//
// The model server is the stand-in program, in its own process: its work is not the window's.

#include "app/window/WindowGraphics.h"
#include "app/window/WindowServices.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "store/ProjectManager.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"
#include "ui/main/composer/ComposerController.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

constexpr int limit = 60000;

// The screen reader: listens to every kind of event the window sends, and asks the window's
// frame for its place every 20 ms, keeping the longest answer. Any line prints the longest since
// the last, in milliseconds, how many answers came, how many calls got none within 10 s, how many
// waited over 1 s (unanswered ones included), and how many events it heard.
const char* const probeScript = R"(import sys, time, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
Atspi.set_timeout(10000, 10000)
pid = int(sys.argv[1])
events = [0]

def heard(event):
    events[0] += 1

listener = Atspi.EventListener.new(heard)
for kind in ("object:state-changed", "object:children-changed", "object:text-changed",
             "object:property-change", "object:text-caret-moved", "focus:", "window:"):
    listener.register(kind)
frame = [None]
longest = [0.0]
answers = [0]
unanswered = [0]
slow = [0]

def find():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
            return app.get_child_at_index(0)
    return None

def probe():
    if frame[0] is None:
        frame[0] = find()
        if frame[0] is not None:
            print("ready", flush=True)
        return True
    start = time.monotonic()
    try:
        frame[0].get_extents(Atspi.CoordType.SCREEN)
        answers[0] += 1
    except GLib.Error:
        unanswered[0] += 1
        slow[0] += 1
    else:
        if time.monotonic() - start > 1.0:
            slow[0] += 1
    longest[0] = max(longest[0], time.monotonic() - start)
    return True

def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    print("%.1f %d %d %d %d" % (longest[0] * 1000, answers[0], unanswered[0], slow[0], events[0]),
          flush=True)
    longest[0] = 0.0
    answers[0] = 0
    unanswered[0] = 0
    slow[0] = 0
    events[0] = 0
    return True

GLib.timeout_add(20, probe)
GLib.io_add_watch(sys.stdin, GLib.IO_IN, command)
loop = GLib.MainLoop()
loop.run()
)";

class ScreenReader {
public:
    bool start(const QString& folder) {
        const QString path = folder + QStringLiteral("/probe.py");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(probeScript);
        file.close();
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {path, QString::number(QCoreApplication::applicationPid())});
        return QTest::qWaitFor([&] { return m_process.canReadLine(); }, limit) &&
               m_process.readLine().trimmed() == "ready";
    }
    struct Answers {
        double longestMs = -1;
        int answered = 0;
        int unanswered = 0;
        int overOneSecond = 0;
        int events = 0;
    };
    // The answers since the last mark.
    Answers mark() {
        m_process.write("mark\n");
        if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, limit)) return {};
        const QList<QByteArray> figures = m_process.readLine().trimmed().split(' ');
        return {figures.value(0).toDouble(), figures.value(1).toInt(), figures.value(2).toInt(),
                figures.value(3).toInt(), figures.value(4).toInt()};
    }
    ~ScreenReader() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

private:
    QProcess m_process;
};

// The longest gap between two ticks of a 5 ms timer on the window's thread, less the 5 ms.
class StallWatch : public QObject {
public:
    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        m_timer.callOnTimeout(this, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6 - 5);
            m_since.start();
        });
        m_since.start();
        m_timer.start();
    }
    double take() {
        const double longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6 - 5);
        m_longest = 0;
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    return -1;
}

double median(QList<double> values) {
    if (values.isEmpty()) return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString turnText(int turn) {
    return QStringLiteral("[tour %1] Peux-tu ajouter la section suivante au site ?").arg(turn);
}

QJsonObject chatLine(const QJsonObject& message, bool done) {
    QJsonObject line{{"model", "gemma4:12b"}, {"message", message}, {"done", done}};
    if (done) {
        line.insert("done_reason", "stop");
        line.insert("prompt_eval_count", 500);
        line.insert("eval_count", 120);
    }
    return line;
}

// An ordinary answer, streamed in a few pieces: paragraphs, a list and a code block.
QJsonObject answer(int turn) {
    const QStringList pieces{
        QStringLiteral("Voici la section %1, ajoutee apres la precedente.\n\n").arg(turn),
        QStringLiteral("- un titre\n- un paragraphe\n- un lien vers la suite\n\n"),
        QStringLiteral("```html\n<section id=\"s%1\">\n  <h2>Section %1</h2>\n  <p>Texte de la "
                       "section.</p>\n</section>\n```\n\n")
            .arg(turn),
        QStringLiteral("Elle reprend le style de `main.css` ; dis-moi si tu veux une autre mise "
                       "en page ou un autre ordre des sections.")};
    QJsonArray lines;
    for (const QString& piece : pieces)
        lines.append(chatLine({{"role", "assistant"}, {"content", piece}}, false));
    lines.append(chatLine({{"role", "assistant"}, {"content", ""}}, true));
    return {{"when", turnText(turn)}, {"lines", lines}};
}

QJsonObject script(int turns) {
    QJsonArray chats;
    for (int turn = 1; turn <= turns; ++turn) {
        if (turn % 5 == 0) {
            const QJsonObject call{
                {"role", "assistant"},
                {"content", ""},
                {"tool_calls",
                 QJsonArray{QJsonObject{
                     {"function",
                      QJsonObject{{"name", "read"},
                                  {"arguments", QJsonObject{{"path", "README.md"}}}}}}}}};
            chats.append(QJsonObject{
                {"when", turnText(turn)},
                {"lines", QJsonArray{chatLine(call, false),
                                     chatLine({{"role", "assistant"}, {"content", ""}}, true)}}});
        }
        chats.append(answer(turn));
    }
    return {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                              {"capabilities", QJsonArray{"completion", "tools"}},
                                              {"contextLength", 32768}}}},
            {"chats", chats}};
}

struct Stage {
    QString name;
    double residentMb = -1;
    double stallMs = -1;
    ScreenReader::Answers bus;
    QString more;
};

void print(const Stage& stage) {
    std::printf("%-26s %9.1f %11.1f %9.1f %8d %10d %9d %8d   %s\n", qPrintable(stage.name),
                stage.residentMb, stage.stallMs, stage.bus.longestMs, stage.bus.answered,
                stage.bus.unanswered, stage.bus.overOneSecond, stage.bus.events,
                qPrintable(stage.more));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int openings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        std::fprintf(stderr, "Run it on an X display with the accessibility bridge on: "
                             "korvu-test-env tests/ui/bus/on-the-bus WindowLongUseBench\n");
        return 1;
    }
    WindowGraphics::prepare();
    AgentTurn::install();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvu"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvu"));
    QTemporaryDir scratch;

    // The stand-in model server, with one keyed answer (two for a turn that reads) per turn.
    QFile scriptFile(scratch.filePath("script.json"));
    if (!scriptFile.open(QIODevice::WriteOnly)) return 1;
    scriptFile.write(QJsonDocument(script(turns)).toJson(QJsonDocument::Compact));
    scriptFile.close();
    QProcess standin;
    standin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standin.start(QStringLiteral(KORVU_STANDIN_PATH),
                  {QStringLiteral("model"), QStringLiteral("--script"), scriptFile.fileName()});
    if (!standin.waitForReadyRead(limit)) {
        std::fprintf(stderr, "the stand-in model server did not start\n");
        return 1;
    }
    qputenv("OLLAMA_HOST",
            QJsonDocument::fromJson(standin.readLine()).object().value("host").toString().toUtf8());

    ProjectManager& pm = ProjectManager::shared();
    const StoreResult<Project> made = pm.createProject(QStringLiteral("Site"), QString());
    if (!made) return 1;
    const Project project = *made;
    {
        QFile readme(pm.workspaceURL(project.id) + QStringLiteral("/README.md"));
        if (readme.open(QIODevice::WriteOnly)) readme.write("# Site\n\nLe site vitrine.\n");
    }

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    AppView view(pm, std::make_unique<ViewModelChatEngine>(engine), WindowServices::services());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    WindowGraphics::startDriverLoad();
    WindowGraphics::awaitDriverLoad();
    QAccessible::setActive(true);
    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&qml);
    component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/bench/Main.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue(&view)},
                                               {QStringLiteral("width"), 1280},
                                               {QStringLiteral("height"), 760}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    WindowGraphics::followWindow(*window);
    if (!QTest::qWaitForWindowExposed(window.get())) return 1;
    view.setProperty("porteVisible", false);
    view.setSelectedProjectId(project.id);
    ScreenReader reader;
    if (!reader.start(scratch.path())) {
        std::fprintf(stderr, "the window never showed on the accessibility bus\n");
        return 1;
    }
    const auto drawn = [&] {
        QSignalSpy swapped(window.get(), &QQuickWindow::frameSwapped);
        window->update();
        return swapped.wait(limit);
    };
    drawn();
    StallWatch stalls;
    const auto stage = [&](const QString& name, const QString& more = {}) {
        const Stage figures{name, residentMb(), stalls.take(), reader.mark(), more};
        print(figures);
        return figures;
    };
    std::printf("%-26s %9s %11s %9s %8s %10s %9s %8s\n", "", "RSS (MB)", "stall (ms)", "bus (ms)",
                "answers", "unanswered", "over 1 s", "events");
    stage(QStringLiteral("window open"));

    // The turns, one conversation.
    QList<double> turnMs;
    for (int turn = 1; turn <= turns; ++turn) {
        QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
        QElapsedTimer clock;
        clock.start();
        view.askAgent(turnText(turn));
        if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, limit)) {
            std::fprintf(stderr, "turn %d never ended\n", turn);
            return 1;
        }
        drawn();
        turnMs.append(clock.nsecsElapsed() / 1e6);
        if (turn == 1) stage(QStringLiteral("1 turn"));
    }
    const qsizetype ten = std::min<qsizetype>(10, turnMs.size());
    stage(QStringLiteral("%1 turns").arg(turns),
          QStringLiteral("a turn, median of the first 10: %1 ms, of the last 10: %2 ms")
              .arg(median(turnMs.mid(0, ten)), 0, 'f', 0)
              .arg(median(turnMs.mid(turnMs.size() - ten)), 0, 'f', 0));

    // 50 conversations of 20 turns, opened one after another.
    QStringList ids;
    for (int c = 0; c < 50; ++c) {
        Conversation talk = pm.createNewConversation(project.id);
        talk.titre = QStringLiteral("Conversation %1").arg(c);
        for (int i = 0; i < 20; ++i) {
            ChatMessage request;
            request.role = QStringLiteral("user");
            request.content = QStringLiteral("Question %1 de la conversation %2").arg(i).arg(c);
            ChatMessage reply;
            reply.role = QStringLiteral("assistant");
            reply.content = QStringLiteral("Reponse %1 : ce qui a ete fait.\n\n- un point\n- un "
                                           "autre\n\n```js\nconsole.log(%1)\n```\n")
                                .arg(i)
                                .repeated(3);
            talk.messages.append(request);
            talk.messages.append(reply);
        }
        if (pm.saveConversation(talk)) return 1;
        ids.append(talk.id);
    }
    drawn();
    stalls.take();
    reader.mark();
    QList<double> openingMs;
    for (int opening = 0; opening < openings; ++opening) {
        const QString& id = ids.at(opening % ids.size());
        QElapsedTimer clock;
        clock.start();
        view.selectConversation(project.id, id);
        if (!QTest::qWaitFor(
                [&] { return view.property("selectedConversationId").toString() == id; }, limit))
            return 1;
        drawn();
        openingMs.append(clock.nsecsElapsed() / 1e6);
    }
    // The events of the last openings reach the screen reader after them.
    QTest::qWait(2000);
    const Stage opened =
        stage(QStringLiteral("%1 conversations opened").arg(openings),
              QStringLiteral("an opening to its frame, median %1 ms, longest %2 ms")
                  .arg(median(openingMs), 0, 'f', 0)
                  .arg(*std::max_element(openingMs.begin(), openingMs.end()), 0, 'f', 0));
    std::printf("events heard per opening: %.0f\n", double(opened.bus.events) / openings);

    // 2 MB pasted into the composer, as lines of text, then sent away by emptying the field.
    QString pasted;
    while (pasted.size() < 2'000'000)
        pasted += QStringLiteral("Le journal du serveur, ligne apres ligne, colle pour que "
                                 "l'agent le lise. %1\n")
                      .arg(pasted.size());
    QGuiApplication::clipboard()->setText(pasted);
    auto* field = window->findChild<QQuickItem*>(QStringLiteral("composerField"));
    if (!field) return 1;
    field->forceActiveFocus();
    drawn();
    stalls.take();
    reader.mark();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return view.composer()->inputText().size() >= 2'000'000; }, limit))
        return 1;
    drawn();
    const double pasteMs = clock.nsecsElapsed() / 1e6;
    stage(QStringLiteral("2 MB pasted"),
          QStringLiteral("the paste to its frame: %1 ms").arg(pasteMs, 0, 'f', 0));
    clock.start();
    view.composer()->setInputText(QString());
    drawn();
    stage(QStringLiteral("the field emptied"),
          QStringLiteral("to its frame: %1 ms").arg(clock.nsecsElapsed() / 1e6, 0, 'f', 0));

    standin.terminate();
    standin.waitForFinished();
    // As the window's tests leave it: tearing the window down with the bridge on brings the
    // process down inside Qt Quick's teardown (Qt 6.4).
    std::fflush(stdout);
    std::_Exit(0);
}
