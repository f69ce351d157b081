/*
 * Joins a command's output, errors and time-out notice, adding a newline before a part when text
 * precedes it.
 */
#include "store/ExecResult.h"

QString ExecResult::combined() const {
    QString text = stdout;
    auto appendLine = [&text](const QString& part) {
        if (!text.isEmpty()) text += '\n';
        text += part;
    };
    if (!stderr.isEmpty()) appendLine(stderr);
    if (timedOut) appendLine(QStringLiteral("[interrompu: delai depasse]"));
    return text;
}
