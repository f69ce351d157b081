/*
 * Checks how version commands become a labelled answer, how the answers join into one line in
 * table order, and how RuntimeProbeCache stores that line and decides when to probe again. Most
 * tests point PATH at a temporary folder of small scripts, so the results do not depend on what
 * the machine has installed. PATH belongs to the whole process, so each change is undone, by the
 * test itself or by the StandinPath fixture. The cache tests log each script run, which lets them
 * tell a stored answer from a fresh probe.
 */
#include "platform/RuntimeProbe.h"

#include "platform/RuntimeProbeCache.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>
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

// The label is taken out of the output and put in front: "npm 10 npm" leaves "10" and gives "npm
// 10". The match is case-sensitive, so "SoX v14.4.2" keeps its first word behind the label sox.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeProbeAnswer,
    testing::Values(AnswerCase{"git", "git", "git version 2.39.5", "git version 2.39.5"},
                    AnswerCase{"node", "node", "v20.11.0", "node v20.11.0"},
                    AnswerCase{"python", "python3", "Python 3.12.1", "python3 Python 3.12.1"},
                    AnswerCase{"labelTwice", "npm", "npm 10 npm", "npm 10"},
                    AnswerCase{"caseSensitive", "sox", "SoX v14.4.2", "sox SoX v14.4.2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits for the coroutine, so that the tests read as plain calls. An empty optional means no
// answer.
std::optional<QString> probe(const QString& label, const QString& command,
                             std::chrono::milliseconds limit = RuntimeProbe::probeLimit) {
    return QCoro::waitFor(RuntimeProbe::run({label, command}, limit));
}

TEST(RuntimeProbe, PresentProgramAnswersWithItsVersion) {
    QProcess git;
    git.start("git", {"--version"});
    ASSERT_TRUE(git.waitForFinished());
    // Built from the output of the installed git, so the test holds for whichever version the
    // machine has.
    const QString expected =
        RuntimeProbe::answerFor("git", QString::fromUtf8(git.readAllStandardOutput()).trimmed());
    EXPECT_EQ(probe("git", "git --version"), expected);
}

TEST(RuntimeProbe, AbsentFailingSilentOrSlowProgramsAnswerNothing) {
    EXPECT_FALSE(probe("absent", "korvu-no-such-program --version"));
    // head succeeds on empty input, so the status of the pipeline's last command does not reveal
    // that the program is missing.
    EXPECT_FALSE(probe("pipeline", "korvu-no-such-program --version | head -1"));
    // Text was printed before the failure, yet a non-zero status discards it.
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
    // Restored before the check, so the following tests get the real PATH back whatever the
    // result.
    qputenv("PATH", path);
    EXPECT_EQ(all, "aucun runtime detecte");
}

TEST(RuntimeProbe, AnswersKeepTheTableOrderWhateverFinishesFirst) {
    // Stand-ins for three runtimes; the first of the table answers last.
    QTemporaryDir bin;
    // ASSERT_TRUE returns from the function it stands in, so a failure here leaves this lambda and
    // not the whole test.
    const auto program = [&](const QString& name, const QByteArray& script) {
        QFile file(bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        // Closed before anything runs it: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // Each waits for the one after it in the table to have ended, whatever the machine's speed.
    const QByteArray marks = bin.path().toLocal8Bit();
    const auto after = [&](const QByteArray& name) {
        return "until [ -e '" + marks + "/" + name + "' ]; do /bin/sleep 0.05; done\n";
    };
    // The shell's own ":" with a redirection creates the empty mark file, so no outside program is
    // needed.
    const auto ended = [&](const QByteArray& name) { return "; : > '" + marks + "/" + name + "'"; };
    // The git script ends first, then npm, then node: the reverse of the table. This also requires
    // the probes to run side by side; one after another, node would wait for a mark that npm had
    // no chance to write.
    program("node", after("npm") + "echo v99.0.0");
    program("npm", after("git") + "echo 42.1.0" + ended("npm"));
    program("git", "echo git version 9.9.9" + ended("git"));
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
    // The joined answer follows this order, so adding or moving a row changes the text and has to
    // be matched here.
    EXPECT_EQ(labels, QStringList({"node", "npm", "python3", "git", "swift", "ffmpeg", "sox",
                                   "demucs", "faster-whisper", "blender"}));
}

TEST(RuntimeProbe, OperatingSystemIsThisMachines) {
    QFile release("/etc/os-release");
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    QString name;
    for (const QByteArray& line : release.readAll().split('\n')) {
        // Matching at the start of the line leaves out PRETTY_NAME= and similar keys. The 5 is the
        // length of "NAME=", and the quotes around the value are removed.
        if (line.startsWith("NAME=")) name = QString::fromUtf8(line.mid(5)).remove(u'"');
    }
    const QString os = RuntimeProbe::operatingSystem();
    EXPECT_TRUE(os.startsWith(name + ' ')) << os.toStdString();
    // Just the first two parts of the version count: 24.04.1 is compared as 24.04, and a plain 12
    // stays 12.
    EXPECT_TRUE(os.endsWith(QSysInfo::productVersion().section('.', 0, 1))) << os.toStdString();
}

// A folder of stand-in programs as the whole PATH, each run counted in a log.
class StandinPath : public testing::Test {
public:
    void SetUp() override {
        m_path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        program("node", "echo v1.0.0");
    }
    // GoogleTest calls this even when the test body stopped at a failed assertion, so PATH is
    // restored then too.
    void TearDown() override { qputenv("PATH", m_path); }

    // Each script logs its name before doing anything else, so a run that is slow or fails is
    // counted as well. Calling this again with the same name replaces the script, which is how
    // tests simulate an upgrade.
    void program(const QString& name, const QByteArray& script) {
        QFile file(bin.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\necho " + name.toUtf8() + " >> '" + runs().toUtf8() + "'\n" + script +
                   "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    [[nodiscard]] QString runs() const { return bin.filePath("runs.log"); }
    // One line in the log is one run; before the first run there is no log, which counts as 0.
    [[nodiscard]] int runCount() const {
        QFile log(runs());
        if (!log.open(QIODevice::ReadOnly)) return 0;
        return int(log.readAll().count('\n'));
    }
    // The state folder is not created by the fixture, so storing an answer here depends on the
    // cache making it.
    [[nodiscard]] QString location() const { return store.filePath("state/runtime-probe.json"); }
    static QString answer(RuntimeProbeCache& cache) { return QCoro::waitFor(cache.runtimes()); }

    QTemporaryDir bin;
    QTemporaryDir store;

private:
    QByteArray m_path;
};

TEST_F(StandinPath, StoredAnswerServesTheNextRunWithoutProbing) {
    RuntimeProbeCache first(location());
    EXPECT_EQ(answer(first), "node v1.0.0");
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(answer(first), "node v1.0.0");
    // A second cache object shares nothing with the first except the file, so its answer with the
    // count still at 1 comes from there.
    RuntimeProbeCache next(location());
    EXPECT_EQ(answer(next), "node v1.0.0");
    EXPECT_FALSE(next.probing());
    EXPECT_EQ(runCount(), 1);
}

// The change is applied between the two caches, and the answer is what the second one must give.
struct KeyChange {
    const char* name;
    std::function<void(StandinPath&)> change;
    QString answer;
    // Runs of the stand-ins in both probes together.
    int runs;
};

void PrintTo(const KeyChange& c, std::ostream* os) {
    *os << c.name;
}

// StandinPath is a plain fixture; the second base adds GetParam to it.
class ChangedKey : public StandinPath, public testing::WithParamInterface<KeyChange> {};

// A run that finds anything changed in what the probes run waits for a fresh probe.
TEST_P(ChangedKey, NextRunProbesAgain) {
    {
        // The inner scope destroys this cache before the change, leaving the stored file as the
        // link to the next one.
        RuntimeProbeCache first(location());
        ASSERT_EQ(answer(first), "node v1.0.0");
    }
    GetParam().change(*this);
    RuntimeProbeCache next(location());
    EXPECT_EQ(answer(next), GetParam().answer);
    EXPECT_FALSE(next.probing());
    // The first probe contributes one run, of node. An added git then makes 1 + 2 = 3, while a
    // removed node leaves the second probe nothing to run and the count at 1.
    EXPECT_EQ(runCount(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedKey,
    testing::Values(KeyChange{"programReplaced",
                              [](StandinPath& t) { t.program("node", "echo v22.0.0-replaced"); },
                              "node v22.0.0-replaced", 2},
                    KeyChange{"programAdded",
                              [](StandinPath& t) { t.program("git", "echo git version 9.9.9"); },
                              "node v1.0.0, git version 9.9.9", 3},
                    KeyChange{"programRemoved",
                              [](StandinPath& t) { QFile::remove(t.bin.filePath("node")); },
                              "aucun runtime detecte", 1},
                    KeyChange{"searchPathChanged",
                              [](StandinPath& t) {
                                  // The added folder does not exist, so the same programs are
                                  // found; the changed text of PATH alone calls for a new probe.
                                  qputenv("PATH", t.bin.path().toLocal8Bit() + ":/korvu-nowhere");
                              },
                              "node v1.0.0", 2},
                    KeyChange{"fileUnreadable",
                              [](StandinPath& t) {
                                  QFile file(t.location());
                                  ASSERT_TRUE(
                                      file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                                  // The object is left unclosed, so it does not parse as JSON, and
                                  // the cache has to go on as if nothing were stored.
                                  file.write("{\"searchPath\": 3");
                              },
                              "node v1.0.0", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandinPath, DayOldAnswerServesWhileTheProbeRunsBehind) {
    {
        RuntimeProbeCache first(location());
        ASSERT_EQ(answer(first), "node v1.0.0");
    }
    auto stored = RuntimeProbeCache::read(location());
    ASSERT_TRUE(stored);
    // 25 hours is just past a day. The other stored fields stay as they were and still match the
    // programs, so age is the one reason to probe again; the invented v0.9.0 shows which answer is
    // served.
    stored->probedAt = QDateTime::currentDateTimeUtc().addSecs(-25 * 3600);
    stored->runtimes = "node v0.9.0";
    ASSERT_TRUE(RuntimeProbeCache::write(location(), *stored));

    RuntimeProbeCache next(location());
    // Set up before the call that starts the probe, so the signal cannot come too early to be
    // counted.
    QSignalSpy probed(&next, &RuntimeProbeCache::probed);
    EXPECT_EQ(answer(next), "node v0.9.0");
    ASSERT_TRUE(next.probing());
    ASSERT_TRUE(probed.wait(30'000));
    EXPECT_EQ(answer(next), "node v1.0.0");
    EXPECT_EQ(RuntimeProbeCache::read(location())->runtimes, "node v1.0.0");
    // One run for the first cache and one for the probe behind the old answer.
    EXPECT_EQ(runCount(), 2);
}

TEST_F(StandinPath, ChangeDuringARunIsProbedBehindTheEarlierAnswer) {
    RuntimeProbeCache cache(location());
    ASSERT_EQ(answer(cache), "node v1.0.0");
    QSignalSpy probed(&cache, &RuntimeProbeCache::probed);
    // Unlike the ChangedKey cases, the same cache object lives on across the change. It serves its
    // earlier answer once more and has the new one after the signal.
    program("node", "echo v2.0.0");
    EXPECT_EQ(answer(cache), "node v1.0.0");
    ASSERT_TRUE(probed.wait(30'000));
    EXPECT_EQ(answer(cache), "node v2.0.0");
}

TEST_F(StandinPath, FirstRunsAtOnceShareOneProbe) {
    // The 0.3 s pause keeps the first probe busy while the second call comes in.
    program("node", "/bin/sleep 0.3; echo v1.0.0");
    RuntimeProbeCache cache(location());
    // Both calls are made before either is awaited; awaiting the first straight away would let its
    // probe finish and prove nothing about sharing. The lambda captures by reference and is a
    // named local, so its captures outlive the coroutine.
    auto both = [&]() -> QCoro::Task<QStringList> {
        auto first = cache.runtimes();
        auto second = cache.runtimes();
        QStringList answers;
        answers << co_await std::move(first);
        answers << co_await std::move(second);
        co_return answers;
    };
    EXPECT_EQ(QCoro::waitFor(both()), QStringList({"node v1.0.0", "node v1.0.0"}));
    EXPECT_EQ(runCount(), 1);
}

// On this machine's own PATH, the stored answer is the one a fresh probe gives. Two real
// probes: over 10 s on a loaded machine, where python3 importing a large library takes seconds.
TEST(RuntimeProbeCacheOnThisMachine, StoredAnswerIsAFreshProbes) {
    QTemporaryDir store;
    const QString location = store.filePath("runtime-probe.json");
    {
        RuntimeProbeCache first(location);
        QCoro::waitFor(first.runtimes());
    }
    RuntimeProbeCache next(location);
    const QString stored = QCoro::waitFor(next.runtimes());
    // With nothing changed since the first cache, the answer comes from the file and no probe is
    // left running behind it.
    EXPECT_FALSE(next.probing());
    EXPECT_EQ(stored, QCoro::waitFor(RuntimeProbe::runAll()));
}

TEST(RuntimeProbeCacheOnThisMachine, LivesInTheStateFolderOutOfTheSandboxesReach) {
    // The expected path is built from XDG_STATE_HOME as the test finds it; if that were unset, it
    // would read /Korvu/runtime-probe.json.
    EXPECT_EQ(RuntimeProbeCache::defaultLocation(),
              qEnvironmentVariable("XDG_STATE_HOME") + "/Korvu/runtime-probe.json");
}

} // namespace
