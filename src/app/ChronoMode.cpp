#include "app/HeadlessModes.h"

// "--chrono": the timed outline of one video or audio file of the workspace.

QCoro::Task<int> HeadlessModes::chrono(QString projectId, QString path, Print print) {
    const auto project = ModeSupport::findProject(projectId);
    if (!project) {
        print(QStringLiteral("Projet inconnu."));
        co_return 1;
    }

    ToolCall call;
    call.tool = QStringLiteral("chronologie");
    call.path = path;
    const ToolResult result = co_await ModeSupport::runTool(call, project->id);
    print(result.output);
    co_return result.isError ? 1 : 0;
}
