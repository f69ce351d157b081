// One background command per project (typically a dev server): start, watch, stop.

#include "store/BackgroundProcesses.h"

#include "core/SignalOnce.h"
#include "platform/GroupProcess.h"
#include "store/AppSettings.h"
#include "store/BackgroundProcess.h"
#include "store/CommandRunner.h"
#include "store/WorkspaceFiles.h"

#include <QCoreApplication>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString serverPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");

} // namespace

BackgroundProcesses::BackgroundProcesses(const WorkspaceFiles& files, QObject* parent)
    : QObject(parent)
    , m_files(files) {}

QCoro::Task<BackgroundProcesses::BackgroundStart>
BackgroundProcesses::startBackground(QString projectId, QString command) {
    // The sandbox's first check runs without blocking the loop; later ones answer at once.
    if (AppSettings::sandboxEnabled()) co_await Sandbox::checkUsable();
    stopBackground(projectId);
    // Servers must not outlive the application, even when nobody else stops them.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &BackgroundProcesses::stopAllBackground,
                Qt::UniqueConnection);

    const QString workspace = m_files.workspaceURL(projectId);
    const Sandbox::Invocation invocation = CommandRunner::sandboxedInvocation(command, workspace);
    auto* process = new GroupProcess;
    process->setProgram(invocation.exe);
    process->setArguments(invocation.args);
    if (invocation.confined)
        process->confine();
    else
        process->guard();
    process->setWorkingDirectory(workspace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = environment.value("PATH");
    environment.insert("PATH", path.isEmpty() ? serverPath : path + ":" + serverPath);
    environment.insert("FORCE_COLOR", "0");
    // Python buffers its output into a pipe, which would hide the address it announces.
    environment.insert("PYTHONUNBUFFERED", "1");
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());

    auto background = std::make_shared<BackgroundProcess>(command, process);
    std::weak_ptr<BackgroundProcess> reader = background;
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [reader, process] {
        if (const auto owner = reader.lock()) owner->appendBytes(process->readAllStandardOutput());
    });

    process->start();
    while (process->state() == QProcess::Starting)
        // The process is read next: once it is deleted, nothing is resumed.
        co_await SignalOnce(process, &QProcess::stateChanged, {.owner = process});
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        BackgroundStart failed;
        failed.log = "Impossible de lancer : " + process->errorString();
        co_return failed;
    }
    m_background.insert(projectId, background);

    // Give the server a few seconds to say where it listens.
    for (int pause = 0; pause < 10; ++pause) {
        co_await QCoro::sleepFor(400ms);
        if (!background->isRunning() || background->announcedURL()) break;
    }

    BackgroundStart started;
    started.log =
        background->log().mid(std::max<qsizetype>(0, background->log().size() - 30)).join('\n');
    started.running = background->isRunning();
    started.url = background->announcedURL();
    co_return started;
}

std::shared_ptr<BackgroundProcess>
BackgroundProcesses::backgroundProcess(const QString& projectId) {
    const auto entry = m_background.constFind(projectId);
    if (entry != m_background.cend() && (*entry)->isRunning()) return *entry;
    m_background.remove(projectId);
    return nullptr;
}

void BackgroundProcesses::stopBackground(const QString& projectId) {
    if (const auto background = m_background.take(projectId)) background->stop();
}

void BackgroundProcesses::stopAllBackground() {
    const auto all = std::exchange(m_background, {});
    // Every group hears the request first, so their graces run side by side.
    for (const auto& background : all)
        if (background->process()) background->process()->terminateGroup();
    for (const auto& background : all)
        background->stopAndWait();
}
