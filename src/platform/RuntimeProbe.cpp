#include "platform/RuntimeProbe.h"

#include "platform/ProcessWait.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QSysInfo>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace {

// Trims spaces, tabs and the other space separators, but not line breaks.
QString trimSpaces(const QString& text) {
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString osReleaseField(const QByteArray& release, const QByteArray& key) {
    for (const QByteArray& line : release.split('\n')) {
        if (!line.startsWith(key + '=')) continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return {};
}

} // namespace

const QList<RuntimeProbe::Row>& RuntimeProbe::table() {
    static const QList<Row> rows{
        {QStringLiteral("node"), QStringLiteral("node --version")},
        {QStringLiteral("npm"), QStringLiteral("npm --version")},
        {QStringLiteral("python3"), QStringLiteral("python3 --version")},
        {QStringLiteral("git"), QStringLiteral("git --version")},
        {QStringLiteral("swift"), QStringLiteral("swift --version | head -1")},
        {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg -version | head -1 | awk '{print $3}'")},
        {QStringLiteral("sox"), QStringLiteral("sox --version 2>&1 | head -1 | awk '{print $NF}'")},
        {QStringLiteral("demucs"),
         QStringLiteral("demucs --version 2>/dev/null || python3 -c 'import demucs; "
                        "print(\"present\")' 2>/dev/null")},
        {QStringLiteral("faster-whisper"),
         QStringLiteral("python3 -c 'import faster_whisper; print(\"present\")' 2>/dev/null")},
        {QStringLiteral("blender"),
         QStringLiteral("command -v blender >/dev/null && echo present")},
    };
    return rows;
}

const QStringList& RuntimeProbe::programs() {
    static const QStringList names{"node",   "npm", "python3", "git",    "swift",
                                   "ffmpeg", "sox", "demucs",  "blender"};
    return names;
}

QString RuntimeProbe::answerFor(const QString& label, const QString& output) {
    QString rest = output;
    rest.remove(label, Qt::CaseSensitive);
    return label + u' ' + trimSpaces(rest);
}

QCoro::Task<std::optional<QString>> RuntimeProbe::run(Row row, std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/zsh"));
    process.setArguments({QStringLiteral("-c"), QStringLiteral("PATH=/usr/local/bin:$PATH; ") +
                                                    row.command + QStringLiteral(" 2>/dev/null")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so an overrunning pipeline is stopped whole.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();

    auto stop = [&process] {
        if (process.processId() > 0) ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished(1000);
    };
    // The limit counts from the moment the shell runs: on a busy machine starting it can take
    // a while, which says nothing about the runtime being there.
    if (!co_await ProcessWait::started(process, limit)) {
        if (process.state() != QProcess::NotRunning) stop();
        co_return std::nullopt;
    }
    if (!co_await ProcessWait::finished(process, limit)) {
        stop();
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = decoder(process.readAllStandardOutput());
    if (decoder.hasError()) output.clear();
    output = output.trimmed();
    if (output.isEmpty()) co_return std::nullopt;
    // Nothing but the label is no version: it is the shell's "command not found" passing
    // through a pipeline that keeps the last word.
    const QString answer = answerFor(row.label, output);
    if (answer.size() == row.label.size() + 1) co_return std::nullopt;
    co_return answer;
}

QCoro::Task<QString> RuntimeProbe::runAll(std::chrono::milliseconds limitPerProbe) {
    // The probes are independent: started together they take as long as the slowest one, not
    // the sum (an interpreter behind a version manager's shim takes a second or more each).
    std::vector<QCoro::Task<std::optional<QString>>> probes;
    for (const Row& row : table())
        probes.push_back(run(row, limitPerProbe));
    QStringList answers;
    for (QCoro::Task<std::optional<QString>>& probe : probes) {
        if (auto answer = co_await std::move(probe)) answers.append(*answer);
    }
    if (answers.isEmpty()) co_return QStringLiteral("aucun runtime detecte");
    co_return answers.join(QStringLiteral(", "));
}

QString RuntimeProbe::operatingSystem() {
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(QStringLiteral("/usr/lib/os-release"));
        file.open(QIODevice::ReadOnly);
    }
    const QByteArray release = file.readAll();
    const QString name = osReleaseField(release, "NAME");
    if (name.isEmpty()) return QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion();

    // Major and minor only, like "12" or "22.04": a patch number is left out.
    const QStringList parts = osReleaseField(release, "VERSION_ID").split(u'.');
    const QString version = parts.mid(0, 2).join(u'.');
    return version.isEmpty() ? name : name + u' ' + version;
}
