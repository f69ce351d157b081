#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// One restore point of a project's workspace: a commit of its restore-point repository.
struct Checkpoint {
    QString id;    // the full commit hash
    QString label; // the commit subject
    QDateTime date;

    bool operator==(const Checkpoint&) const = default;
};

inline size_t qHash(const Checkpoint& checkpoint, size_t seed = 0) {
    return qHashMulti(seed, checkpoint.id, checkpoint.label, checkpoint.date);
}

// What taking a restore point came to: true when it was made, or none was due; otherwise
// false, with why not.
struct CheckpointOutcome {
    std::optional<QString> failure;

    explicit operator bool() const { return !failure; }
};

// What a restore came to: true when the workspace is back at the point; otherwise false, with
// why not.
using RestoreOutcome = CheckpointOutcome;
