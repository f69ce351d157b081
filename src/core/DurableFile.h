#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/// The one way the application saves its files. A save either puts every byte on the disk or
/// changes nothing: a full disk, a file-size limit or an I/O error leaves the previous file as
/// it was and gives the cause, so a caller can tell the user instead of reporting success.
namespace DurableFile {

enum class Sync {
    toDisk, // on the disk before it takes the old file's place
    later   // left to the system: it survives the program's end, killed or not, but maybe not
            // a power loss; a later toDisk save of the same file makes it durable
};

/// Replaces the file at `path` with `bytes`: written whole to a new file beside it, checked,
/// flushed to the disk (unless `sync` says later), then renamed over it (keeping the old file's
/// permissions). Nothing when saved; otherwise the cause, the new file removed and the old one
/// untouched. A link at `path` is replaced, never written through.
[[nodiscard]] std::optional<QString> replace(const QString& path, const QByteArray& bytes,
                                             Sync sync = Sync::toDisk);

/// Adds `line` at the end of the file (made when missing) with one write on a file opened for
/// appending, so the lines of several processes never overwrite each other. A last line left
/// without its line feed (a crash) gets one first. Nothing when the whole line was written;
/// otherwise the cause.
[[nodiscard]] std::optional<QString> appendLine(const QString& path, const QByteArray& line);

enum class Claim {
    made,  // the empty file is ours
    taken, // something is already there
    failed // the file could not be made
};

/// Makes an empty file at `path` only when nothing is there, in one step no other process can
/// come between: the way to take a name two processes might choose at once.
[[nodiscard]] Claim claim(const QString& path);

/// Gives back a name taken with `claim` and never saved into: removes the file at `path` only
/// while it is still an empty regular file, so a file holding a save stays.
void release(const QString& path);

} // namespace DurableFile
