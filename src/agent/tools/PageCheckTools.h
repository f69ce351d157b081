#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolContext.h"
#include "agent/ToolResult.h"
#include "backends/web/WebCheck.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

// The tools on the pages the agent writes and on what the user sees of them: "check" (a page
// loaded headlessly and judged), "document" (a page converted beside itself), "base" (the base
// style sheet) and "open" (something shown on the user's screen). Registered together by
// registerPageCheckTools().
namespace PageCheckTools {

QCoro::Task<ToolResult> check(ToolCall call, ToolContext context);
QCoro::Task<ToolResult> document(ToolCall call, ToolContext context);
QCoro::Task<ToolResult> base(ToolCall call, ToolContext context);
QCoro::Task<ToolResult> open(ToolCall call, ToolContext context);

// Whether "open" on this call hands the desktop a workspace file it may run whatever its name
// says: one with an execute bit, or a script (its first line starts with "#!"). The engine asks
// the user first, as for a name that is not a document's.
bool opensRunnableContent(const ToolCall& call, ProjectManager* pm, const QString& projectId);

// The lines of the check's answer from a report. `pagePath` is the workspace path of a
// workspace page, empty for a remote address; `importProblems` are the import-map check's.
struct CheckAnswer {
    QString output;
    bool isError = false;
};
CheckAnswer checkAnswer(const WebCheck::Report& report, const QString& testedAddress,
                        const QString& pagePath, const QStringList& importProblems,
                        const std::function<QString(const QString&)>& enrichIssue);

// The 105-line base style sheet.
const QString& baseStyleSheet();

} // namespace PageCheckTools
