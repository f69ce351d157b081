#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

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
