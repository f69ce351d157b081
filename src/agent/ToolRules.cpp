/*
 * Holds small decision and formatting rules for the tools, which keep no state between calls: time
 * limits for commands, plan clean-up, source excerpts for page errors, restore-point lines, shell
 * quoting and filters for render output. pageErrorExcerpt reads sources through its peek callback,
 * so the code here opens no file itself.
 */
#include "agent/ToolRules.h"

#include "core/Text.h"

#include <QRegularExpression>
#include <algorithm>

namespace ToolRules {

bool isHeavyCommand(const QString& command) {
    static const QStringList heavy{
        QStringLiteral("demucs"),        QStringLiteral("whisper"),
        QStringLiteral("xcodebuild"),    QStringLiteral("swift build"),
        QStringLiteral("npm run build"), QStringLiteral("zoompan"),
        QStringLiteral("libx264"),
    };
    // Case-sensitive substring search, so the word counts anywhere in the command, even inside a
    // path.
    return std::any_of(heavy.begin(), heavy.end(),
                       [&](const QString& word) { return command.contains(word); });
}

int executeMinutes(const std::optional<qint64>& minutes, const QString& command) {
    // A given duration overrides the heavy-command default, then the value is clamped: 0 becomes
    // 1, 60 becomes 15, and "demucs a.mp3" without a duration gets 10. Clamping before the cast
    // keeps large values from overflowing int.
    const qint64 wanted = minutes.value_or(isHeavyCommand(command) ? 10 : 2);
    return int(std::clamp<qint64>(wanted, 1, 15));
}

QStringList planSteps(const std::optional<QStringList>& steps) {
    QStringList kept;
    for (const QString& step : steps.value_or(QStringList())) {
        // Trimming is just for the test; a kept step retains its own surrounding blanks.
        if (!Text::trimmedAsciiBlanks(step).isEmpty()) kept.append(step);
    }
    return kept;
}

QString pageErrorExcerpt(const QString& error, const QString& pagePath, const FilePeek& peek,
                         const TypoHint& typoHint) {
    static const QRegularExpression atEnd(QStringLiteral("/([^/:()]+):([0-9]+)\\)?$"));
    static const QRegularExpression anywhere(QStringLiteral("/([^/:()]+):([0-9]+)\\)"));
    // A location that ends the message is preferred to one in parentheses earlier on. "boom
    // (/js/app.js:12)" matches "/app.js:12)", which the trimming below reduces to "app.js:12".
    // Whatever cannot be resolved returns the error unchanged.
    QRegularExpressionMatch match = atEnd.match(error);
    if (!match.hasMatch()) match = anywhere.match(error);
    if (!match.hasMatch()) return error;

    QString location = match.captured(0);
    auto edge = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char(')'); };
    while (!location.isEmpty() && edge(location.front()))
        location.remove(0, 1);
    while (!location.isEmpty() && edge(location.back()))
        location.chop(1);
    const QStringList parts = location.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2) return error;
    bool isNumber = false;
    const int lineNumber = parts.at(1).toInt(&isNumber);
    if (!isNumber) return error;

    const qsizetype slash = pagePath.lastIndexOf(QLatin1Char('/'));
    // The script is looked up beside the page: with the page "site/index.html", "app.js" becomes
    // "site/app.js".
    const QString file =
        slash > 0 ? pagePath.left(slash) + QLatin1Char('/') + parts.at(0) : parts.at(0);
    const std::optional<QString> source = peek ? peek(file) : std::nullopt;
    if (!source) return error;
    const QStringList lines = source->split(QLatin1Char('\n'));
    if (lineNumber < 1 || lineNumber > lines.size()) return error;

    const QString line = lines.at(lineNumber - 1);
    QString excerpt = error + QStringLiteral("\n    ligne ") + QString::number(lineNumber) +
                      QStringLiteral(" de ") + file + QStringLiteral(" : ") +
                      (line.isEmpty() ? QStringLiteral("(ligne vide)") : line);
    if (typoHint) {
        if (const std::optional<QString> hint = typoHint(error, *source))
            excerpt += QStringLiteral("\n    ") + *hint;
    }
    return excerpt;
}

QString restorePointLine(const Checkpoint& checkpoint, const QLocale& locale) {
    return checkpoint.id.left(7) + QStringLiteral("  ") +
           locale.toString(checkpoint.date.toLocalTime(), QStringLiteral("dd/MM HH:mm")) +
           QStringLiteral("  ") + checkpoint.label;
}

QString shellSingleQuoteEscape(const QString& text) {
    QString escaped = text;
    // Closes the quoted string, adds an escaped quote and reopens it: it's becomes it'\''s. The
    // outer quotes are not added here.
    return escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
}

QStringList renderedImages(const QStringList& fileNames) {
    QStringList images;
    for (const QString& name : fileNames) {
        if (name.contains(QLatin1String(".png")) || name.contains(QLatin1String(".jpg")))
            images.append(name);
    }
    return images;
}

QStringList blenderLogFilter(const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines) {
        // "Fra:" counts at the start of a line, "| INFO:" anywhere in it; the remaining lines keep
        // their order.
        if (!line.startsWith(QLatin1String("Fra:")) && !line.contains(QLatin1String("| INFO:")))
            kept.append(line);
    }
    return kept;
}

} // namespace ToolRules
