// korvu-test-env <program> [arguments...]
// Runs one test process in a throwaway home: HOME, the XDG folders and TMPDIR point into a
// fresh folder, Qt renders offscreen, and a private session bus starts an unlocked keyring on
// its first use. KORVU_TEST_NO_BUS=1 leaves the bus (and so the Secret Service) out.
//
// A program, not a shell script: the script started a dozen small programs around every test
// (mkdir, chmod, cp, cmp, rm...), and starting a process costs so much on virtual machines
// like CI's that they took a quarter of a second of processor time per test, more than most
// tests take themselves. This starts only the test and, when it has one, its bus.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<std::string> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(got));
    ::close(fd);
    if (got < 0) return std::nullopt;
    return bytes;
}

bool writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += size_t(put);
    }
    return ::close(fd) == 0 && written == bytes.size();
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The status a shell gives a finished process: its exit code, or 128 and the signal's number.
int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

int waitFor(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0)
        if (errno != EINTR) return 127;
    return statusOf(waitStatus);
}

// Runs the test and returns its status, 127 when it could not be started (as a shell says).
int run(char** command) {
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        ::execvp(command[0], command);
        std::fprintf(stderr, "korvu-test-env: %s: %s\n", command[0], std::strerror(errno));
        ::_exit(errno == ENOENT ? 127 : 126);
    }
    return waitFor(pid);
}

// A private session bus for the test: the bus's own activation starts an unlocked keyring on
// the first call to the Secret Service (this home's service file comes before the system's),
// and the keyring ends with the bus. Most test cases never call it and never pay its start.
int runOnItsOwnBus(const fs::path& root, char** command) {
    const fs::path services = root / "data/dbus-1/services";
    std::error_code error;
    fs::create_directories(services, error);
    const fs::path keyring = root / "keyring";
    writeFile(keyring,
              "#!/bin/sh\n"
              "printf 'pw\\n' | exec gnome-keyring-daemon --unlock --components=secrets "
              "--foreground \\\n"
              "    --control-directory=\"$XDG_RUNTIME_DIR/keyring\" >/dev/null 2>&1\n",
              0755);
    writeFile(services / "org.freedesktop.secrets.service",
              "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + keyring.string() + "\n");

    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0) return 127;
    const pid_t bus = ::fork();
    if (bus < 0) return 127;
    if (bus == 0) {
        // The bus writes its address to a copy of the write end, which stays open over exec.
        const int fd = ::dup(address[1]);
        const std::string printAddress = "--print-address=" + std::to_string(fd);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                 printAddress.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "korvu-test-env: dbus-daemon: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::close(address[1]);
    std::string line;
    char c;
    ssize_t got;
    while ((got = ::read(address[0], &c, 1)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    ::close(address[0]);
    if (line.empty()) {
        std::fprintf(stderr, "korvu-test-env: the session bus did not start\n");
        ::kill(bus, SIGTERM);
        waitFor(bus);
        return 127;
    }

    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    for (const char* stale : {"DBUS_SESSION_BUS_PID", "DBUS_SESSION_BUS_WINDOWID",
                              "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"})
        ::unsetenv(stale);
    const int status = run(command);
    ::kill(bus, SIGTERM);
    waitFor(bus);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvu-test-env <program> [arguments...]\n");
        return 2;
    }
    const std::string temporary = variable("TMPDIR").empty() ? "/tmp" : variable("TMPDIR");
    std::string pattern = temporary + "/korvu-test.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "korvu-test-env: %s: %s\n", pattern.c_str(), std::strerror(errno));
        return 1;
    }
    const fs::path root = pattern;
    std::error_code error;
    for (const char* folder :
         {"home/Documents", "config", "data", "cache", "state", "runtime", "tmp"})
        fs::create_directories(root / folder, error);
    ::chmod((root / "runtime").c_str(), 0700);

    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("OLLAMA_HOST");
    // The system's programs come first, the ones installed for the tests among them: a version
    // manager's shims ahead of them (pyenv's python3 is a shell script that starts three more
    // shells) cost more processor time than the tests that run python3.
    ::setenv("PATH", ("/usr/local/bin:/usr/bin:/bin:" + variable("PATH")).c_str(), 1);

    // KORVU_TEST_SHARED names a folder the test processes share. The runtime probe's stored
    // answer goes through it, so that only the first one waits for the probe (the program
    // checks the answer's key itself; only an answer for this PATH is handed on), and so do the
    // options node needs here and the compiled shaders.
    const fs::path probe = root / "state/Korvu/runtime-probe.json";
    const std::string sharedFolder = variable("KORVU_TEST_SHARED");
    const fs::path shared =
        sharedFolder.empty() ? fs::path() : fs::path(sharedFolder) / "runtime-probe.json";
    if (!sharedFolder.empty()) {
        if (std::optional<std::string> options = readFile(fs::path(sharedFolder) / "node-options");
            options && !options->empty()) {
            while (!options->empty() && options->back() == '\n')
                options->pop_back();
            ::setenv("NODE_OPTIONS", options->c_str(), 1);
        }
        // Mesa's compiled shaders, kept from one test's window to the next as a desktop keeps
        // them from one start to the next: with an empty cache each window under Xvfb compiled
        // them again before its first frame (over half a second on a busy machine).
        if (variable("MESA_SHADER_CACHE_DIR").empty())
            ::setenv("MESA_SHADER_CACHE_DIR",
                     (fs::path(sharedFolder) / "mesa-shader-cache").c_str(), 1);
        if (isRegularFile(shared)) {
            fs::create_directories(probe.parent_path(), error);
            fs::copy_file(shared, probe, fs::copy_options::overwrite_existing, error);
        }
    }

    // A program only listing its cases (the build has each list them) needs no bus.
    bool listing = false;
    for (int i = 2; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    const int status = variable("KORVU_TEST_NO_BUS") == "1" || listing
                           ? run(argv + 1)
                           : runOnItsOwnBus(root, argv + 1);

    if (!shared.empty()) {
        const std::optional<std::string> answer = readFile(probe);
        const std::string forThisPath =
            "\"searchPath\":\"/usr/local/bin:" + variable("PATH") + "\"";
        if (answer && answer != readFile(shared) &&
            answer->find(forThisPath) != std::string::npos) {
            const fs::path next = shared.string() + "." + std::to_string(::getpid());
            if (writeFile(next, *answer)) fs::rename(next, shared, error);
        }
    }
    fs::remove_all(root, error);
    return status;
}
