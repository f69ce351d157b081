#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolContext.h"
#include "agent/ToolResult.h"
#include "store/FileNode.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ProjectManager;

// The frame around every tool: the two result constructors bound to the call, the diff
// attached to a changed file, the hint for a path that names no file, and the answers to a name
// that is no tool and to a call the user stopped.
namespace ToolFrame {

// A successful result of the call, with an optional encoded diff.
ToolResult ok(const ToolCall& call, const QString& output,
              const std::optional<QString>& diff = std::nullopt);

// A failed result of the call; the message tells the model what to do next.
ToolResult fail(const ToolCall& call, const QString& message);

// The encoded line diff of a file's change (2 lines of context, first 400 lines), or nothing
// when the texts are equal or too long to compare.
std::optional<QString> diffText(const QString& before, const QString& after);

// The failure text for a workspace path that names no file, proposing the files really present
// in its folder, closest names first.
QString missingFileHint(ProjectManager* pm, const QString& projectId, const QString& path);

// The same text from the listing of the path's folder
// (nothing when it could not be listed): the files really present there, closest names first.
QString missingFileHintText(const QString& path, const std::optional<QList<FileNode>>& listing);

// The first five of the sorted file names, prefixed with the folder unless it is the root.
QStringList hintPaths(const QString& folder, const QStringList& sortedNames);

// The answer to a name that is no executable tool: the sheet of the skill of that name, else a
// failure listing the tools and the skills.
ToolResult unknownToolAnswer(const ToolCall& call);

// The answer to a call whose turn was stopped before it ended. The engine drops it; it is
// there so that no caller waits on a stopped call.
ToolResult interruptedAnswer(const ToolCall& call);

} // namespace ToolFrame

/// Runs one tool call of the agent with the handler registered for its name, against the
/// context's project, and words its result for the model; never fails by error. A name without
/// a handler is answered with the skill of that name or the list of tools; "question" is
/// answered by the conversation engine, never here. When the context's token fires before the
/// call or while it runs, the call is answered as interrupted at once.
QCoro::Task<ToolResult> executeTool(ToolCall call, ToolContext context);
