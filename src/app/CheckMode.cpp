#include "app/HeadlessModes.h"
#include "platform/PreviewServer.h"

#include <QDir>

// "--check": the page check of one workspace page, its capture kept in this run's own folder.

QCoro::Task<int> HeadlessModes::check(QString projectId, QString page, Print print) {
    const auto project = ModeSupport::findProject(projectId);
    if (!project) {
        print(ModeSupport::unknownProjectText());
        co_return 1;
    }

    ToolCall call;
    call.tool = QStringLiteral("check");
    call.path = page;
    const ToolResult result = co_await ModeSupport::runTool(call, project->id);
    print(result.output);
    if (result.screenshot) {
        // Kept only when the capture is there to be opened; else it goes with the run.
        if (const auto folder = ModeSupport::privateRunFolder()) {
            const QString capture = folder->filePath(QStringLiteral("lomik_check.png"));
            if (ModeSupport::writeBase64File(*result.screenshot, capture)) {
                folder->setAutoRemove(false);
                print(QStringLiteral("Capture : ") + capture);
                print(ModeSupport::keptText(folder->path()));
            }
        }
    }
    PreviewServer::shared().stopAll();
    co_return result.isError ? 1 : 0;
}
