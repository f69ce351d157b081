#pragma once

#include <QString>
#include <sys/types.h>

/// What the application keeps in its data folder is for the person alone, whatever the umask:
/// folders 0700, files 0600. The projects' workspaces there are the person's own files and keep
/// the modes the person's programs give them; the repository of restore points inside one is
/// the application's again.
namespace PrivateFiles {

/// Whether `path` is one of the application's own places in the data folder.
[[nodiscard]] bool isPrivate(const QString& path);

/// Makes `folder` and the missing ones above it; each of them in the data folder, and the data
/// folder itself, made for the person alone. False when the folder is not there afterwards.
bool makeFolder(const QString& folder);

/// The mode a file at `path` gets: `mode` without the bits for others when the file is private.
[[nodiscard]] mode_t modeFor(const QString& path, mode_t mode);

/// Takes the bits for others off the open file `fd` at `path` and off its folders when it is
/// private.
void seal(int fd, const QString& path);

} // namespace PrivateFiles
