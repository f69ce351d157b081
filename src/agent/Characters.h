#pragma once

#include <QString>

/// Counting and cutting texts by user-perceived characters (grapheme clusters), so that an
/// accented letter written with a combining mark or an emoji counts as one character.
namespace Characters {
/// The number of user-perceived characters of the text.
qsizetype count(const QString& text);
/// The first `count` user-perceived characters of the text (the whole text when shorter).
QString prefix(const QString& text, qsizetype count);
/// Whether the character is whitespace in the narrow sense: a tab or a Unicode space
/// separator, never a line break.
bool isWhitespace(QChar c);
/// The text without whitespace (tabs and space separators, not line breaks) at both ends.
QString trimmedWhitespace(const QString& text);
QStringView trimmedWhitespace(QStringView text);
} // namespace Characters
