#pragma once

#include <QCoroTask>
#include <QString>

class WorkspaceFixture;

// The checks of the group "Workspace et outils", in the order they run, each stretch in a file
// of its own. They share one temporary project, so each stretch relies on what the earlier ones
// left behind.
namespace WorkspaceChecks {

QCoro::Task<> fileTools(WorkspaceFixture& fx);
QCoro::Task<> guardsPlanMemory(WorkspaceFixture& fx);
QCoro::Task<> pageAndMedia(WorkspaceFixture& fx);
QCoro::Task<> linkedFolderAndTitles(WorkspaceFixture& fx);
QCoro::Task<> missionsOpenImages(WorkspaceFixture& fx);
QCoro::Task<> recurrencesReportEscalation(WorkspaceFixture& fx);
QCoro::Task<> remoteToolsAndProcesses(WorkspaceFixture& fx);
QCoro::Task<> restorePointsAndHistory(WorkspaceFixture& fx);
QCoro::Task<> packagesWriteBlocksSkills(WorkspaceFixture& fx);
QCoro::Task<> escalationClaimsDateMemory(WorkspaceFixture& fx);
/// False when the raw e-mail fixture does not parse: the group stops there.
QCoro::Task<bool> mailPurifierJson(WorkspaceFixture& fx);
QCoro::Task<> nativeCallsSandboxCodeMap(WorkspaceFixture& fx);
QCoro::Task<> agentProjectsDocuments(WorkspaceFixture& fx);
QCoro::Task<> colouringCardsScreening(WorkspaceFixture& fx);
QCoro::Task<> blenderCompactionPaste(WorkspaceFixture& fx);
QCoro::Task<> pagePilotAudit(WorkspaceFixture& fx);
QCoro::Task<> importMapsAndEnd(WorkspaceFixture& fx);

/// Whether a page audit's output holds its finding on too small text (the check "le texte
/// trop petit est signale"), not only another finding that says "illisible".
bool smallTextFlagged(const QString& auditOutput);

} // namespace WorkspaceChecks
