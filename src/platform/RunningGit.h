#pragma once

#include <QString>

// Whether a git program is at work on a repository right now, as the process table of this
// user shows it: a lock file git left behind is removed only when no git could still own it.
namespace RunningGit {

/// True when a process has `lockFile` open, or a process named git runs with its working
/// folder in `folder` or names `folder` on its command line. A process whose details cannot
/// be read (another user's) counts only through what can be read of it.
bool worksIn(const QString& folder, const QString& lockFile);

} // namespace RunningGit
