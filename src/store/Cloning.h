#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class ProjectStore;

/// Clones a git repository into the workspace of a new project; a failed clone removes the
/// project again. Creates projects through the project store; owned by ProjectManager.
class Cloning {
public:
    explicit Cloning(ProjectStore& store);

    // A clonable address from what the user typed (https, ssh, git@host:path, owner/repo).
    static std::optional<QString> normalizedGitURL(const QString& text);
    struct CloneResult {
        bool ok = false;
        QString message;
        std::optional<QString> projectId;
    };
    QCoro::Task<CloneResult> cloneRepository(QString address);

private:
    ProjectStore& m_store;
};
