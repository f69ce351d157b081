#pragma once

#include "store/FileNode.h"
#include "store/ProjectFile.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class ProjectStore;
class RuntimeProbeCache;
class WorkspaceFiles;

/// The read-side views of a project for the user and the model: the workspace tree and
/// outline, the environment summary, the project memory, the reference files and what the run
/// action opens. Reads the workspace through WorkspaceFiles; owned by ProjectManager.
class WorkspaceContext {
public:
    WorkspaceContext(ProjectStore& store, WorkspaceFiles& files);
    ~WorkspaceContext();

    // What the run action opens: an application bundle, a start script or the site.
    struct LaunchTarget {
        enum class Kind {
            app,
            script,
            site
        };
        Kind kind;
        QString path;
        bool operator==(const LaunchTarget&) const = default;
    };
    // The reference files for the model: their texts, and their images in base64.
    struct ReferenceContext {
        QString text;
        QStringList images;
    };

    // Creates the workspace folder when missing, then its whole tree (twelve levels).
    QList<FileNode> workspaceTree(const QString& projectId);
    // The tree as indented lines, at most `limit` of them; the walk stops once it has them.
    QString workspaceOutline(const QString& projectId, int limit = 120);
    // Machine, working folder and available runtimes (probed once, the answer kept between
    // runs while the programs stay the same).
    QCoro::Task<QString> environmentSummary(QString projectId);
    // KORVU.md at the workspace root, trimmed, at most 4000 characters.
    std::optional<QString> projectMemory(const QString& projectId);
    // Whether a file of this name can be the memory (its own name or an older one, any case).
    static bool isMemoryFileName(const QString& name);
    ReferenceContext referenceContext(const QString& projectId);
    int importReferenceFiles(const QString& projectId, const QList<QUrl>& urls);
    void deleteReferenceFile(const QString& projectId, const QString& name);
    // Copies one file into the workspace root; the name it got there.
    std::optional<QString> importIntoWorkspace(const QString& projectId, const QUrl& from);
    std::optional<LaunchTarget> launchTarget(const QString& projectId);
    // The same from a tree of the workspace just read, which a caller also shows: a large
    // workspace is walked once instead of again for each answer.
    std::optional<LaunchTarget> launchTarget(const QString& projectId, const QList<FileNode>& tree);
    // The workspace path of the site's entry page: the shallowest index.html, else a page.
    std::optional<QString> entryPage(const QString& projectId);
    static std::optional<QString> entryPage(const QList<FileNode>& tree);

private:
    ProjectStore& m_store;
    WorkspaceFiles& m_files;
    std::unique_ptr<RuntimeProbeCache> m_runtimes;
};
