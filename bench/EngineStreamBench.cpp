// CPU time of the conversation engine to stream one answer into the transcript, for a
// 4,000-token and a 16,000-token answer, as prose and as a file being written through a tool
// call (the case the engine reads for a call while it streams). With per-token work that does
// not grow with the answer, four times the tokens cost about four times the time.
//
// The model server is the stand-in program in a process of its own, so the figures are the
// engine's and the model client's alone. The program runs in a throwaway home.

#include "engine/ChatViewModel.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

QJsonObject tokenLine(const QString& text) {
    return {{"model", "standin"},
            {"created_at", "2026-01-01T00:00:00.000Z"},
            {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
            {"done", false}};
}

QJsonObject answer(int tokens, bool toolCall) {
    QJsonArray lines;
    if (toolCall) lines.append(tokenLine(R"({"tool":"write","path":"index.html","content":")"));
    for (int i = 0; i < tokens; ++i)
        lines.append(tokenLine(QStringLiteral(" mot%1").arg(i % 1000)));
    if (toolCall) lines.append(tokenLine(R"("})"));
    lines.append(QJsonObject{{"done", true},
                             {"done_reason", "stop"},
                             {"eval_count", tokens},
                             {"prompt_eval_count", 100}});
    return {{"lines", lines}};
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Case {
    const char* name;
    int tokens;
    bool toolCall;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QList<Case> cases{{"prose 4000", 4000, false},
                            {"prose 16000", 16000, false},
                            {"write call 4000", 4000, true},
                            {"write call 16000", 16000, true}};
    QJsonArray chats;
    for (const Case& each : cases)
        chats.append(answer(each.tokens, each.toolCall));
    QFile script(home.filePath("script.json"));
    if (!script.open(QIODevice::WriteOnly)) return 1;
    script.write(
        QJsonDocument(QJsonObject{{"models", QJsonArray{QJsonObject{
                                                 {"name", "gemma4:12b"},
                                                 {"capabilities", QJsonArray{"completion"}}}}},
                                  {"chats", chats}})
            .toJson(QJsonDocument::Compact));
    script.close();

    QProcess standin;
    standin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standin.start(KORVU_STANDIN_PATH, {"model", "--script", script.fileName()});
    if (!standin.waitForReadyRead(60000)) return 1;
    const QJsonObject ready = QJsonDocument::fromJson(standin.readLine()).object();
    qputenv("OLLAMA_HOST", ready.value("host").toString().toUtf8());

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    std::printf("%-18s %10s %12s\n", "answer", "cpu (ms)", "us / token");
    for (const Case& each : cases) {
        ChatMessage message;
        message.role = QStringLiteral("assistant");
        engine->appendMessage(message);
        const double before = cpuSeconds();
        const StreamOutcome outcome = QCoro::waitFor(
            engine->streamInto(message.id, QStringLiteral("Systeme."),
                               {OllamaMessage("user", "Ecris.")}, QStringLiteral("gemma4:12b"),
                               true, std::nullopt, std::make_shared<CancellationToken>()));
        const double seconds = cpuSeconds() - before;
        if (outcome.kind != StreamOutcome::Kind::text) {
            std::printf("%-18s failed: %s\n", each.name, qPrintable(outcome.failure));
            return 1;
        }
        std::printf("%-18s %10.1f %12.2f\n", each.name, seconds * 1000.0,
                    seconds * 1e6 / each.tokens);
    }
    standin.kill();
    standin.waitForFinished(10000);
    return 0;
}
