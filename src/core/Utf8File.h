#pragma once

#include <QString>
#include <optional>

namespace Utf8File {

/// The text of a regular file; nothing when it is not one (a named pipe or a device would
/// block the reader or never end), cannot be read, or is not valid UTF-8 throughout, a
/// sequence cut off at the end included.
std::optional<QString> read(const QString& path);

/// Bytes read elsewhere, on the same terms: nothing unless valid UTF-8 throughout.
std::optional<QString> decode(const QByteArray& bytes);

/// The beginning of a regular file read as UTF-8.
struct Start {
    QString text;
    qint64 totalBytes = 0; // the file's whole size
    bool cut = false;      // the file holds more than was read
};

/// At most `maxBytes` from the start of a regular file, so that a huge file is never loaded
/// whole; a character cut off by the limit is dropped. Nothing on the same grounds as read().
std::optional<Start> readStart(const QString& path, qint64 maxBytes);

} // namespace Utf8File
