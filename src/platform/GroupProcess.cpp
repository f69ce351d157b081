#include "platform/GroupProcess.h"

#include "platform/Sandbox.h"

#include <QTimer>
#include <csignal>
#include <unistd.h>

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
