#pragma once

#include <QStringView>

namespace PathText {

/// Whether a path text holds a character that the file system would cut at (NUL) or that
/// terminals and tools treat specially (the other control characters). Such a path from
/// outside is refused, never cleaned up.
bool hasControlCharacter(QStringView path);

} // namespace PathText
