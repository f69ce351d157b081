#pragma once

#include <QString>

// The outcome of one shell command run in a workspace: both streams as text, the exit status
// (-1 when the command could not be started) and whether the time limit stopped it.
struct ExecResult {
    QString stdout;
    QString stderr;
    qint32 code = 0;
    bool timedOut = false;

    // What the tools show the model: the output, then the errors, then the time-out notice,
    // each on its own line. The exit status is not part of it.
    [[nodiscard]] QString combined() const;

    bool operator==(const ExecResult&) const = default;
};
