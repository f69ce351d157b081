#include "platform/GroupProcess.h"

#include "platform/OnDemandLibrary.h"
#include "platform/Sandbox.h"

#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The read end of a pipe whose write end only this process holds, made on first use and never
// closed: a guard sees the application's end, whatever it is, as the end of that pipe.
int lifeReadEnd() {
    static const int readEnd = [] {
        int ends[2];
        return ::pipe2(ends, O_CLOEXEC) == 0 ? ends[0] : -1;
    }();
    return readEnd;
}

} // namespace

GroupProcess::GroupProcess(QObject* parent)
    : QProcess(parent) {
    // setsid() makes the child the leader of a new group (and drops any controlling
    // terminal); everything it starts inherits that group.
    setChildProcessModifier([] { ::setsid(); });
    connect(this, &QProcess::started, this, [this] { group_ = processId(); });
}

GroupProcess::~GroupProcess() {
    if (state() != QProcess::NotRunning) {
        killGroup();
        waitForFinished(1000);
    }
}

void GroupProcess::confine() {
    const bool scoped = Sandbox::abstractSocketsScoped();
    setChildProcessModifier([scoped] {
        ::setsid();
        if (!Sandbox::confineChild(scoped)) ::_exit(127);
    });
}

QString GroupProcess::guardPath() {
    return OnDemandLibrary::besideLibraryOf(reinterpret_cast<const void*>(&GroupProcess::guardPath),
                                            QStringLiteral("korvu-process-guard"));
}

void GroupProcess::guard() {
    const QFileInfo program(this->program());
    const QString guardProgram = guardPath();
    const int life = lifeReadEnd();
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable() || life < 0 ||
        !QFileInfo(guardProgram).isExecutable()) {
        // Without the guard, the program itself at least ends with the thread that started it.
        setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        return;
    }
    setArguments(QStringList{QString::number(life), program.filePath()} + arguments());
    setProgram(guardProgram);
    setChildProcessModifier([life] {
        ::setsid();
        // Only the guard gets the pipe's read end.
        ::fcntl(life, F_SETFD, 0);
    });
}

void GroupProcess::signalGroup(int signal) {
    if (group_ > 0) ::kill(-static_cast<pid_t>(group_), signal);
}

void GroupProcess::terminateGroup() {
    signalGroup(SIGTERM);
}

void GroupProcess::killGroup() {
    signalGroup(SIGKILL);
}

void GroupProcess::stopGroupAndWait(std::chrono::milliseconds grace) {
    terminateGroup();
    if (state() != QProcess::NotRunning) waitForFinished(int(grace.count()));
    // Children that ignored the request must not outlive the stop.
    killGroup();
    if (state() != QProcess::NotRunning) waitForFinished(1000);
}

void GroupProcess::retire(GroupProcess* process, std::chrono::milliseconds grace) {
    process->setParent(nullptr);
    process->terminateGroup();
    QTimer::singleShot(grace, process, [process] {
        process->killGroup();
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
    });
}
