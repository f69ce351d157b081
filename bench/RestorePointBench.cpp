// Restore point, whole restore and one-file restore on a custom workspace of 10,000 files,
// each round interleaved with the same work done by hand with plain git on an identical copy
// (the same safety commit, then read-tree and clean, or a checkout of the one file). Prints
// the median time of each and the ratio, then the restores again with the hand side also
// taking the point after the restore; git's maintenance is done before anything is timed.

#include "store/ProjectStore.h"
#include "store/RestorePoints.h"
#include "store/WorkspaceFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

constexpr int folderCount = 100;
constexpr int filesPerFolder = 100;
constexpr int changedPerRound = 10;
constexpr int rounds = 7;

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

void makeWorkspace(const QString& root) {
    for (int folder = 0; folder < folderCount; ++folder) {
        const QString dir = QString("%1/module%2").arg(root).arg(folder);
        QDir().mkpath(dir);
        for (int file = 0; file < filesPerFolder; ++file)
            writeFile(QString("%1/file%2.js").arg(dir).arg(file),
                      QString("export const value%1 = %2;\n").arg(file).arg(folder).toUtf8());
    }
}

void touchSome(const QString& root, int round) {
    for (int i = 0; i < changedPerRound; ++i)
        writeFile(QString("%1/module%2/file%3.js").arg(root).arg(i * 7 % folderCount).arg(i),
                  QString("export const round = %1;\n").arg(round).toUtf8());
    writeFile(QString("%1/scratch-%2.txt").arg(root).arg(round), "brouillon\n");
}

// Plain git in the copy, one process per command, as a person would type them.
QString byHand(const QString& root, const QStringList& args) {
    QProcess git;
    git.setWorkingDirectory(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(key, "Bench");
    for (const char* key : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(key, "bench@example.invalid");
    git.setProcessEnvironment(environment);
    git.start("/usr/bin/git", args);
    git.waitForFinished(-1);
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const QList<double>& ours, const QList<double>& hand) {
    const double a = median(ours);
    const double b = median(hand);
    std::printf("%-22s korvu %8.1f ms   by hand %8.1f ms   ratio %.2fx   (median of %lld)\n", what,
                a, b, a / b, qlonglong(ours.size()));
}

// The same with the point a restore takes after its work, which the plain commands above
// leave out, added to each round of the hand side.
void reportWithAfter(const char* what, const QList<double>& ours, const QList<double>& hand,
                     const QList<double>& after) {
    QList<double> whole;
    for (qsizetype i = 0; i < hand.size(); ++i)
        whole << hand[i] + after[i];
    report(what, ours, whole);
}

} // namespace

int main(int argc, char** argv) {
    // Never the user's real projects: a throwaway home for the whole run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* key :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(key);
    QDir().mkpath(home.filePath("Documents"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Korvu");
    QCoreApplication::setApplicationName("Korvu");
    QTemporaryDir work;

    const QString ours = work.filePath("custom");
    const QString plain = work.filePath("plain");
    makeWorkspace(ours);
    makeWorkspace(plain);

    QDir().mkpath(ProjectStore::rootDir());
    ProjectStore store;
    WorkspaceFiles files(store);
    RestorePoints points(store, files);
    const QString id =
        store.createProject("Bench", "", ProjectStore::defaultModel(), std::nullopt, ours)->id;
    QCoro::waitFor(points.checkpoint(id, "initial"));
    const QString first = *QCoro::waitFor(points.checkpointHead(id));

    byHand(plain, {"init", "-q"});
    byHand(plain, {"config", "gc.auto", "0"});
    byHand(plain, {"add", "-A"});
    byHand(plain, {"commit", "-q", "-m", "initial"});
    const QString plainFirst = byHand(plain, {"rev-parse", "HEAD"});

    // Maintenance first, so neither side pays for it while timed.
    QCoro::waitFor(points.maintain(id));
    byHand(plain, {"gc", "--quiet"});

    QList<double> pointOurs, pointHand, restoreOurs, restoreHand, fileOurs, fileHand;
    QList<double> restoreAfter, fileAfter;
    for (int round = 1; round <= rounds; ++round) {
        touchSome(ours, round);
        touchSome(plain, round);
        pointOurs << millisecondsOf([&] { QCoro::waitFor(points.checkpoint(id, "apres")); });
        pointHand << millisecondsOf([&] {
            byHand(plain, {"add", "-A"});
            byHand(plain, {"commit", "-q", "-m", "apres"});
        });

        touchSome(ours, 100 + round);
        touchSome(plain, 100 + round);
        restoreOurs << millisecondsOf([&] { QCoro::waitFor(points.restore(id, first)); });
        restoreHand << millisecondsOf([&] {
            byHand(plain, {"add", "-A"});
            byHand(plain, {"commit", "-q", "-m", "avant retour arriere"});
            byHand(plain, {"read-tree", "--reset", "-u", plainFirst});
            byHand(plain, {"clean", "-qfd"});
        });
        restoreAfter << millisecondsOf([&] {
            byHand(plain, {"commit", "-q", "-m", "retour au point " + plainFirst.left(7)});
        });

        touchSome(ours, 200 + round);
        touchSome(plain, 200 + round);
        const QString path = "module0/file0.js";
        fileOurs << millisecondsOf([&] { QCoro::waitFor(points.restoreFile(id, path, first)); });
        fileHand << millisecondsOf([&] {
            byHand(plain, {"add", "-A"});
            byHand(plain, {"commit", "-q", "-m", "avant retour de " + path});
            byHand(plain, {"checkout", plainFirst, "--", path});
        });
        fileAfter << millisecondsOf([&] {
            byHand(plain, {"commit", "-q", "-m", path + " : version", "--", path});
        });
    }

    std::printf("%d files, %d rounds, %d files changed per round\n", folderCount * filesPerFolder,
                rounds, changedPerRound);
    report("restore point", pointOurs, pointHand);
    report("whole restore", restoreOurs, restoreHand);
    report("one-file restore", fileOurs, fileHand);
    reportWithAfter("whole, point after", restoreOurs, restoreHand, restoreAfter);
    reportWithAfter("one file, point after", fileOurs, fileHand, fileAfter);
    return 0;
}
