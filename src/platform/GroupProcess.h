#pragma once

#include <QProcess>
#include <chrono>

// A QProcess started as the leader of its own session and process group, so that a
// termination reaches everything the command started (a shell's background jobs, a dev
// server's workers), not just the first program.
class GroupProcess : public QProcess {
    Q_OBJECT

public:
    explicit GroupProcess(QObject* parent = nullptr);
    ~GroupProcess() override;

    // Confines the process for the sandbox it is about to start (Sandbox::confineChild);
    // before start(). A process the confinement fails for exits with status 127.
    void confine();

    // Makes sure that nothing the program starts outlives the application, however the
    // application ends (a kill -9 included), even what left the group: the program set before
    // runs under korvu-process-guard, which ends with it and with its status. Before start(),
    // after the program and its arguments are set; not with confine() (bubblewrap already ends
    // with its parent). A program that is not an executable file at an absolute path starts as
    // it is, and fails as it would.
    void guard();

    // Where the guard program is: beside the program's libraries.
    static QString guardPath();

    // Sends `signal` to every process of the group (nothing before the start).
    void signalGroup(int signal);
    void terminateGroup();
    void killGroup();

    // Blocks until the process exits: a termination request to the group, then a kill of
    // the group when it outlives `grace`.
    void stopGroupAndWait(std::chrono::milliseconds grace);

    // Hands the process over to be stopped in the background: a termination request to the
    // group now, a kill of the group after `grace`, then the object deletes itself. The
    // caller must not use or delete `process` afterwards.
    static void retire(GroupProcess* process, std::chrono::milliseconds grace);

private:
    qint64 group_ = 0;
};
