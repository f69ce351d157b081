/*
 * Holds one background command's process and the tail of its output, and finds in that output the
 * address where the command listens. Raw bytes are decoded, split into lines and trimmed to the
 * cap; the address search then reads those lines on demand. Both ways of stopping clear the
 * process pointer first, so a later stop does nothing while the log stays readable.
 */
#include "store/BackgroundProcess.h"

#include "platform/GroupProcess.h"
#include "platform/ProcessRunner.h"

#include <QRegularExpression>

BackgroundProcess::BackgroundProcess(QString command, GroupProcess* process)
    : command(std::move(command))
    , m_process(process) {}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

namespace {

// "Serving HTTP on ... (http://127.0.0.1:8000/) ..." or "Ready at http://localhost:3000.": the
// sentence's own punctuation is not part of the address.
QString withoutTrailingPunctuation(QString address) {
    while (!address.isEmpty()) {
        const QChar last = address.back();
        const bool unbalanced = (last == ')' && address.count('(') < address.count(')')) ||
                                (last == ']' && address.count('[') < address.count(']'));
        if (!unbalanced && !QStringLiteral(".,;:!?").contains(last)) break;
        address.chop(1);
    }
    return address;
}

} // namespace

bool BackgroundProcess::isRunning() const {
    // A process still starting counts as running; a stopped one no longer does, since its pointer
    // is null.
    return m_process && m_process->state() != QProcess::NotRunning;
}

std::optional<QString> BackgroundProcess::announcedURL() const {
    static const QRegularExpression web(
        QStringLiteral("https?://[A-Za-z0-9.:_-]+(:[0-9]+)?[^\\s\"']*"));
    static const QRegularExpression port(QStringLiteral("port ([0-9]{2,5})"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto line = m_log.crbegin(); line != m_log.crend(); ++line) {
        if (const auto match = web.match(*line); match.hasMatch())
            return withoutTrailingPunctuation(match.captured(0));
        if (const auto match = port.match(*line); match.hasMatch() && !match.captured(1).isEmpty())
            return QStringLiteral("http://localhost:") + match.captured(1);
    }
    return std::nullopt;
}

void BackgroundProcess::append(const QString& chunk) {
    const QStringList lines = chunk.split('\n', Qt::SkipEmptyParts);
    m_log += lines;
    if (m_log.size() > cap) m_log.remove(0, m_log.size() - cap);
}

void BackgroundProcess::appendBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    const QString text = m_decoder.decode(bytes);
    // The text can be empty although bytes arrived, when they are only the start of a character
    // that the decoder holds until the next read.
    if (!text.isEmpty()) append(text);
}

void BackgroundProcess::stop() {
    if (!m_process) return;
    GroupProcess* process = m_process;
    m_process = nullptr;
    // Drops the output and state connections, so no handler runs for this process during its grace
    // period.
    process->disconnect();
    GroupProcess::retire(process, ProcessRunner::killGrace);
}

void BackgroundProcess::stopAndWait() {
    if (!m_process) return;
    GroupProcess* process = m_process;
    m_process = nullptr;
    process->disconnect();
    process->stopGroupAndWait(ProcessRunner::killGrace);
    delete process;
}
