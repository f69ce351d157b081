/*
 * Builds a text piece by piece while its style runs stay in text order and apart, and finds the
 * style at an offset.
 */
#include "ui/main/transcript/StyledText.h"

bool StyledRun::sameStyle(const StyledRun& other) const {
    return strong == other.strong && emphasis == other.emphasis && code == other.code &&
           strikethrough == other.strikethrough && link == other.link && color == other.color;
}

bool StyledRun::isPlain() const {
    return sameStyle(StyledRun{});
}

void StyledText::append(const QString& piece, const StyledRun& style) {
    if (piece.isEmpty()) return;
    const qsizetype start = text.size();
    text += piece;
    if (style.isPlain()) return;
    // Only a run ending exactly where the piece begins may grow: bold "ab" then bold "cd" give one
    // run 0 to 4, while plain text between them leaves a gap.
    if (!runs.isEmpty() && runs.last().start + runs.last().length == start &&
        runs.last().sameStyle(style)) {
        runs.last().length += piece.size();
        return;
    }
    StyledRun run = style;
    run.start = start;
    run.length = piece.size();
    runs.append(run);
}

StyledRun StyledText::styleAt(qsizetype offset) const {
    for (const StyledRun& run : runs) {
        if (offset >= run.start && offset < run.start + run.length) return run;
    }
    return StyledRun{};
}
