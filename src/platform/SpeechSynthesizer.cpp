#include "platform/SpeechSynthesizer.h"

#include "platform/ProcessRunner.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>

using namespace std::chrono_literals;

namespace SpeechSynthesizer {

namespace {
constexpr qint64 wavHeaderBytes = 44;
}

QString silence(int milliseconds) {
    return QStringLiteral("<break time=\"%1ms\"/>").arg(milliseconds);
}

QCoro::Task<bool> speakToWav(QString text, QString wavPath) {
    // It exits with 0 also when it could not write the file: what is there afterwards tells.
    QFile::remove(wavPath);
    ProcessRequest request;
    request.program = QStringLiteral("espeak-ng");
    // "-m" reads the text as markup, which is how a silence gets inside it.
    request.arguments = QStringList{QStringLiteral("-v"),
                                    QStringLiteral("fr"),
                                    QStringLiteral("-m"),
                                    QStringLiteral("-w"),
                                    wavPath,
                                    text};
    request.timeout = 60s;
    const ProcessOutcome outcome = co_await ProcessRunner::run(std::move(request));
    co_return outcome.started && !outcome.timedOut && outcome.code == 0 &&
        QFileInfo(wavPath).size() > wavHeaderBytes;
}

} // namespace SpeechSynthesizer
