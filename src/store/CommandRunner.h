#pragma once

#include "core/CancellationToken.h"
#include "platform/Sandbox.h"
#include "store/ExecResult.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class WorkspaceFiles;

/// Shell lines in a project's workspace, sandboxed when the setting is on, and the file and
/// content searches built on them. Finds the workspace through WorkspaceFiles; owned by
/// ProjectManager.
class CommandRunner {
public:
    explicit CommandRunner(const WorkspaceFiles& files);

    // Runs one shell line in the project's workspace (created when missing), sandboxed when
    // the setting is on; never fails: a failure to start is inside the result.
    // A stop of `cancellation` ends the command as its time limit would.
    QCoro::Task<ExecResult> execute(QString projectId, QString command, double timeout,
                                    QPointer<CancellationToken> cancellation = {});
    // The shell running `command`, inside the write-restricting sandbox when it is enabled.
    // Paths inside the workspace that its sandboxed commands may not write.
    static QStringList readOnlyInside(const QString& workspace);
    static Sandbox::Invocation sandboxedInvocation(const QString& command,
                                                   const QString& workspace);
    // Why commands run unsandboxed although the setting asks for the sandbox (bubblewrap
    // cannot run here); nothing when they run inside it or the setting is off.
    static std::optional<QString> sandboxUnavailable();
    // Up to 200 workspace paths of files whose name (or path, with a "/") matches `pattern`.
    QCoro::Task<QStringList> glob(QString projectId, QString pattern);
    struct GrepMatch {
        QString file;
        int line = 0;
        QString text;
        bool operator==(const GrepMatch&) const = default;
    };
    // Up to 100 lines matching the basic regular expression `pattern`.
    QCoro::Task<QList<GrepMatch>> grep(QString projectId, QString pattern);
    static QList<GrepMatch> parseGrepOutput(const QString& output);

private:
    const WorkspaceFiles& m_files;
};
