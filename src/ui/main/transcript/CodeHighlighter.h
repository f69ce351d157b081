#pragma once

#include "ui/main/transcript/StyledText.h"

#include <QColor>
#include <QString>

/// Colours source code for the transcript's code blocks and code windows: comments, strings,
/// numbers and keywords, with one keyword list for every language; the language only decides
/// which extra comment forms count. Only sets colours, never changes the text.
namespace CodeHighlighter {

QColor keywordColor();
QColor stringColor();
QColor numberColor();
QColor commentColor();

/// The coloured code; a code of more than 19,999 characters comes back without colour.
/// `settled`, when given, receives where colouring may start again once the code has grown at
/// its end (0: from the start).
StyledText attributed(const QString& code, const QString& language, qsizetype* settled = nullptr);

/// Colours `code` again in `styled`, which holds it coloured before it grew at its end, with
/// the same language, and `settled` as `attributed` gave it: only the lines from `settled` on
/// are coloured again, as a streamed code block grows. Colours exactly as `attributed` does.
void grow(StyledText& styled, qsizetype& settled, const QString& code, const QString& language);

} // namespace CodeHighlighter
