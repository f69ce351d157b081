#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>

/// Facts about this machine for the model: the operating system with its version, and the
/// programming runtimes found by running each probe command through /bin/zsh.
namespace RuntimeProbe {

struct Row {
    QString label;
    QString command;
};

// The ten probes, in the order they are reported.
const QList<Row>& table();

// The programs the probes run, whose identity says when a stored answer is out of date.
const QStringList& programs();

// Runs one probe with a time limit. Its answer is the label and its trimmed output with
// the label removed; nothing when the program is absent, fails, prints nothing or overruns.
QCoro::Task<std::optional<QString>> run(Row row, std::chrono::milliseconds limit);

// How long one probe may run. Generous: an interpreter that imports a large library (demucs,
// faster-whisper) can take seconds on a loaded machine, and a probe cut short reports an
// installed runtime as absent; only a probe that hangs should reach it.
inline constexpr std::chrono::milliseconds probeLimit{30'000};

// Every probe, all started at once: the answers in table order joined by ", ", or
// "aucun runtime detecte".
QCoro::Task<QString> runAll(std::chrono::milliseconds limitPerProbe = probeLimit);

// "Debian GNU/Linux 12" or the like: the system's name and its major.minor version.
QString operatingSystem();

// The text a probe answers for its output: the label, then the output without the label.
QString answerFor(const QString& label, const QString& output);

} // namespace RuntimeProbe
