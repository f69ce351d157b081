#pragma once

#include <QString>
#include <optional>

// Small text rules shared by the agent's helpers: the strict UTF-8 reading of the files they
// keep.
namespace PlainText {

// The file's text; nothing when it cannot be read or is not valid UTF-8 throughout, a sequence
// cut off at the end included.
std::optional<QString> readUtf8(const QString& path);

} // namespace PlainText
