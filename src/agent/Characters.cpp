#include "Characters.h"

#include "TextPrefix.h"

// The store keeps the one implementation; the agent names them in its own namespace.
namespace Characters {

qsizetype count(const QString& text) {
    return characterCount(text);
}

QString prefix(const QString& text, qsizetype count) {
    return firstCharacters(text, count);
}

bool isWhitespace(QChar c) {
    return isSpaceOrTab(c);
}

QString trimmedWhitespace(const QString& text) {
    return trimmedSpaces(text);
}

} // namespace Characters
