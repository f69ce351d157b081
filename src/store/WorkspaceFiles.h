#pragma once

#include "platform/HeldDirectory.h"
#include "store/FileNode.h"
#include "store/WorkspaceResult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class DeferredSyncs;
class ProjectStore;

/// The file operations of a project's workspace: every path from outside is resolved inside
/// the workspace (links followed while they stay inside) or refused, and each operation acts on
/// the folders it resolved, held open, never on a name looked up again (see HeldDirectory). The
/// read-before-edit set is kept here. The workspace folder comes from the project store; owned
/// by ProjectManager.
class WorkspaceFiles {
public:
    explicit WorkspaceFiles(const ProjectStore& store);

    // Folder names that listings, searches and restore points skip.
    static const QSet<QString>& ignoredDirs();

    // The project's working folder: its custom workspace, else its own "workspace" folder.
    [[nodiscard]] QString workspaceURL(const QString& projectId) const;
    // Makes the working folder unless the project is gone (ProjectStore::makeProjectFolder).
    bool makeWorkspace(const QString& projectId) const;

    // Whether the last component of a path is followed when it is a symbolic link.
    enum class LastLink {
        follow,
        keep
    };
    // Where a workspace path really leads; refused when it holds a control character or
    // leads, links followed, outside the workspace.
    [[nodiscard]] WorkspaceResult<QString> resolve(const QString& projectId, const QString& path,
                                                   LastLink lastLink) const;
    // A workspace path as a location under workspaceURL(); refused as resolve() refuses.
    [[nodiscard]] WorkspaceResult<QString> workspaceFileURL(const QString& projectId,
                                                            const QString& path) const;
    // The bytes of a workspace file (at most `limit` of them), read through the held workspace.
    [[nodiscard]] WorkspaceResult<QByteArray>
    readBytes(const QString& projectId, const QString& path, qint64 limit = -1) const;
    // The same in the workspace folder given: touches no shared state, it may run on any thread.
    [[nodiscard]] static WorkspaceResult<QByteArray>
    readBytesIn(const QString& workspace, const QString& path, qint64 limit = -1);
    // Reads a text file without counting it as read by the agent.
    [[nodiscard]] WorkspaceResult<QString> peekFile(const QString& projectId,
                                                    const QString& path) const;
    WorkspaceResult<QString> readFile(const QString& projectId, const QString& path);
    // Replaces the file whole (readers see the old or the new one, never a part). It is on the
    // disk when this returns, unless `deferred` is given: then it is left in the system's cache
    // and added to `deferred`, whose syncAll() makes it durable.
    WorkspaceResult<> writeFile(const QString& projectId, const QString& path,
                                const QString& content, DeferredSyncs* deferred = nullptr);
    // Writes bytes exactly as given (a binary file restored from a restore point).
    WorkspaceResult<> writeFileBytes(const QString& projectId, const QString& path,
                                     const QByteArray& bytes, DeferredSyncs* deferred = nullptr);
    // What an entry put back from a restore point is.
    enum class EntryKind {
        file,
        executable,
        link
    };
    // Puts an entry back as a restore point holds it (a link's bytes are its target), in place
    // of whatever entry stands at the path: a link there is replaced, never written through.
    WorkspaceResult<> putBackEntry(const QString& projectId, const QString& path,
                                   const QByteArray& bytes, EntryKind kind);
    // Replaces the single occurrence of `oldText`; only for a file read or written before.
    WorkspaceResult<int> editFile(const QString& projectId, const QString& path,
                                  const QString& oldText, const QString& newText,
                                  DeferredSyncs* deferred = nullptr);
    WorkspaceResult<> createDirectory(const QString& projectId, const QString& path);
    // Where a path comes from: written by the agent or typed, its control characters refused;
    // or listed from the disk and picked by the user, who may delete the entry whatever its
    // name (a NUL, which no name holds, is still refused).
    enum class PathFrom {
        outside,
        listing
    };
    WorkspaceResult<> deleteEntry(const QString& projectId, const QString& path,
                                  PathFrom from = PathFrom::outside);
    // What a move does with an entry already at its destination.
    enum class Existing {
        replace,
        // The move is refused (EEXIST) and both entries stay.
        keep
    };
    WorkspaceResult<> moveEntry(const QString& projectId, const QString& from, const QString& to,
                                Existing existing = Existing::replace);
    [[nodiscard]] WorkspaceResult<QList<FileNode>> listDirectory(const QString& projectId,
                                                                 const QString& path) const;

    void noteFileSeen(const QString& projectId, const QString& path);
    [[nodiscard]] bool hasSeenFile(const QString& projectId, const QString& path) const;
    void forgetSeenFiles(const QString& projectId);

    // The first line of `text` by which a model elides part of a file, if any.
    static std::optional<QString> truncationPlaceholder(const QString& text);
    // The page's address on the project's local preview server (started when needed).
    QCoro::Task<std::optional<QUrl>> previewURL(QString projectId, QString path);
    // Whether a page loads modules, an import map or fetches, and so must be served.
    [[nodiscard]] bool pageNeedsServer(const QString& projectId, const QString& path) const;
    void openInDefaultApp(const QString& projectId, const QString& path) const;

    // The listing walker: `folder`'s entries sorted folders first, then by name, down to
    // twelve levels from depth 0; hidden entries and the ignored folders left out.
    static QList<FileNode> walk(const QString& folder, const QString& relative, int depth);
    // The same walk on the folder held open, each level opened from the one above it: names are
    // kept byte for byte (see PathText::decodeName). Touches no shared state: it may run on any
    // thread.
    static QList<FileNode> walkTree(const QString& workspace);
    // One level of the walker, sorted; a folder's node has empty children here.
    struct Entry {
        FileNode node;
        QString location;
        bool isLink = false;
    };
    static QList<Entry> level(const QString& folder, const QString& relative);

private:
    // The workspace held open and the place a path leads to beneath it.
    struct Held {
        std::shared_ptr<HeldDirectory> root;
        std::shared_ptr<HeldDirectory::Place> place;
    };
    // Refused as resolve() refuses; `makeFolders` makes the missing folders on the way.
    [[nodiscard]] WorkspaceResult<Held> hold(const QString& projectId, const QString& path,
                                             LastLink lastLink, bool makeFolders,
                                             PathFrom from = PathFrom::outside) const;
    // The same in the workspace folder given.
    [[nodiscard]] static WorkspaceResult<Held> holdIn(const QString& workspaceFolder,
                                                      const QString& path, LastLink lastLink,
                                                      bool makeFolders, PathFrom from);
    // The place a file or folder is made at, its missing folders made: judged before any is
    // made, then reached again making them; never inside the workspace's repository.
    [[nodiscard]] WorkspaceResult<Held> holdToMake(const QString& projectId, const QString& path,
                                                   LastLink lastLink = LastLink::follow) const;

    const ProjectStore& m_store;
    QMap<QString, QSet<QString>> m_seenFiles;
};
