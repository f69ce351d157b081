#pragma once

#include "store/Checkpoint.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Small rules the tools apply: time limits of shell commands, plan steps, page error excerpts,
// restore point lines, shell quoting and the filters of Blender's output.
namespace ToolRules {

// Commands that usually run long (source separation, transcription, builds, video encoding).
bool isHeavyCommand(const QString& command);

// The time limit of "execute" in minutes: the call's own, else 10 for a heavy command and 2
// otherwise, kept between 1 and 15.
int executeMinutes(const std::optional<qint64>& minutes, const QString& command);

// The plan steps that are not blank once spaces and tabs are trimmed, kept as written.
QStringList planSteps(const std::optional<QStringList>& steps);

// Reads a workspace file without marking it read; nothing when it cannot be read.
using FilePeek = std::function<std::optional<QString>(const QString& path)>;
// A hint for an error about an unknown identifier, from the source text; nothing otherwise.
using TypoHint = std::function<std::optional<QString>(const QString& error, const QString& source)>;

// A JavaScript error line of a checked page, followed by the source line it points at (and the
// typo hint when there is one); the line unchanged when its location cannot be read.
QString pageErrorExcerpt(const QString& error, const QString& pagePath, const FilePeek& peek,
                         const TypoHint& typoHint = {});

// "<first 7 characters of the id>  <dd/MM HH:mm>  <label>".
QString restorePointLine(const Checkpoint& checkpoint, const QLocale& locale = QLocale());

// The text made safe inside a single-quoted shell word: each ' becomes '\''.
QString shellSingleQuoteEscape(const QString& text);

// The produced files that are rendered images (".png" or ".jpg" in the name, exact case).
QStringList renderedImages(const QStringList& fileNames);

// Blender's log without its per-frame progress lines and "| INFO:" lines.
QStringList blenderLogFilter(const QStringList& lines);

} // namespace ToolRules
