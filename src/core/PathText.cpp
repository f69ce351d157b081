#include "core/PathText.h"

bool PathText::hasControlCharacter(QStringView path) {
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) return true;
    }
    return false;
}
