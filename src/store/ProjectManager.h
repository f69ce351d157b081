#pragma once

#include "Conversation.h"
#include "Project.h"
#include "ProjectFile.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

/// The single, process-wide store of the user's projects (main thread only). It owns the
/// projects root on disk, loads every project and its conversations on first use, and
/// publishes them to the views; the other sections carry the conversation, workspace,
/// command, background-process and restore-point operations of the same store.
class ProjectManager : public QObject {
    Q_OBJECT

public:
    static ProjectManager& shared();

    // Projects

    // The app data folder: "ChatGPT/model/Korvu" in the user's Documents folder.
    static QString appDataDir();
    // Its "projects" subfolder, which holds one folder per project.
    static QString rootDir();
    // The "defaultModel" setting, else "gemma4:12b".
    static QString defaultModel();

    [[nodiscard]] const QList<Project>& projects() const { return m_projects; }
    [[nodiscard]] const QMap<QString, QList<Conversation>>& conversations() const {
        return m_conversations;
    }
    // Project id -> absolute path of its custom workspace folder.
    [[nodiscard]] const QMap<QString, QString>& customWorkspaces() const {
        return m_customWorkspaces;
    }

    void loadProjects();
    Project ensureDefaultProject();
    Project createProject(const QString& name, const QString& description,
                          const QString& model = defaultModel(),
                          const std::optional<QString>& couleur = std::nullopt,
                          const std::optional<QString>& workspaceFolder = std::nullopt);
    void updateProject(const QString& id, const std::function<void(Project&)>& edit);
    void deleteProject(const Project& project);
    [[nodiscard]] std::optional<Project> project(const QString& id) const;
    [[nodiscard]] bool hasCustomWorkspace(const QString& id) const;

    // Conversations

    QList<Conversation> loadConversations(const QString& projectId);

    // Workspace files

    // Workspace tree and context

    QList<ProjectFile> listReferenceFiles(const QString& projectId);
    void ensureProjectFolders(const QString& projectId);

    // Commands

    // Background processes

    // Restore points and clones

signals:
    void projectsChanged();
    void conversationsChanged();

private:
    ProjectManager();

    // Projects

    void writeProjectJson(const Project& project);

    QList<Project> m_projects;
    QMap<QString, QList<Conversation>> m_conversations;
    QMap<QString, QString> m_customWorkspaces;

    // Conversations

    // Workspace files

    // Workspace tree and context

    static QString uniqueSafeName(const QString& name);

    // Commands

    // Background processes

    // Restore points and clones
};
