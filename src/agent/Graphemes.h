#pragma once

#include <QString>
#include <QStringList>

// Counting and cutting text by user-perceived characters (grapheme clusters), so that an
// accented letter written with a combining mark or an emoji sequence counts once.
namespace Graphemes {

// The text split into its user-perceived characters, in order.
QStringList split(const QString& text);

// The number of user-perceived characters of the text.
qsizetype count(const QString& text);

// The first `limit` user-perceived characters of the text (all of it when shorter).
QString prefix(const QString& text, qsizetype limit);

} // namespace Graphemes
