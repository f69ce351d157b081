#pragma once

#include "core/FileLock.h"
#include "store/Conversation.h"
#include "store/Project.h"
#include "store/ProjectFile.h"
#include "store/StoreResult.h"

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class ConversationWriter;

/// The user's projects and their conversations, in memory and in the projects root on disk
/// (main thread only). Knows where each project keeps its folder and its working folder; the
/// workspace services read those places from here. Owned by ProjectManager.
class ProjectStore : public QObject {
    Q_OBJECT

public:
    explicit ProjectStore(QObject* parent = nullptr);
    ~ProjectStore() override;

    // The app data folder: "Korvu" in the user's Documents folder.
    static QString appDataDir();
    // Its "projects" subfolder, which holds one folder per project.
    static QString rootDir();
    // The "defaultModel" setting, else "gemma4:12b".
    static QString defaultModel();
    // The project's own folder under the projects root.
    static QString projectFolder(const QString& projectId);
    // Why a write into a project deleted from the disk meanwhile was refused.
    static QString projectGoneText();

    [[nodiscard]] const QList<Project>& projects() const { return m_projects; }
    // Every project's conversations: the headers not listed yet are listed first, here.
    [[nodiscard]] const QMap<QString, QList<Conversation>>& conversations() const;
    // The conversations listed so far, without listing more: until the background reading
    // ends, a project the window has not shown yet may be missing.
    [[nodiscard]] const QMap<QString, QList<Conversation>>& listedConversations() const {
        return m_conversations;
    }
    // The project's conversations, its headers listed first when they are not yet.
    [[nodiscard]] QList<Conversation> conversationsOf(const QString& projectId) const;
    // Project id -> absolute path of its custom workspace folder.
    [[nodiscard]] const QMap<QString, QString>& customWorkspaces() const {
        return m_customWorkspaces;
    }
    // The project's working folder: its custom workspace, else its own "workspace" folder.
    [[nodiscard]] QString workspaceURL(const QString& projectId) const;

    // Lists the projects, and the conversations' headers (id, title, date) of those the window
    // shows first: the discussions and the projects of pinned conversations. The other
    // projects' headers are listed when first asked for, or by the background reading; the
    // files are read later, all at once or in the background, and a conversation asked for by
    // id first.
    void loadProjects();
    // Reads here and now the headers not listed yet and the file of every conversation that
    // holds only its header: what the lists and the search need of its messages stays in
    // memory as its digest, the messages themselves are read again when it is asked for by id.
    void loadMessages();
    // Reads them on a worker thread; what arrives together is taken in as one change, then
    // messagesLoaded.
    void loadMessagesInBackground();
    // Whether every listed conversation holds its messages or their digest: a search over them
    // is complete.
    [[nodiscard]] bool allMessagesLoaded() const;
    // The "Discussions" project; when the disk refuses it, one held in memory only, so that
    // plain chats still open (their saves then say why they fail).
    Project ensureDefaultProject();
    // Makes the project's folder, subfolders and record; on any failure nothing of it is left,
    // on disk or in memory, and the cause is given.
    StoreResult<Project>
    createProject(const QString& name, const QString& description,
                  const QString& model = defaultModel(),
                  const std::optional<QString>& couleur = std::nullopt,
                  const std::optional<QString>& workspaceFolder = std::nullopt);
    // Applies `edit` to the project as its record now stands on disk and writes it back; the
    // listed project changes only once the record is written. Nothing when written; otherwise
    // the cause, the previous record kept on disk and in memory.
    [[nodiscard]] std::optional<QString> updateProject(const QString& id,
                                                       const std::function<void(Project&)>& edit);
    // Moves the project's folder aside in one step, removes it, then forgets the project.
    // Nothing when gone; otherwise why the folder stays whole, the project still listed.
    [[nodiscard]] std::optional<QString> deleteProject(const Project& project);
    // Whether the project is gone: deleted in this run, or listed but its folder no longer on
    // disk (another instance, or the user, removed it). A project found gone so is dropped from
    // memory on the next turn of the event loop, then projectDeletedElsewhere.
    [[nodiscard]] bool isGone(const QString& projectId) const;
    // Makes the folder, one of the project's places (its folder's parts, its working folder),
    // unless the project is gone: nothing of a deleted project is made again. Whether the
    // folder is there.
    bool makeProjectFolder(const QString& projectId, const QString& folder) const;
    [[nodiscard]] std::optional<Project> project(const QString& id) const;
    [[nodiscard]] bool hasCustomWorkspace(const QString& id) const;
    void ensureProjectFolders(const QString& projectId);

