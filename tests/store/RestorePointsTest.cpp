#include "store/RestorePoints.h"

#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QStringList labels(const QList<Checkpoint>& points) {
    QStringList result;
    for (const auto& point : points)
        result << point.label;
    return result;
}

// The restore points on their own, over a store and workspace files of their own.
class RestorePointsTest : public testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(ProjectStore::rootDir());
        project = store.createProject("Points", "").id;
        workspace = files.workspaceURL(project);
    }

    ProjectStore store;
    WorkspaceFiles files{store};
    RestorePoints points{store, files};
    QString project;
    QString workspace;
};

TEST_F(RestorePointsTest, EventLoopKeepsTurningDuringARestorePointOnTwentyThousandFiles) {
    for (int folder = 0; folder < 200; ++folder) {
        const QString dir = QString("%1/module%2").arg(workspace).arg(folder);
        QDir().mkpath(dir);
        for (int file = 0; file < 100; ++file) {
            QFile out(QString("%1/file%2.js").arg(dir).arg(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QString("export const v%1 = %2;\n").arg(file).arg(folder).toUtf8());
        }
    }

    QElapsedTimer clock;
    QList<qint64> ticks;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    clock.start();
    timer.start();
    QCoro::waitFor(points.checkpoint(project, "avant : vingt mille fichiers"));
    const qint64 duration = clock.elapsed();
    timer.stop();

    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))),
              QStringList{"avant : vingt mille fichiers"});
    // Blocking would show as one gap spanning the whole run; a loaded machine may delay
    // single ticks, never by half of a run that long.
    ticks.prepend(0);
    ticks.append(duration);
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    EXPECT_GE(ticks.size() - 2, 3) << "the restore point took " << duration << " ms";
    EXPECT_LT(longestGap, std::max<qint64>(duration / 2, 1000))
        << "the restore point took " << duration << " ms";
}

TEST_F(RestorePointsTest, OperationsOfOneProjectRunOneAtATimeInOrder) {
    writeFile(workspace + "/a.txt", "un");
    // Started together, not awaited in turn: the listing must wait for the point before it.
    auto first = points.checkpoint(project, "premier");
    auto listed = points.checkpoints(project);
    auto head = points.checkpointHead(project);
    QCoro::waitFor(first);
    const QList<Checkpoint> list = QCoro::waitFor(listed);
    EXPECT_EQ(labels(list), QStringList{"premier"});
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(QCoro::waitFor(head), list[0].id);
}

TEST_F(RestorePointsTest, ProjectsDoNotWaitForEachOther) {
    const QString other = store.createProject("Autre", "").id;
    writeFile(workspace + "/a.txt", "un");
    writeFile(files.workspaceURL(other) + "/b.txt", "deux");
    auto mine = points.checkpoint(project, "le mien");
    auto theirs = points.checkpoint(other, "le leur");
    QCoro::waitFor(mine);
    QCoro::waitFor(theirs);
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))), QStringList{"le mien"});
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(other))), QStringList{"le leur"});
}

TEST_F(RestorePointsTest, RestoresAFileLargerThanAnOutputCapWhole) {
    QByteArray big(5'000'000, 'x');
    for (qsizetype i = 0; i < big.size(); i += 97)
        big[i] = char('a' + i % 26);
    writeFile(workspace + "/big.bin", big);
    QCoro::waitFor(points.checkpoint(project, "grand"));
    const QString id = *QCoro::waitFor(points.checkpointHead(project));
    writeFile(workspace + "/big.bin", "petit");

    EXPECT_TRUE(QCoro::waitFor(points.restoreFile(project, "big.bin", id)));
    QFile restored(workspace + "/big.bin");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(restored.readAll() == big);
}

} // namespace
