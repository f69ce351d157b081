#include "platform/SingleWindow.h"

#include "support/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

// How a start of the window finds its data folder: taken, handed over to the window that holds
// it, or not usable at all, each said at once and never mistaken for another.

namespace {

// A window's start on a thread of its own, with its own event loop, as another process would
// be: it answers a later start while the test's thread waits for that start.
class FirstWindow {
public:
    explicit FirstWindow(const QString& dataFolder) {
        m_thread.start();
        m_single = new SingleWindow(dataFolder);
        m_single->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_single,
            [this] {
                m_start = m_single->start();
                QObject::connect(m_single, &SingleWindow::raiseRequested, [this] { ++m_raised; });
            },
            Qt::BlockingQueuedConnection);
    }
    ~FirstWindow() {
        QMetaObject::invokeMethod(
            m_single, [single = m_single] { delete single; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FirstWindow(const FirstWindow&) = delete;
    FirstWindow& operator=(const FirstWindow&) = delete;

    SingleWindow::Start start() const { return m_start; }
    int raised() const { return m_raised; }

private:
    QThread m_thread;
    SingleWindow* m_single = nullptr;
    SingleWindow::Start m_start = SingleWindow::Start::failed;
    std::atomic<int> m_raised = 0;
};

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Sets an environment variable until destroyed.
class Variable {
public:
    Variable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_was(qgetenv(name))
        , m_set(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~Variable() {
        if (m_set)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* m_name;
    QByteArray m_was;
    bool m_set;
};

struct StartCase {
    const char* name;
    // Prepares the folder under `root`; the path the second start is given.
    std::function<QString(const QString& root, std::unique_ptr<FirstWindow>& first)> prepare;
    SingleWindow::Start expected;
    // Whether a first window is asked to come forward.
    bool raises;
    // Undoes what the folder was given that would keep it from being removed.
    std::function<void(const QString& root)> undo = [](const QString&) {};
};

TEST(SingleWindowTest, EachStartSaysAtOnceWhatItFound) {
    const QList<StartCase> cases{
        {"read-only data folder",
         [](const QString& root, std::unique_ptr<FirstWindow>&) {
             QDir().mkpath(root + "/Korvu");
             EXPECT_TRUE(run("/usr/bin/chattr", {"+i", root + "/Korvu"}));
             return root + "/Korvu";
         },
         SingleWindow::Start::unavailable, false,
         [](const QString& root) {
             run("/usr/bin/chattr", {"-i", root + "/Korvu"});
         }},
        {"a file where the data folder goes",
         [](const QString& root, std::unique_ptr<FirstWindow>&) {
             QFile file(root + "/Korvu");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return root + "/Korvu/inside";
         },
         SingleWindow::Start::unavailable, false},
        {"a lock that is not a file",
         [](const QString& root, std::unique_ptr<FirstWindow>&) {
             QDir().mkpath(root + "/Korvu/.korvu-window.lock");
             return root + "/Korvu";
         },
         SingleWindow::Start::unavailable, false},
        {"another user tries to hold the lock",
         [](const QString& root, std::unique_ptr<FirstWindow>&) {
             // An earlier start made the folder and its lock, in a folder that everyone may
             // enter: another account still cannot open the lock.
             QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
             const mode_t was = ::umask(022);
             {
                 SingleWindow earlier(root + "/Korvu");
                 EXPECT_EQ(earlier.start(), SingleWindow::Start::first);
             }
             ::umask(was);
             EXPECT_FALSE(run("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/flock",
                               "-n", root + "/Korvu/.korvu-window.lock", "true"}));
             return root + "/Korvu";
         },
         SingleWindow::Start::first, false},
        {"second start from another runtime folder",
         [](const QString& root, std::unique_ptr<FirstWindow>& first) {
             first = std::make_unique<FirstWindow>(root + "/Korvu");
             QDir().mkpath(root + "/runtime");
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
             return root + "/Korvu";
         },
         SingleWindow::Start::forwarded, true},
        {"second start through a linked path",
         [](const QString& root, std::unique_ptr<FirstWindow>& first) {
             first = std::make_unique<FirstWindow>(root + "/home/Documents/Korvu");
             EXPECT_TRUE(QFile::link(root + "/home", root + "/linked-home"));
             return root + "/linked-home/Documents/../Documents/Korvu";
         },
         SingleWindow::Start::forwarded, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const Variable runtime("XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR"));
        std::unique_ptr<FirstWindow> first;
        const QString folder = c.prepare(root.path(), first);
        if (first) ASSERT_EQ(first->start(), SingleWindow::Start::first);
        QElapsedTimer clock;
        clock.start();
        SingleWindow second(folder);
        EXPECT_EQ(second.start(), c.expected);
        // At once: never the wait for a window that does not answer.
        EXPECT_LT(clock.elapsed(), 2000);
        if (c.expected == SingleWindow::Start::unavailable)
            EXPECT_FALSE(second.unavailableCause().isEmpty());
        if (c.raises) EXPECT_TRUE(TestWait::until([&] { return first->raised() == 1; }));
        first.reset();
        c.undo(root.path());
    }
}

// The lock and the socket are the person's alone, even under a permissive umask.
TEST(SingleWindowTest, TheLockIsTheUsersAlone) {
    QTemporaryDir root;
    const mode_t was = ::umask(0);
    SingleWindow single(root.filePath("Korvu"));
    const SingleWindow::Start start = single.start();
    ::umask(was);
    ASSERT_EQ(start, SingleWindow::Start::first);
    struct stat facts {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(root.filePath("Korvu/.korvu-window.lock")).constData(), &facts),
        0);
    EXPECT_EQ(facts.st_mode & 077, 0u);
}

} // namespace
