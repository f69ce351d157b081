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
StyledText attributed(const QString& code, const QString& language);

} // namespace CodeHighlighter
