#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

/// A text with styled runs: what the transcript's views draw. Runs never overlap and carry
/// only what was parsed or computed, so nothing in the text itself is ever interpreted as
/// markup by a view.
struct StyledRun {
    qsizetype start = 0; // UTF-16 offset
    qsizetype length = 0;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    std::optional<QString> link;
    std::optional<QColor> color;

    bool operator==(const StyledRun&) const = default;
    /// Same look, so two neighbouring runs can be one.
    [[nodiscard]] bool sameStyle(const StyledRun& other) const;
    [[nodiscard]] bool isPlain() const;
};

struct StyledText {
    QString text;
    QList<StyledRun> runs; // in text order; plain stretches have no run

    /// Adds `piece` at the end with the given style (the run's offsets are ignored).
    void append(const QString& piece, const StyledRun& style);
    /// The style at a UTF-16 offset (a plain run when none covers it).
    [[nodiscard]] StyledRun styleAt(qsizetype offset) const;
};
