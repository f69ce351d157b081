#include "AgentTurnSupport.h"
#include "core/AppPaths.h"
#include "support/TestFiles.h"

#include <QDirIterator>
#include <sys/stat.h>

// What the application keeps of a turn is the person's alone whatever the umask; the
// workspace's own files keep the modes the person's umask gives them.

namespace {

class AgentTurnPrivateFilesTest : public AgentTurnTest {
protected:
    void SetUp() override {
        // The usual desktop umask: what it lets others read must not leak.
        m_umask = ::umask(022);
        AgentTurnTest::SetUp();
    }
    void TearDown() override {
        AgentTurnTest::TearDown();
        ::umask(m_umask);
    }

private:
    mode_t m_umask = 0;
};

mode_t modeOf(const QString& path) {
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_mode : 0;
}

TEST_F(AgentTurnPrivateFilesTest, EveryFileOfTheDataFolderAndTheRestoreRepositoryIsTheUsersAlone) {
    const QString workspace = pm().workspaceURL(project.id);
    QDir().mkpath(workspace);
    const QString secret = workspace + "/.env";
    ::writeFile(secret, "CLE=secrete\n");
    QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    queueNative(
        {{QStringLiteral("write"), QJsonObject{{"path", "index.html"}, {"content", "<p>x</p>"}}}});
    queueText(QStringLiteral("Page ecrite."));
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    waitForTitle();
    ASSERT_TRUE(waitUntil([&] { return stored() && stored()->titre; }));
    ASSERT_TRUE(QFileInfo::exists(workspace + "/.git"));

    // The data folder with the restore repository inside the workspace, not the workspace's
    // own files.
    QStringList open;
    QDirIterator walk(AppPaths::dataDir(),
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    int seen = 0;
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (path.startsWith(workspace + "/") && !path.startsWith(workspace + "/.git")) continue;
        ++seen;
        if (!QFileInfo(path).isSymLink() && (modeOf(path) & 077) != 0)
            open << QStringLiteral("%1 %2").arg(modeOf(path) & 07777, 0, 8).arg(path);
    }
    const QString data = AppPaths::dataDir();
    if ((modeOf(data) & 077) != 0) open << data;
    EXPECT_EQ(open, QStringList());
    EXPECT_GT(seen, 20) << "the walk saw the records and the repository's objects";

    // The person's files keep their modes.
    EXPECT_EQ(modeOf(secret) & 07777, 0600u);
    EXPECT_EQ(modeOf(workspace + "/index.html") & 07777, 0644u);
}

} // namespace
