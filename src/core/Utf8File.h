#pragma once

#include <QString>
#include <optional>

namespace Utf8File {

/// The text of a regular file; nothing when it is not one (a named pipe or a device would
/// block the reader or never end), cannot be read, or is not valid UTF-8 throughout, a
/// sequence cut off at the end included.
std::optional<QString> read(const QString& path);

} // namespace Utf8File
