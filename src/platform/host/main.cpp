// korvu-sandbox-host <socket>: started once inside a sandbox, it runs there each command the
// program sends over the inherited socket, so that a command pays for a fork and an exec
// instead of a whole new sandbox. Plain C++ and no Qt: it starts and forks in a moment.

#include "platform/SandboxHostProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace Protocol = SandboxHostProtocol;

int channel = -1;
// Whether this process is the first command of a PID namespace of its own (bubblewrap's
// init is the first process): only then may it end every other process it can see.
bool ownNamespace = false;
std::string incoming;
std::deque<int> receivedFds;
// The group leader of each running command, by the program's id for it.
std::map<std::uint32_t, pid_t> running;

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(channel, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the program is gone; the read side ends the host
        done += std::size_t(n);
    }
}

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void sendMessage(const std::string& body) {
    std::string frame;
    put(frame, std::uint32_t(body.size()));
    writeAll(frame + body);
}

void sendResult(std::uint32_t id, Protocol::Ending ending, std::int32_t value) {
    std::string body(1, Protocol::result);
    put(body, id);
    put(body, std::uint8_t(ending));
    put(body, value);
    sendMessage(body);
}

// Reads the fields of one message in order; any read past its end marks it bad.
struct Reader {
    const char* at;
    const char* end;
    bool bad = false;

    template <typename T>
    T number() {
        T value{};
        if (end - at < std::ptrdiff_t(sizeof value)) {
            bad = true;
            return value;
        }
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string text() {
        const auto size = number<std::uint32_t>();
        if (bad || std::size_t(end - at) < size) {
            bad = true;
            return {};
        }
        std::string value(at, size);
        at += size;
        return value;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> values(std::min<std::uint32_t>(number<std::uint32_t>(), 1u << 20));
        for (std::string& value : values)
            value = text();
        return values;
    }
};

std::vector<char*> pointers(std::vector<std::string>& values) {
    std::vector<char*> result;
    for (std::string& value : values)
        result.push_back(value.data());
    result.push_back(nullptr);
    return result;
}

void closeAll(const int (&fds)[3]) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// Starts one command: the leader of a session and group of its own, with the three streams it
// was given and nothing else open, default signal handling and an empty signal mask.
void start(std::uint32_t id, Reader& reader, const int (&fds)[3]) {
    const std::string folder = reader.text();
    std::vector<std::string> arguments = reader.texts();
    std::vector<std::string> environment = reader.texts();
    if (reader.bad || arguments.empty() || running.count(id)) {
        sendResult(id, Protocol::Ending::notStarted, EINVAL);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 3; ++target)
        posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes,
                                     pointers(arguments).data(), pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        sendResult(id, Protocol::Ending::notStarted, failed);
        return;
    }
    running[id] = pid;
}

void signalGroup(std::uint32_t id, int signal) {
    const auto found = running.find(id);
    // Its leader stays unreaped until its group is killed, so the group's number cannot have
    // passed to another command.
    if (found != running.end() && signal > 0 && signal < NSIG) ::kill(-found->second, signal);
}

void handle(const std::string& message) {
    if (message.empty()) return;
    Reader reader{message.data() + 1, message.data() + message.size()};
    const auto id = reader.number<std::uint32_t>();
    if (message[0] == Protocol::run) {
        int fds[3] = {-1, -1, -1};
        for (int& fd : fds) {
            if (receivedFds.empty()) break;
            fd = receivedFds.front();
            receivedFds.pop_front();
        }
        if (fds[2] < 0)
            sendResult(id, Protocol::Ending::notStarted, EBADF);
        else
            start(id, reader, fds);
        closeAll(fds);
    } else if (message[0] == Protocol::signal) {
        const auto signal = reader.number<std::int32_t>();
        if (!reader.bad) signalGroup(id, signal);
    }
}

// Reads what the socket holds; false once the program has closed it.
bool receive() {
    char buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 32)];
    iovec vector{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(channel, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            receivedFds.push_back(fd);
        }
    }
    if (n == 0) return false;
    incoming.append(buffer, std::size_t(n));
    while (incoming.size() >= sizeof(std::uint32_t)) {
        std::uint32_t size;
        std::memcpy(&size, incoming.data(), sizeof size);
        if (size > Protocol::longestMessage) return false;
        if (incoming.size() < sizeof size + size) break;
        handle(incoming.substr(sizeof size, size));
        incoming.erase(0, sizeof size + size);
    }
    return true;
}

// Reports the commands that have ended. What a command left behind goes with it: its group
// at once, and once no command runs, every process of the sandbox but its first and this one,
// as the end of a sandbox of its own would have taken them.
void reap() {
    for (auto it = running.begin(); it != running.end();) {
        siginfo_t info{};
        const pid_t pid = it->second;
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == 0) {
            ++it;
            continue;
        }
        ::kill(-pid, SIGKILL);
        if (running.size() == 1 && ownNamespace) ::kill(-1, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const std::uint32_t id = it->first;
        it = running.erase(it);
        if (WIFSIGNALED(status))
            sendResult(id, Protocol::Ending::signalled, WTERMSIG(status));
        else
            sendResult(id, Protocol::Ending::exited, WEXITSTATUS(status));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    channel = std::atoi(argv[1]);
    ownNamespace = ::getpid() == 2;
    // The socket goes to no command; a command may not read this process's memory or open its
    // file descriptors through /proc; the host does not outlive its sandbox's parent.
    if (channel < 3 || ::fcntl(channel, F_SETFD, FD_CLOEXEC) != 0) return 2;
    // Nothing else that the program's own parent left open comes in.
    ::close_range(3, unsigned(channel) - 1, 0);
    ::close_range(unsigned(channel) + 1, ~0u, 0);
    // Started from a descriptor, it would go by that descriptor's number in process lists.
    ::prctl(PR_SET_NAME, "korvu-sandbox", 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &children, nullptr);
    const int ended = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    if (ended < 0) return 2;

    sendMessage(std::string(1, Protocol::ready));
    for (;;) {
        pollfd watched[2] = {{channel, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents) {
            signalfd_siginfo info;
            while (::read(ended, &info, sizeof info) > 0) {
            }
            reap();
        }
        if (watched[0].revents && !receive()) break;
    }
    // The program closed the socket or died: nothing it started may stay.
    for (const auto& [id, pid] : running)
        ::kill(-pid, SIGKILL);
    if (ownNamespace) ::kill(-1, SIGKILL);
    return 0;
}
