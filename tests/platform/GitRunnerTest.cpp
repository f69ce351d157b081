#include "platform/GitRunner.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

class GitRunnerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(repo.isValid());
        options.workingDirectory = repo.path();
        options.extraEnvironment.insert("GIT_AUTHOR_NAME", "T");
        options.extraEnvironment.insert("GIT_AUTHOR_EMAIL", "t@localhost");
        options.extraEnvironment.insert("GIT_COMMITTER_NAME", "T");
        options.extraEnvironment.insert("GIT_COMMITTER_EMAIL", "t@localhost");
        ASSERT_EQ(GitRunner::run({"init", "-q"}, options)->code, 0);
    }

    QTemporaryDir repo;
    GitRunner::Options options;
};

} // namespace

TEST_F(GitRunnerTest, UserHooksAndMonitorDoNotRunInAppOwnedRepositories) {
    // A global hooks folder in the user's configuration, as some set-ups install.
    const QString hooks = QDir::homePath() + "/hooks";
    const QString marker = QDir::homePath() + "/hook-ran";
    writeFile(hooks + "/pre-commit", QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(hooks + "/pre-commit", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    writeFile(QDir::homePath() + "/.gitconfig",
              QString("[core]\n\thooksPath = %1\n\tfsmonitor = %2/monitor\n")
                  .arg(hooks, QDir::homePath())
                  .toUtf8());
    writeFile(repo.filePath("a.txt"), "a");

    ASSERT_EQ(GitRunner::run({"add", "-A"}, options)->code, 0);
    const auto commit = GitRunner::run({"commit", "-q", "-m", "one"}, options);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->code, 0) << commit->out.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    // The same commit in a user's repository does run the user's hook.
    writeFile(repo.filePath("b.txt"), "b");
    auto user = options;
    user.appOwnedRepository = false;
    GitRunner::run({"add", "b.txt"}, user);
    GitRunner::run({"commit", "-q", "-m", "two"}, user);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(GitRunnerTest, UserFiltersAndSigningStayOutOfAppOwnedRepositories) {
    // A clean filter and commit signing from the user's own configuration: the first would run
    // a program of theirs on every restore point, the second would stop every commit.
    const QString marker = QDir::homePath() + "/filter-ran";
    writeFile(QDir::homePath() + "/.gitconfig",
              QString("[filter \"mark\"]\n\tclean = touch '%1'; cat\n"
                      "[commit]\n\tgpgsign = true\n[gpg]\n\tprogram = /bin/false\n")
                  .arg(marker)
                  .toUtf8());
    writeFile(repo.filePath(".gitattributes"), "* filter=mark\n");
    writeFile(repo.filePath("a.txt"), "a");

    ASSERT_EQ(GitRunner::run({"add", "-A"}, options)->code, 0);
    const auto commit = GitRunner::run({"commit", "-q", "-m", "one"}, options);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->code, 0) << commit->out.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    // A user's repository keeps the user's configuration.
    writeFile(repo.filePath("b.txt"), "b");
    auto user = options;
    user.appOwnedRepository = false;
    GitRunner::run({"add", "b.txt"}, user);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_NE(GitRunner::run({"commit", "-q", "-m", "two"}, user)->code, 0);
}

TEST_F(GitRunnerTest, PromptsAreOff) {
    const auto output = GitRunner::run({"-c", "alias.env=!env", "env"}, options);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->out.contains("\nGIT_TERMINAL_PROMPT=0\n") ||
                output->out.startsWith("GIT_TERMINAL_PROMPT=0\n"));
}

TEST_F(GitRunnerTest, TimeLimitEndsAHangingRun) {
    // A transport that never answers stands for a stalled network (a clone: never a
    // repository of the application's own, which reaches no network at all).
    options.appOwnedRepository = false;
    options.timeout = 500ms;
    QElapsedTimer clock;
    clock.start();
    const auto output = GitRunner::run(
        {"-c", "core.sshCommand=sleep 60;:", "clone", "--", "ssh://nowhere.invalid/x.git", "dest"},
        options);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->timedOut);
    EXPECT_NE(output->code, 0);
    // Far below the minute the transport hangs, so a loaded machine stays well inside.
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST_F(GitRunnerTest, AsyncRunSeparatesStreamsOnRequest) {
    options.mergeChannels = false;
    const auto output =
        QCoro::waitFor(GitRunner::runAsync({"rev-parse", "--verify", "nope"}, options));
    ASSERT_TRUE(output.started);
    EXPECT_NE(output.code, 0);
    EXPECT_TRUE(output.out.isEmpty());
    EXPECT_TRUE(output.err.contains("fatal"));
}
