#include "app/Main.h"

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/HeadlessModes.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/ThreadOwners.h"
#include "platform/OffscreenFallback.h"
#include "platform/OnDemandLibrary.h"
#include "platform/TerminationSignals.h"
#include "platform/WaylandInput.h"
#include "selftest/SelfTest.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

// The exit code of the mode, once it has ended.
std::optional<int> modeExitCode;

QCoro::Task<> runModeThenQuit(ModeRequest request) {
    const int code = co_await HeadlessModes::run(std::move(request), ModeSupport::standardOutput());
    modeExitCode = code;
    QCoreApplication::exit(code);
}

// The self-test draws, and loads its pages in this process: it needs a graphical application
// object, drawn off screen where there is no display at all (a server, a CI job) or where the
// one named cannot be opened (a stale one over ssh).
int runSelfTest(int& argc, char** argv, const ModeRequest& request) {
    // The web engine is opened on first use, after the application object; the graphics context
    // its views share must be asked for before that object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As the window: no crash on a Wayland compositor without a seat.
    WaylandInput::chooseBeforeStart();
    std::optional<OffscreenFallback::StartGuard> platformGuard(std::in_place);
    QGuiApplication app(argc, argv);
    platformGuard->started(QGuiApplication::platformName());
    platformGuard.reset();
    Main::setApplicationIdentity();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TerminationSignals::quitOnTermination();

    QString error;
    const auto run = reinterpret_cast<SelfTest::Entry>(
        OnDemandLibrary::entry(SelfTest::libraryFile, SelfTest::entryName, &error));
    if (!run) {
        std::fprintf(stderr, "korvu: %s\n", qPrintable(error));
        return 1;
    }
    const int code = run(request.live);
    ThreadOwners::destroyAll();
    return code;
}

// A mode shows no window: it runs on a plain application object, without the graphical
// platform and what it maps. What needs the web engine runs in the web worker, which draws off
// screen where there is no display at all (a server, a CI job) or where the one named cannot be
// opened (OffscreenFallback).
int runHeadless(int& argc, char** argv, const ModeRequest& request) {
    if (request.mode == HeadlessMode::selftest) return runSelfTest(argc, argv, request);
    if (DisplayCheck::missingDisplayMessage(QProcessEnvironment::systemEnvironment()))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    Main::setApplicationIdentity();
    TerminationSignals::quitOnTermination();

    // Started from the loop, so that a mode that ends at once still finds a loop to end.
    QTimer::singleShot(0, &app, [request] { runModeThenQuit(request); });
    QCoreApplication::exec();
    // The MCP servers the agent started end with the run, not after it.
    MCPRegistry::shared().stopAllAndWait();
    // The web worker, if one started, ends here with the other holders of threads.
    ThreadOwners::destroyAll();
    // A mode ended by a signal before its report did not succeed.
    return modeExitCode.value_or(1);
}

// A TMPDIR that names no folder (removed, mistyped) would put the private folders and every
// program's scratch files nowhere or in the current folder: the system's temporary folder
// stands in for it, for this process and the programs it starts.
void dropMissingTemporaryFolder() {
    const QByteArray named = qgetenv("TMPDIR");
    if (named.isEmpty() || QFileInfo(QFile::decodeName(named)).isDir()) return;
    qunsetenv("TMPDIR");
}

} // namespace

void Main::setApplicationIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Korvu"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvu"));
}

int Main::main(int& argc, char** argv, WindowEntry window) {
    dropMissingTemporaryFolder();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto request = CommandLine::selectMode(arguments))
        return runHeadless(argc, argv, *request);
    return window(argc, argv);
}
