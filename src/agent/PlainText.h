#pragma once

#include <QString>
#include <optional>

// Small text rules shared by the agent's helpers: the narrow trim that names and front-matter
// lines use, and the strict UTF-8 reading of the files they keep.
namespace PlainText {

// The text without spaces and tabs at both ends; line breaks and other blanks are kept.
QString trimmedSpacesAndTabs(const QString& text);

// The text of a regular file; nothing when it is not one, cannot be read or is not valid UTF-8
// throughout, a sequence cut off at the end included.
std::optional<QString> readUtf8(const QString& path);

} // namespace PlainText
