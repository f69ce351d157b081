#include "core/AppPaths.h"
#include "core/FileLock.h"
#include "missions/MissionQueue.h"
#include "platform/SingleWindow.h"
#include "store/ProjectManager.h"
#include "support/LockHolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

// Every lock the window takes, kept by another process: the change returns within the bound
// and says why. A change that waits the whole bound is awaited, the event loop turning
// meanwhile; one made straight on the window's thread waits a moment at most, and no event is
// served inside it.

namespace {

// The longest time the event loop went without turning, while it lives.
class Ticks {
public:
    Ticks() {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        m_timer.start();
    }
    qint64 longestGap() {
        note();
        return m_longest;
    }
    int count() const { return m_count; }

private:
    void note() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_count;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_count = 0;
};

// The restore repository's lock, as the restore points name it.
QString repositoryLock(const QString& gitDir) {
    const QByteArray key = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(gitDir).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha256);
    return AppPaths::dataDir() + "/restore-repos/" + QString::fromLatin1(key.toHex()) + ".lock";
}

struct LockCase {
    const char* name;
    QString lockPath;
    // Makes the change; what it said.
    std::function<QString()> change;
    QString said;
    // Awaited: the loop turns through the whole bound. Otherwise the change is made straight on
    // the window's thread and gives up within a moment.
    bool awaited = true;
    // The window lock is taken before any window or loop exists: only its bound is checked.
    bool loopChecked = true;
};

// The awaited cases wait out the bound of 2 s twice (two ways): the table runs about 15 s.
TEST(FileLockHoldersTest, EveryLockKeptByAnotherProcessFailsWithinTheBoundAndSaysWhy) {
    ProjectManager& pm = ProjectManager::shared();
    const Project project = *pm.createProject(QStringLiteral("Verrous"), QString());
    const QString folder = ProjectManager::rootDir() + "/" + project.id;
    Conversation conversation = pm.createConversation(project.id);
    ChatMessage hello;
    hello.role = QStringLiteral("user");
    hello.content = QStringLiteral("bonjour");
    conversation.messages.append(hello);
    ASSERT_FALSE(pm.saveConversation(conversation));
    ASSERT_TRUE(pm.writeFile(project.id, QStringLiteral("a.txt"), QStringLiteral("a")).ok());
    const QString gitDir = pm.workspaceURL(project.id) + "/.git";
    const QString missions = AppPaths::dataDir() + "/missions.json";
    MissionQueue queue(missions, false);

    const QList<LockCase> cases{
        {"titles", folder + "/chat/titres.json.lock",
         [&] {
             return QCoro::waitFor(
                        pm.renommerConversationAttendu(conversation, QStringLiteral("Titre")))
                 .value_or(QString());
         },
         FileLock::busyText(folder + "/chat/titres.json")},
        {"titles, straight", folder + "/chat/titres.json.lock",
         [&] {
             return pm.renommerConversation(conversation, QStringLiteral("Titre"))
                 .value_or(QString());
         },
         FileLock::busyText(folder + "/chat/titres.json"), false},
        {"project record", folder + "/project.json.lock",
         [&] {
             return pm.updateProject(project.id, [](Project& p) { p.description = "x"; })
                 .value_or(QString());
         },
         FileLock::busyText(folder + "/project.json"), false},
        {"missions", missions + ".lock",
         [&] {
             return queue.enqueue(project.id, QStringLiteral("p"), std::nullopt, std::nullopt)
                 .value_or(QString());
         },
         FileLock::busyText(missions), false},
        {"restore repository", repositoryLock(gitDir),
         [&] {
             return QCoro::waitFor(pm.checkpoint(project.id, QStringLiteral("point")))
                 .failure.value_or(QString());
         },
         FileLock::busyText(gitDir)},
        {"window", AppPaths::dataDir() + "/.korvu-window.lock",
         [&] {
             SingleWindow single(AppPaths::dataDir());
             return single.start() == SingleWindow::Start::failed ? QStringLiteral("no answer")
                                                                  : QStringLiteral("other");
         },
         QStringLiteral("no answer"), true, false},
    };
    for (const LockCase& c : cases) {
        for (const LockHolder::Way way :
             {LockHolder::Way::readOnlyDescriptor, LockHolder::Way::otherProcess}) {
            SCOPED_TRACE(std::string(c.name) + (way == LockHolder::Way::readOnlyDescriptor
                                                    ? ", read-only descriptor"
                                                    : ", other process"));
            LockHolder holder(c.lockPath, way);
            ASSERT_TRUE(holder.waitHeld());
            Ticks ticks;
            QElapsedTimer clock;
            clock.start();
            const QString said = c.change();
            const qint64 took = clock.elapsed();
            EXPECT_EQ(said, c.said);
            // The bound is 2 s; a wait on the holder would last until it lets go.
            EXPECT_LT(took, c.awaited ? 6000 : 1000);
            if (c.loopChecked && c.awaited) {
                EXPECT_GT(ticks.count(), 5);
                EXPECT_LT(ticks.longestGap(), 1000);
            }
        }
    }
    // Once no one else holds it, the same change goes through.
    EXPECT_EQ(pm.renommerConversation(conversation, QStringLiteral("Titre")), std::nullopt);
}

} // namespace
