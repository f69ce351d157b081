#include "selftest/LiveProject.h"

#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString liveProjectName = QStringLiteral("__autotest_live__");

} // namespace

Project SelfTest::makeLiveProject(ProjectManager& pm, const QString& model) {
    if (const std::optional<Project> leftover = pm.project(liveProjectName)) {
        pm.stopBackground(leftover->id);
        pm.deleteProject(*leftover);
    }
    if (QFileInfo::exists(QDir(ProjectManager::rootDir()).filePath(liveProjectName))) {
        Project folderOnly;
        folderOnly.id = liveProjectName;
        pm.deleteProject(folderOnly);
    }
    return pm.createProject(liveProjectName, QString(), model, std::nullopt, std::nullopt);
}
