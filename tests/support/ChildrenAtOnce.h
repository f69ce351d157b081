#pragma once

// Races between processes: copies of the test program run one child case each, and start
// their work together once every copy is ready, so the runs overlap.

#include "support/Waiting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <functional>
#include <span>

namespace ChildrenAtOnce {

/// In the child case: says it is ready and waits to be told to go; false when the parent went.
inline bool readyThenWait() {
    fputs("ready\n", stdout);
    fflush(stdout);
    char go[8];
    return fgets(go, sizeof go, stdin) != nullptr;
}

/// Starts one copy of this program per child, each running only `childCase` with the
/// variables `setUp` adds for its index; once all are ready, tells them all to go before
/// waiting for any. False when a child never got ready.
inline bool start(std::span<QProcess> children, const QString& childCase,
                  const std::function<void(int, QProcessEnvironment&)>& setUp) {
    for (int i = 0; i < int(children.size()); ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        setUp(i, env);
        children[i].setProcessEnvironment(env);
        children[i].start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_filter=") + childCase});
    }
    for (QProcess& child : children) {
        // Past what the test runner prints first.
        std::optional<QByteArray> line;
        do
            line = TestWait::firstLine(child);
        while (line && *line != "ready");
        if (!line) return false;
    }
    for (QProcess& child : children)
        child.write("go\n");
    for (QProcess& child : children)
        if (!child.waitForBytesWritten()) return false;
    return true;
}

} // namespace ChildrenAtOnce
