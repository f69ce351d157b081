// korvu-process-guard <life> <program> [arguments...]: runs a program so that nothing it starts
// outlives the application, however the application ends. <life> is the read end of a pipe
// whose write end only the application holds: its end is the application's end, a kill -9
// included. Plain C++ and no Qt: it starts and forks in a moment.
//
// This process (the front) stays the application's child and the leader of the program's
// group: it ends as the program ends, with its status, so that the application sees the
// program's end as before. A second process (the keeper) becomes the program's parent and
// the adopter of every orphan below it (a child subreaper): a daemon that left the group and
// the session with setsid() is still found below it. The keeper ends what remains when the
// application ends, when the front was killed before the program ended (a stop that reached
// the whole group), and after a stop request once the program has ended; otherwise it stays
// with what the program left running and exits once nothing is left.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What remains gets this long to end on a termination request before it is killed.
constexpr int graceMs = 1000;
// Past this, processes that do not die (stuck in the kernel) are left to their fate.
constexpr int killLimitMs = 5000;
// What the front tells the keeper.
constexpr char stop = 'T';
constexpr char done = 'D';

long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Closes every descriptor from `first` to `last`, both included.
void closeRange(unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0U) == 0) return;
    // Kernels before 5.9: one by one, up to the limit of open descriptors.
    rlimit limit{};
    const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? unsigned(std::min<rlim_t>(limit.rlim_cur, 1U << 20))
                             : 65536U;
    for (unsigned fd = first; fd <= last && fd < top; ++fd)
        ::close(int(fd));
}

void toNullDevice() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    if (null > 2) ::close(null);
}

// The living processes below `root`, found through their parents in /proc (a descendant's
// chain of parents always leads here, since orphans are adopted by the keeper).
std::vector<pid_t> descendantsOf(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, bool> zombie;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end) continue;
            const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[1024];
            const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            if (n <= 0) continue;
            buffer[n] = 0;
            // "pid (name) state ppid ...": the name may hold anything, even ") ".
            const char* close = std::strrchr(buffer, ')');
            if (!close || close[1] != ' ' || !close[2]) continue;
            parents[pid_t(pid)] = pid_t(std::strtol(close + 4, nullptr, 10));
            zombie[pid_t(pid)] = close[2] == 'Z';
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        if (zombie[pid]) continue;
        // Chains are short; a cycle (a pid reused during the scan) stops at the step bound.
        pid_t up = parent;
        for (int step = 0; up > 1 && up != root && step < 4096; ++step) {
            const auto next = parents.find(up);
            up = next == parents.end() ? 0 : next->second;
        }
        if (up == root) found.push_back(pid);
    }
    return found;
}

struct Keeper {
    pid_t program = 0;
    int status = -1;    // to the front: the program's wait status
    int frontLink = -1; // from the front: a byte on a stop request, its end when it ends
    int life = -1;
    int children = -1; // SIGCHLD
    bool statusSent = false;
    bool stopRequested = false;
    // The front said it ends with the program's status: its end is not a kill.
    bool frontDone = false;

    // Reaps every child that has ended; the program's status goes to the front.
    void reap() {
        for (;;) {
            int wait = 0;
            const pid_t pid = ::waitpid(-1, &wait, WNOHANG);
            if (pid <= 0) return;
            if (pid == program && !statusSent) {
                statusSent = true;
                [[maybe_unused]] auto written = ::write(status, &wait, sizeof wait);
                ::close(status);
            }
        }
    }

    bool anyChildLeft() {
        siginfo_t info{};
        return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    }

    void signalAll(int signal) {
        for (const pid_t pid : descendantsOf(::getpid()))
            ::kill(pid, signal);
    }

    // A termination request to everything below, then a kill of what outlives the grace.
    [[noreturn]] void endAll(int grace) {
        signalAll(SIGTERM);
        const long long start = nowMs();
        for (bool killing = false;;) {
            reap();
            if (descendantsOf(::getpid()).empty()) break;
            const long long waited = nowMs() - start;
            if (waited > grace + killLimitMs) break;
            if (waited >= grace) killing = true;
            if (killing) signalAll(SIGKILL);
            pollfd ended{children, POLLIN, 0};
            if (::poll(&ended, 1, 20) > 0) {
                signalfd_siginfo info;
                while (::read(children, &info, sizeof info) > 0) {
                }
            }
        }
        reap();
        ::_exit(0);
    }

