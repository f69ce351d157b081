#include "backends/mcp/MCPRegistry.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"
#include "platform/PreviewServer.h"
#include "selftest/LiveGroup.h"
#include "selftest/LiveModels.h"
#include "selftest/LiveProject.h"
#include "selftest/SelfTestGroups.h"
#include "store/ProjectManager.h"

QCoro::Task<> SelfTest::testLiveAgent() {
    printLine(QStringLiteral("\nBoucle agent reelle (Ollama)"));
    OllamaClient& client = OllamaClient::shared();
    if (!co_await client.checkStatus()) {
        skip(QStringLiteral("Ollama hors ligne"));
        co_return;
    }
    LiveGroup group;
    group.installedModels = client.models();
    const std::optional<QString> model = LiveModels::testModel(group.installedModels);
    if (!model) {
        skip(QStringLiteral("aucun modele installe"));
        co_return;
    }
    group.testModel = *model;
    printLine(QStringLiteral("  (modele: ") + oneLine(group.testModel) + QStringLiteral(")"));

    ProjectManager& pm = ProjectManager::shared();
    group.projectId = makeLiveProject(pm, group.testModel).id;

    co_await liveStreamingAndSite(group);
    co_await liveMedia(group);
    co_await liveEscalationAndMissions(group);

    // Every turn of the group has been awaited to its end; what the agent started in the
    // project (previews, background commands, MCP servers) ends with it.
    group.siteEngine.reset();
    PreviewServer::shared().stop(group.projectId);
    pm.stopBackground(group.projectId);
    MCPRegistry::shared().stopAllAndWait();
    // The next run removes what stays, before it starts.
    if (const std::optional<Project> created = pm.project(group.projectId))
        std::ignore = pm.deleteProject(*created);
}
