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
        // What stays is taken for the project below; its checks then say what is wrong.
        std::ignore = pm.deleteProject(*leftover);
    }
    if (QFileInfo::exists(QDir(ProjectManager::rootDir()).filePath(liveProjectName))) {
        Project folderOnly;
        folderOnly.id = liveProjectName;
        std::ignore = pm.deleteProject(folderOnly);
    }
    const StoreResult<Project> made =
        pm.createProject(liveProjectName, QString(), model, std::nullopt, std::nullopt);
    if (made) return *made;
    // The checks run on the folder's name and fail there, each saying what it missed.
    Project named;
    named.id = liveProjectName;
    named.name = liveProjectName;
    named.model = model;
    return named;
}
