// Time of one restore point on a custom workspace of 10,000 files (a few of them changed since
// the last point), beside the same "git add -A && git commit" run by hand on a plain copy, so
// the cost of the shadow repository and the safety settings shows.

#include "store/ProjectManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

constexpr int folderCount = 100;
constexpr int filesPerFolder = 100;
constexpr int changedPerPoint = 10;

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
    for (int i = 0; i < changedPerPoint; ++i)
        writeFile(QString("%1/module%2/file%3.js").arg(root).arg(i * 7 % folderCount).arg(i),
                  QString("export const round = %1;\n").arg(round).toUtf8());
}

bool byHand(const QString& root, const QString& line) {
    QProcess shell;
    shell.setWorkingDirectory(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(key, "Bench");
    for (const char* key : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(key, "bench@example.invalid");
    shell.setProcessEnvironment(environment);
    shell.start("/bin/sh", {"-c", line});
    return shell.waitForFinished(-1) && shell.exitCode() == 0;
}

QTemporaryDir* scratch = nullptr;

void BM_RestorePointCustomWorkspace(benchmark::State& state) {
    const QString root = scratch->filePath("custom");
    makeWorkspace(root);
    ProjectManager& pm = ProjectManager::shared();
    const QString id =
        pm.createProject("Bench", "", ProjectManager::defaultModel(), std::nullopt, root).id;
    QCoro::waitFor(pm.checkpoint(id, "initial"));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touchSome(root, ++round);
        state.ResumeTiming();
        QCoro::waitFor(pm.checkpoint(id, "apres : bench"));
    }
    if (QCoro::waitFor(pm.checkpoints(id)).size() < 2) state.SkipWithError("no restore point was taken");
}

void BM_GitAddCommitByHand(benchmark::State& state) {
    const QString root = scratch->filePath("plain");
    makeWorkspace(root);
    byHand(root, "git init -q && git add -A && git commit -q -m initial");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touchSome(root, ++round);
        state.ResumeTiming();
        if (!byHand(root, "git add -A && git commit -q -m bench"))
            state.SkipWithError("git commit failed");
    }
}

BENCHMARK(BM_RestorePointCustomWorkspace)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GitAddCommitByHand)->Unit(benchmark::kMillisecond)->Iterations(20);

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
    scratch = &work;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
