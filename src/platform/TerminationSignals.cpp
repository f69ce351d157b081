#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
// Wakes the thread that ends the process while the main thread is blocked.
int blockedPipe[2] = {-1, -1};
std::atomic<int> blockingCalls{0};
std::atomic<bool> exitWhenBlocked{false};

std::mutex& cleanUpLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()>& cleanUpTask() {
    static std::function<void()> task;
    return task;
}

// Told when a blocking call ends.
std::mutex& blockingLock() {
    static std::mutex lock;
    return lock;
}

std::condition_variable& blockingEnded() {
    static std::condition_variable ended;
    return ended;
}

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop, or the exit thread, does the rest.
    const int to =
        exitWhenBlocked.load() && blockingCalls.load() > 0 ? blockedPipe[1] : signalPipe[1];
    [[maybe_unused]] auto written = ::write(to, &byte, 1);
}

// Waits for a signal that came during a blocking call, and ends the process if the call still
// blocks; otherwise hands the signal on to the event loop.
void endWhileBlocked() {
    for (;;) {
        char byte = 0;
        if (::read(blockedPipe[0], &byte, 1) <= 0) return;
        // A call that answers in a moment (a keyring that does not prompt) is let end, and the
        // run quits on its normal path.
        {
            std::unique_lock<std::mutex> held(blockingLock());
            blockingEnded().wait_for(held, std::chrono::seconds(1),
                                     [] { return blockingCalls.load() == 0; });
        }
        if (blockingCalls.load() == 0) {
            [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
            continue;
        }
        {
            const std::lock_guard<std::mutex> held(cleanUpLock());
            if (cleanUpTask()) cleanUpTask()();
        }
        std::fflush(stdout);
        ::_exit(1);
    }
}

} // namespace

void TerminationSignals::quitOnTermination() {
    if (signalPipe[0] != -1) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, blockedPipe) != 0) return;

    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::thread(endWhileBlocked).detach();

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal ends the program as a termination request does.
    sigaction(SIGHUP, &action, nullptr);
}

void TerminationSignals::exitAtOnceWhenBlocked(std::function<void()> cleanUp) {
    const std::lock_guard<std::mutex> held(cleanUpLock());
    exitWhenBlocked = static_cast<bool>(cleanUp);
    cleanUpTask() = std::move(cleanUp);
}

TerminationSignals::BlockingCall::BlockingCall() {
    ++blockingCalls;
}

TerminationSignals::BlockingCall::~BlockingCall() {
    const std::lock_guard<std::mutex> held(blockingLock());
    --blockingCalls;
    blockingEnded().notify_all();
}
