// The group "Workspace et outils": the agent's tools run for real on one temporary project.
#include "backends/web/WebEngineTools.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

QCoro::Task<> SelfTest::testWorkspace() {
    printLine(QStringLiteral("\nWorkspace et outils"));
    // Said once, here: the checks that need pages then fail each with the engine's answer.
    QString engineError;
    if (!WebEngineTools::shared(&engineError))
        expect(false, QStringLiteral("le moteur web demarre"), engineError);
    WorkspaceFixture fx(ProjectManager::shared());
    co_await WorkspaceChecks::fileTools(fx);
    co_await WorkspaceChecks::guardsPlanMemory(fx);
    co_await WorkspaceChecks::pageAndMedia(fx);
    co_await WorkspaceChecks::linkedFolderAndTitles(fx);
    co_await WorkspaceChecks::missionsOpenImages(fx);
    co_await WorkspaceChecks::recurrencesReportEscalation(fx);
    co_await WorkspaceChecks::remoteToolsAndProcesses(fx);
    co_await WorkspaceChecks::restorePointsAndHistory(fx);
    co_await WorkspaceChecks::packagesWriteBlocksSkills(fx);
    co_await WorkspaceChecks::escalationClaimsDateMemory(fx);
    if (co_await WorkspaceChecks::mailPurifierJson(fx)) {
        co_await WorkspaceChecks::nativeCallsSandboxCodeMap(fx);
        co_await WorkspaceChecks::agentProjectsDocuments(fx);
        co_await WorkspaceChecks::colouringCardsScreening(fx);
        co_await WorkspaceChecks::blenderCompactionPaste(fx);
        co_await WorkspaceChecks::pagePilotAudit(fx);
        co_await WorkspaceChecks::importMapsAndEnd(fx);
    }
    fx.cleanUp();
}
