#include "platform/MediaTools.h"
#include "platform/RuntimeProbe.h"
#include "platform/Sandbox.h"
#include "support/Waiting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The processes this one started and has not reaped yet.
QSet<qint64> children() {
    QSet<qint64> found;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // After the name in parentheses: the state, then the parent.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self) found.insert(pid);
    }
    return found;
}

// Blocks, without running the event loop, until every program started since `before` has
// ended and `limit` has passed: the loop then learns in one turn that they started and
// ended, while the time limit of their wait is due.
void endUnseen(const QSet<qint64>& before, std::chrono::milliseconds limit) {
    const QDeadlineTimer due(limit);
    const QDeadlineTimer giveUp(TestWait::readyLimit);
    for (;;) {
        const QSet<qint64> started = children() - before;
        bool ended = !started.isEmpty();
        for (const qint64 pid : started)
            ended = ended && TestWait::processGone(pid);
        if ((ended && due.hasExpired()) || giveUp.hasExpired()) return;
        ::usleep(10'000);
    }
}

struct Case {
    const char* name;
    // Starts the call; it runs till its first wait.
    std::function<QCoro::Task<QString>()> start;
    // Just past the time limit of that wait, which Qt may move by 5 % (a coarse timer).
    std::chrono::milliseconds due;
    QString expected;
};

// A program that started and ended before the event loop heard of either gives its answer,
// even when the time limit of its wait is due in the same turn of the loop: the loop learns
// of the start first, and the limit counts only when the program had not started by then.
// Over 10 s: the loop is held past each call's own limit, 10 s for the media programs.
TEST(ProcessWait, ProgramSeenStartedAndEndedInOneTurnGivesItsAnswer) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sound = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-v", "quiet", "-f", "lavfi", "-i", "sine=duration=1", sound}),
              0);
    // What the sandbox check answers when nothing races it.
    const std::optional<QString> sandboxReason = Sandbox::probe(Sandbox::bwrapPath);

    const std::vector<Case> cases = {
        {"a media program",
         [sound]() -> QCoro::Task<QString> {
             const auto facts = co_await MediaTools::probe(sound);
             co_return facts ? QString::number(facts->duration) : QStringLiteral("nothing");
         },
         10s * 106 / 100 + 100ms, QStringLiteral("1")},
        {"a runtime probe whose limit is due",
         []() -> QCoro::Task<QString> {
             // Named: GCC 12 destroys a braced temporary of a co_await twice.
             RuntimeProbe::Row row{"korvu", "echo 1.0"};
             const auto answer = co_await RuntimeProbe::run(std::move(row), 200ms);
             co_return answer.value_or(QStringLiteral("nothing"));
         },
         300ms, QStringLiteral("korvu 1.0")},
        {"the sandbox check",
         []() -> QCoro::Task<QString> {
             co_await Sandbox::checkUsable();
             co_return Sandbox::unusableReason().value_or(QStringLiteral("usable"));
         },
         5s * 106 / 100 + 100ms, sandboxReason.value_or(QStringLiteral("usable"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<qint64> before = children();
        QCoro::Task<QString> call = c.start();
        endUnseen(before, c.due);
        EXPECT_EQ(QCoro::waitFor(std::move(call)), c.expected);
    }
}

} // namespace