    // The reference files of the project's "files" folder, sorted by name.
    static QList<ProjectFile> listReferenceFiles(const QString& projectId);
    // Reloads the project's reference files in the published list.
    void refreshReferenceFiles(const QString& projectId);

    // A new conversation of the project, or the first one that has no messages yet.
    Conversation createConversation(const QString& projectId);
    // A new conversation of the project, never one that is already listed (it may be open).
    Conversation createNewConversation(const QString& projectId);
    // Stores the conversation whole, with `modified` set to now, and writes its file on the
    // writer's thread. A conversation deleted in this run, or one of a project deleted in this
    // run, is not saved: a turn that ends after the deletion never brings it back. A `deferred`
    // save replaces the file whole but leaves it to the system to reach the disk: it survives
    // the program's end, killed or not, and costs no wait for the disk; a later `synced` save
    // makes it durable.
    enum class Durability {
        synced,
        deferred
    };
    // Waits for the write. Nothing when the file holds it (or needs not); otherwise why it
    // could not be written, the previous file kept and the stored conversation as it was.
    [[nodiscard]] std::optional<QString>
    saveConversation(const Conversation& conversation, Durability durability = Durability::synced);
    // Stores it at once and returns without waiting for the write: saves of one conversation
    // that follow each other coalesce, the latest written once the one in flight is done.
    // Nothing when it is on its way (or needs not); otherwise why it was refused. How the write
    // went, `conversationWritten` tells.
    [[nodiscard]] std::optional<QString>
    saveConversationInBackground(const Conversation& conversation,
                                 Durability durability = Durability::synced);
    // Ready once no write of the conversation waits or runs: nothing when its file holds the
    // latest save, otherwise why it could not be written.
    [[nodiscard]] QFuture<std::optional<QString>>
    conversationWritten(const QString& projectId, const QString& conversationId);
    // Blocks until every conversation's write is done (at quit).
    void waitForWrites();
    // The bytes of conversations written so far (for measures).
    [[nodiscard]] qint64 conversationBytesWritten() const;
    // The conversation files read and decoded for the history so far, by every store of the
    // process (for measures): those the history's index gave are not read.
    [[nodiscard]] static qint64 historyFilesRead();
    // Sets (first 60 characters, trimmed) or clears the title; blank clears it. Nothing when
    // the titles file was written; otherwise the cause, the previous titles kept on disk.
    [[nodiscard]] std::optional<QString> renommerConversation(const Conversation& conversation,
                                                              const QString& titre);
    // The same, awaited: a titles file that another process keeps is waited for up to the
    // lock's bound with the thread's event loop free. For the window's renames.
    [[nodiscard]] QCoro::Task<std::optional<QString>>
    renommerConversationAttendu(Conversation conversation, QString titre);
    // Removes the conversation's file, then forgets it. Nothing when gone; otherwise why the
    // file stays, the conversation still listed.
    [[nodiscard]] std::optional<QString> deleteConversation(const Conversation& conversation);
    // Where titles of the project that could not be read are: its titles file while it cannot
    // be read, else the newest copy kept aside before it was written again; nothing otherwise.
    [[nodiscard]] static std::optional<QString> titresIllisibles(const QString& projectId);
    // The project's conversations as stored in its chat folder, messages read, newest first.
    QList<Conversation> loadConversations(const QString& projectId);
    // The conversation with its messages, read from its file first when they are not in yet
    // (a header alone, or a digest); kept whole from then on.
    [[nodiscard]] std::optional<Conversation> conversation(const QString& projectId,
                                                           const QString& conversationId) const;
    // The same, its file read and decoded on a worker thread: the calling thread goes on
    // meanwhile. Nothing when it is not listed, or no longer once read.
    QCoro::Task<std::optional<Conversation>> conversationOffThread(QString projectId,
                                                                   QString conversationId);
    // The conversation as listed, its file not read: its messages may be out (a header alone, or
    // a digest). Enough to know it is there, its title or its damage.
    [[nodiscard]] std::optional<Conversation>
    listedConversation(const QString& projectId, const QString& conversationId) const;
    static QString exportMarkdown(const Conversation& conversation, const QString& projectName);
    // The workspace path of a conversation's Markdown export.
    static QString exportPath(const Conversation& conversation);

signals:
    // Coarse: the lists as a whole may have changed.
    void projectsChanged();
    void conversationsChanged();
    // Per item, after the coarse signal: one project created, edited or deleted; one
    // conversation created, saved, retitled or deleted. A list model updates that row alone.
    void projectChanged(const QString& projectId);
    void conversationChanged(const QString& projectId, const QString& conversationId);
    // Every listed conversation holds its messages or their digest.
    void messagesLoaded();
    // A listed project's folder was found gone from the disk; the project has been dropped.
    void projectDeletedElsewhere(const QString& projectId, const QString& name);

private:
    // One project's conversations as read on the worker thread; `listed` when the worker
    // listed its headers too.
    struct ProjectMessages {
        QString projectId;
        QList<Conversation> conversations;
        bool listed = false;
    };

