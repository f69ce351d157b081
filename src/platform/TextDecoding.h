#pragma once

#include <QByteArray>
#include <QString>

// Turns program output into text without losing it to one bad byte.
namespace TextDecoding {

// UTF-8 with every invalid sequence replaced by U+FFFD. When `cut` is true the bytes were
// truncated by a size cap, so an incomplete character at the very end is dropped instead.
QString lenientUtf8(const QByteArray& bytes, bool cut = false);

} // namespace TextDecoding
