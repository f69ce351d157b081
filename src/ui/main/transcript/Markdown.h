#pragma once

#include "ui/main/transcript/StyledText.h"

#include <QList>
#include <QString>
#include <QStringList>

/// One block of an answer as the transcript draws it: a small line-by-line reading of
/// Markdown (fenced code, rules, headings, one-line quotes, flat lists, paragraphs).
struct MarkdownBlock {
    enum class Kind {
        paragraph,
        heading,
        code,
        bullet,
        numbered,
        quote,
        rule,
    };
    Kind kind = Kind::paragraph;
    QString text;      // paragraph, heading, quote; the body of code
    int level = 0;     // heading
    QString language;  // code
    QStringList items; // bullet, numbered

    /// Stable within one run for equal content; a rule gets a new identity every time.
    [[nodiscard]] QString id() const;

    bool operator==(const MarkdownBlock&) const = default;
};

/// The blocks of a text, in order.
QList<MarkdownBlock> parseMarkdown(const QString& text);

/// The styled text of one block's text: emphasis, strong, code spans, links and
/// strikethrough; block markers and raw HTML stay as typed, and white space is kept.
StyledText inlineAttributed(const QString& text);