    [[noreturn]] void run() {
        for (;;) {
            pollfd watched[3] = {{life, POLLIN, 0}, {children, POLLIN, 0}, {frontLink, POLLIN, 0}};
            if (::poll(watched, frontLink >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                endAll(graceMs);
            }
            // Nothing is ever written on it: readable means the application has ended.
            if (watched[0].revents) endAll(graceMs);
            if (watched[1].revents) {
                signalfd_siginfo info;
                while (::read(children, &info, sizeof info) > 0) {
                }
                reap();
                if (statusSent && !anyChildLeft()) ::_exit(0);
            }
            if (frontLink >= 0 && watched[2].revents) {
                char byte = 0;
                const ssize_t n = ::read(frontLink, &byte, 1);
                if (n > 0 && byte == done) {
                    frontDone = true;
                } else if (n > 0) {
                    // A stop of the program is a stop of what it started, in its group or not.
                    stopRequested = true;
                    signalAll(SIGTERM);
                } else if (n == 0 || errno != EINTR) {
                    ::close(frontLink);
                    frontLink = -1;
                    // The front was killed (a kill of the whole group), or ended after a stop.
                    if (!frontDone || stopRequested) endAll(0);
                    if (!anyChildLeft()) ::_exit(0);
                }
            }
        }
    }
};

// Keeps the program and what it starts; never returns.
[[noreturn]] void keep(int life, int status, int frontLink, char** program) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // The program stays in the front's group, which the application signals; the keeper leaves
    // it so that a kill of that group leaves it to end what escaped the group.
    const pid_t group = ::getpgrp();
    ::setpgid(0, 0);
    const pid_t pid = ::fork();
    if (pid < 0) ::_exit(127);
    if (pid == 0) {
        ::setpgid(0, group);
        // A keeper killed outright takes the program with it; the front ends the rest of the
        // group when it sees the keeper gone without a status.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(program[0], program);
        const std::string said =
            "korvu-process-guard: " + std::string(program[0]) + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] auto written = ::write(2, said.data(), said.size());
        ::_exit(127);
    }
    ::prctl(PR_SET_NAME, "korvu-keeper", 0, 0, 0);
    // The front may be gone when its status is written.
    std::signal(SIGPIPE, SIG_IGN);
    toNullDevice();
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    Keeper keeper;
    keeper.program = pid;
    keeper.status = status;
    keeper.frontLink = frontLink;
    keeper.life = life;
    keeper.children = ::signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    keeper.run();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const int life = std::atoi(argv[1]);
    if (life < 3 || ::fcntl(life, F_SETFD, FD_CLOEXEC) != 0) return 127;
    // Only the application's pipe end crosses over: whatever else the application held open
    // without a close-on-exec mark (descriptors it inherited itself) stays out of the command.
    closeRange(3, unsigned(life) - 1);
    closeRange(unsigned(life) + 1, ~0U);
    // The application may have ended while this started: then its write end is already gone.
    pollfd ended{life, POLLIN, 0};
    if (::poll(&ended, 1, 0) > 0) return 127;

    // Requests to end, and the ends of children, are read from descriptors; the program gets
    // an empty mask back before it starts.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    sigaddset(&handled, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);

    int status[2];
    int frontLink[2];
    if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(frontLink, O_CLOEXEC) != 0) return 127;
    const pid_t keeper = ::fork();
    if (keeper < 0) return 127;
    if (keeper == 0) {
        ::close(status[0]);
        ::close(frontLink[1]);
        keep(life, status[1], frontLink[0], argv + 2);
    }
    ::close(status[1]);
    ::close(frontLink[0]);
    ::close(life);
    // A stop request told to a keeper that has already gone must not end the front.
    std::signal(SIGPIPE, SIG_IGN);
    // The program's streams are the program's alone: their ends come with its end.
    toNullDevice();
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    sigset_t requests = handled;
    sigdelset(&requests, SIGCHLD);
    const int asked = ::signalfd(-1, &requests, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd watched[2] = {{status[0], POLLIN, 0}, {asked, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (watched[1].revents) {
            signalfd_siginfo info;
            while (::read(asked, &info, sizeof info) > 0) {
            }
            [[maybe_unused]] auto written = ::write(frontLink[1], &stop, 1);
        }
        if (watched[0].revents) {
            int wait = 0;
            if (::read(status[0], &wait, sizeof wait) != ssize_t(sizeof wait)) {
                // The keeper was killed before the program ended: what remains of the group
                // goes with this front, rather than running on with no one keeping it.
                ::kill(0, SIGKILL);
                return 1;
            }
            [[maybe_unused]] auto written = ::write(frontLink[1], &done, 1);
            if (WIFEXITED(wait)) return WEXITSTATUS(wait);
            // Ended by a signal: so does the front, with the same one and without a core file.
            const int signal = WTERMSIG(wait);
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            std::signal(signal, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            ::raise(signal);
            return 128 + signal;
        }
    }
}
