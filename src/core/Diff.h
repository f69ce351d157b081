#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

/// Line differences between two versions of a text: computed, trimmed to the changed lines
/// with some context, and carried in a one-character-per-line text form that write and edit
/// tool results store with the conversation. Stateless.
namespace Diff {

struct Line {
    enum class Kind {
        added,
        removed,
        context,
        gap
    };

    QUuid id;
    Kind kind = Kind::context;
    QString text;
    std::optional<int> oldNumber;
    std::optional<int> newNumber;

    // Every field counts, the id included: two separately built lines are never equal.
    friend bool operator==(const Line&, const Line&) = default;
};

size_t qHash(const Line& line, size_t seed = 0);

/// "added", "removed", "context", "gap".
QString rawValue(Line::Kind kind);
std::optional<Line::Kind> kindFromRawValue(const QString& raw);

struct Stats {
    int added = 0;
    int removed = 0;
};

/// Lines end at CR, LF or CRLF; a final break ends the last line and starts none. Absent
/// when either side has more than maxLines lines; empty when both sides are equal.
/// Keeps `context` unchanged lines on each side of a change and replaces the others by gap
/// lines.
std::optional<QList<Line>> compute(const QString& before, const QString& after, int context,
                                   int maxLines);

/// One prefix character per line ("+", "-", " ", "@") then its text, joined by "\n".
QString encode(const QList<Line>& lines);

/// Empty lines are skipped; decoded lines get fresh ids and no line numbers.
QList<Line> decode(const QString& encoded);

Stats stats(const QList<Line>& lines);

} // namespace Diff
