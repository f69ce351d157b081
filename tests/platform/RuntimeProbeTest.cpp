#include "platform/RuntimeProbe.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct AnswerCase {
    const char* name;
    QString label;
    QString output;
    QString answer;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class RuntimeProbeAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(RuntimeProbeAnswer, LabelThenOutputWithoutTheLabel) {
    EXPECT_EQ(RuntimeProbe::answerFor(GetParam().label, GetParam().output), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeProbeAnswer,
    testing::Values(AnswerCase{"git", "git", "git version 2.39.5", "git version 2.39.5"},
                    AnswerCase{"node", "node", "v20.11.0", "node v20.11.0"},
                    AnswerCase{"python", "python3", "Python 3.12.1", "python3 Python 3.12.1"},
                    AnswerCase{"labelTwice", "npm", "npm 10 npm", "npm 10"},
                    AnswerCase{"caseSensitive", "sox", "SoX v14.4.2", "sox SoX v14.4.2"}),
    [](const auto& info) { return std::string(info.param.name); });

std::optional<QString> probe(const QString& label, const QString& command,
                             std::chrono::milliseconds limit = RuntimeProbe::probeLimit) {
    return QCoro::waitFor(RuntimeProbe::run({label, command}, limit));
}

TEST(RuntimeProbe, PresentProgramAnswersWithItsVersion) {
    QProcess git;
    git.start("git", {"--version"});
    ASSERT_TRUE(git.waitForFinished());
    const QString expected =
        RuntimeProbe::answerFor("git", QString::fromUtf8(git.readAllStandardOutput()).trimmed());
    EXPECT_EQ(probe("git", "git --version"), expected);
}

TEST(RuntimeProbe, AbsentFailingSilentOrSlowProgramsAnswerNothing) {
    EXPECT_FALSE(probe("absent", "korvu-no-such-program --version"));
    EXPECT_FALSE(probe("pipeline", "korvu-no-such-program --version | head -1"));
    EXPECT_FALSE(probe("failing", "echo partial; exit 3"));
    EXPECT_FALSE(probe("slow", "sleep 30; echo late", 300ms));
    // Output that is not UTF-8 to its last byte counts as no output.
    EXPECT_FALSE(probe("cut", "printf 'v1\\303'"));
    // The shell's own "command not found", cut to its last word, is not a version.
    EXPECT_FALSE(probe("sox", "korvu-no-such-program 2>&1 | awk '{print $NF}' | sed s/.*/sox/"));
}

TEST(RuntimeProbe, NothingFoundWhenNoProgramIsReachable) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/korvu-nowhere");
    const QString all = QCoro::waitFor(RuntimeProbe::runAll());
    qputenv("PATH", path);
    EXPECT_EQ(all, "aucun runtime detecte");
}

TEST(RuntimeProbe, AnswersKeepTheTableOrderWhateverFinishesFirst) {
    // Stand-ins for three runtimes; the first of the table answers last.
    QTemporaryDir bin;
    const auto program = [&](const QString& name, const QByteArray& script) {
        QFile file(bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    program("node", "/bin/sleep 0.5; echo v99.0.0");
    program("npm", "/bin/sleep 0.2; echo 42.1.0");
    program("git", "echo git version 9.9.9");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString all = QCoro::waitFor(RuntimeProbe::runAll());
    qputenv("PATH", path);
    EXPECT_EQ(all, "node v99.0.0, npm 42.1.0, git version 9.9.9");
}

TEST(RuntimeProbe, TableKeepsTheTenProbesInOrder) {
    QStringList labels;
    for (const auto& row : RuntimeProbe::table())
        labels.append(row.label);
    EXPECT_EQ(labels, QStringList({"node", "npm", "python3", "git", "swift", "ffmpeg", "sox",
                                   "demucs", "faster-whisper", "blender"}));
}

TEST(RuntimeProbe, OperatingSystemIsThisMachines) {
    QFile release("/etc/os-release");
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    QString name;
    for (const QByteArray& line : release.readAll().split('\n')) {
        if (line.startsWith("NAME=")) name = QString::fromUtf8(line.mid(5)).remove(u'"');
    }
    const QString os = RuntimeProbe::operatingSystem();
    EXPECT_TRUE(os.startsWith(name + ' ')) << os.toStdString();
    EXPECT_TRUE(os.endsWith(QSysInfo::productVersion().section('.', 0, 1))) << os.toStdString();
}

} // namespace
