#pragma once

// The real `korvu` program started as a process by a test, and the stand-in model server as a
// process beside it.

#include "support/Waiting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

struct KorvuRun {
    int exitCode = -1;
    QString out;
    QString err;
};

/// Runs the program to its end; exit code -1 when it crashed or had to be killed.
/// `childSetup` runs in the new process just before the program starts (limits, signals).
inline KorvuRun
runKorvu(const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
         const QString& program = QStringLiteral(KORVU_PATH),
         const std::function<void()>& childSetup = {}) {
    QProcess korvu;
    korvu.setProcessEnvironment(environment);
    if (childSetup) korvu.setChildProcessModifier(childSetup);
    korvu.start(program, arguments);
    // The event loop runs meanwhile, for the servers the test keeps in its own process.
    const bool ended = TestWait::until([&] { return korvu.state() == QProcess::NotRunning; },
                                       std::chrono::minutes(10));
    KorvuRun run;
    run.out = QString::fromUtf8(korvu.readAllStandardOutput());
    run.err = QString::fromUtf8(korvu.readAllStandardError());
    if (!ended) {
        korvu.kill();
        korvu.waitForFinished();
        ADD_FAILURE() << "korvu " << arguments.join(' ').toStdString() << " did not end";
        return run;
    }
    run.exitCode = korvu.exitStatus() == QProcess::NormalExit ? korvu.exitCode() : -1;
    return run;
}

/// The stand-in model server as a process, for the program started by the test; every request
/// it receives is recorded.
class ModelServerProcess {
public:
    explicit ModelServerProcess(const QJsonObject& script) {
        QFile file(m_folder.filePath("script.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(script).toJson());
        file.close();
        m_process.start(KORVU_STANDIN_PATH,
                        {"model", "--script", file.fileName(), "--record", recordPath()});
        if (const auto ready = TestWait::firstLine(m_process))
            m_host = QJsonDocument::fromJson(*ready).object().value("host").toString();
    }
    ~ModelServerProcess() {
        m_process.terminate();
        m_process.waitForFinished();
    }
    [[nodiscard]] QString host() const { return m_host; }
    // The environment of a program that uses this server as its local model server.
    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OLLAMA_HOST", m_host);
        return environment;
    }
    /// The requests received so far at `path`, each {"method", "path", "headers", "body"}.
    [[nodiscard]] QList<QJsonObject> requests(const QString& path) const {
        QFile record(recordPath());
        QList<QJsonObject> found;
        if (!record.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : record.readAll().split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value("path").toString() == path) found.append(request);
        }
        return found;
    }

private:
    [[nodiscard]] QString recordPath() const { return m_folder.filePath("requests.jsonl"); }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_host;
};

/// One line of a streamed chat answer of the model server.
inline QJsonObject chatLine(const QJsonObject& message, bool done) {
    QJsonObject line{{"model", "gemma4:12b"}, {"message", message}, {"done", done}};
    if (done) {
        // As a real server ends a stream: a reason and the counts of tokens read and written.
        line.insert("done_reason", "stop");
        line.insert("prompt_eval_count", 120);
        line.insert("eval_count", 12);
    }
    return line;
}

/// A model server that asks for each call in turn, one per request, then answers "Fait.".
inline QJsonObject callsScript(const QList<QPair<QString, QJsonObject>>& calls) {
    QJsonArray chats;
    for (const auto& [tool, arguments] : calls) {
        const QJsonObject call{
            {"role", "assistant"},
            {"content", ""},
            {"tool_calls",
             QJsonArray{QJsonObject{
                 {"function", QJsonObject{{"name", tool}, {"arguments", arguments}}}}}}};
        chats.append(QJsonObject{
            {"lines",
             QJsonArray{chatLine(call, false),
                        chatLine(QJsonObject{{"role", "assistant"}, {"content", ""}}, true)}}});
    }
    chats.append(QJsonObject{
        {"lines",
         QJsonArray{chatLine(QJsonObject{{"role", "assistant"}, {"content", "Fait."}}, true)}}});
    return {
        {"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                          {"capabilities", QJsonArray{"completion", "tools"}}}}},
        {"chats", chats}};
}
