#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace PathText {

/// Whether a path text holds a character that the file system would cut at (NUL) or that
/// terminals and tools treat specially (the other control characters). Such a path from
/// outside is refused, never cleaned up.
bool hasControlCharacter(QStringView path);

/// A file name's bytes as text, nothing lost: bytes that are not UTF-8 become the lone
/// surrogates U+DC80 to U+DCFF, which encodeName() turns back into the same bytes.
QString decodeName(const QByteArray& bytes);
QByteArray encodeName(QStringView text);

/// Whether a text holds a byte kept by decodeName() that is not UTF-8.
bool hasUndecodedByte(QStringView text);

/// A name as a view shows it on one line, its odd parts visible and no two names alike: a
/// backslash doubled, a line feed, tab or carriage return as \n, \t, \r, a byte that is not
/// UTF-8 as \xFF, and as \u{FEFF} the other control and invisible characters, spaces other
/// than the plain one, plain spaces at either end, the marks of accents composed otherwise than
/// the usual form, and the characters that normalizing turns into others (the Kelvin sign,
/// the angstrom sign, ligatures, full-width letters), which draw as those others do.
QString shown(QStringView text);

} // namespace PathText