    static QList<Conversation> conversationHeaders(const QString& projectId);
    // The project folder's reference files, and its subfolders made where missing.
    static QList<ProjectFile> referenceFilesIn(const QString& folder);
    // Nothing when they are all there; otherwise why one could not be made.
    static std::optional<QString> ensureSubfolders(const QString& folder);
    // Lists the project's headers when they are not yet.
    void listHeaders(const QString& projectId) const;
    void stopLoadingMessages();
    // Whether anything changed.
    bool applyMessages(const ProjectMessages& read);
    // Takes in what the worker has read so far, as one change.
    void takeArrived();
    [[nodiscard]] std::optional<QString> writeProjectJson(const Project& project);
    // The rename once the titles lock is settled: `held` held, or the cause when it is not.
    [[nodiscard]] std::optional<QString> retitle(const Conversation& conversation,
                                                 const QString& titre, const FileLock& held);
    // Removes a file; nothing when it is gone (or never was), otherwise why it stays.
    static std::optional<QString> removeFile(const QString& path);
    // The name with every character but ASCII letters, digits, "_" and "-" made "_".
    static QString safeName(const QString& name);
    // Makes the folder of a new project under the first free id the name gives.
    static StoreResult<QString> claimProjectFolder(const QString& name);
    [[nodiscard]] std::optional<QString> ecrireTitres(const QString& projectId,
                                                      const QMap<QString, QString>& titres);
    QString newConversationId(const QString& projectId);
    // A claimed number's file goes back when the first write fails.
    void conversationFileWritten(const QString& file, const std::optional<QString>& failure);

    QList<Project> m_projects;
    // Mutable: asking for a conversation reads its messages in when they are not in yet.
    mutable QMap<QString, QList<Conversation>> m_conversations;
    // The projects whose headers are not listed yet.
    mutable QSet<QString> m_unlisted;
    QMap<QString, QString> m_customWorkspaces;
    QFutureWatcher<ProjectMessages>* m_loading = nullptr;
    QList<ProjectMessages> m_arrived;
    ConversationWriter* m_writer = nullptr;
    qint64 m_lastConversationMs = 0;
    // The conversations ("project/conversation") whose number this run claimed with an empty
    // file and has not saved yet.
    QSet<QString> m_claimed;
    // What was deleted in this run (project ids; "project/conversation" keys), until a project
    // of that id is made again.
    QSet<QString> m_deletedProjects;
    QSet<QString> m_deletedConversations;
    // The listed projects found gone from the disk, until they are dropped.
    mutable QSet<QString> m_goneElsewhere;
};
