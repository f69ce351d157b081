/*
 * Puts the project store, workspace files, context, commands, background processes, restore points
 * and clones behind one shared object. Most methods hand their arguments to one of these parts and
 * return its result; a few join several, such as deleteProject(), exportConversation() and
 * workspaceTreeOffThread(). The store's signals are re-emitted as the manager's own, connected
 * before the first load. The two methods that use QtConcurrent find the workspace's path on the
 * calling thread and give the worker plain values, not this object.
 */
#include "store/ProjectManager.h"

#include "core/PrivateFiles.h"
#include "platform/Sandbox.h"
#include "platform/SandboxHosts.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

// The local static is built once, even when two threads make the first call together. The
// constructor, and with it the first load of the projects, runs on the thread of whoever calls
// first.
ProjectManager& ProjectManager::shared() {
    // Never destroyed: it lives until the process ends, past the application object.
    static ProjectManager* const instance = new ProjectManager;
    return *instance;
}

ProjectManager::ProjectManager() {
    // Signals are connected to signals: what the store emits comes out of the manager with the
    // same arguments, so a listener needs to know the manager alone. A signal added to the store
    // stays unheard here until it gets its own line.
    connect(&m_store, &ProjectStore::projectsChanged, this, &ProjectManager::projectsChanged);
    connect(&m_store, &ProjectStore::conversationsChanged, this,
            &ProjectManager::conversationsChanged);
    connect(&m_store, &ProjectStore::projectChanged, this, &ProjectManager::projectChanged);
    connect(&m_store, &ProjectStore::conversationChanged, this,
            &ProjectManager::conversationChanged);
    connect(&m_store, &ProjectStore::messagesLoaded, this, &ProjectManager::messagesLoaded);
    connect(&m_store, &ProjectStore::projectDeletedElsewhere, this,
            &ProjectManager::projectDeletedElsewhere);
    // The data folder is the person's alone, whatever the umask it was made under.
    PrivateFiles::makeFolder(rootDir());
    // What the commands of an earlier run left in their private temporary folders goes, unless
    // another process of the application runs commands there now.
    Sandbox::clearTemporaryFolders();
    // Comes last, once the signals are connected and the folder is made. Callers of shared() get
    // the manager after the constructor returns, so they cannot yet be connected to what this
    // first load emits.
    m_store.loadProjects();
}

// Projects

QString ProjectManager::appDataDir() {
    return ProjectStore::appDataDir();
}

// The constructor makes this folder through PrivateFiles before it loads the projects.
QString ProjectManager::rootDir() {
    return ProjectStore::rootDir();
}

QString ProjectManager::defaultModel() {
    return ProjectStore::defaultModel();
}

// Repeats the load the constructor ran, this time with listeners able to be connected.
void ProjectManager::loadProjects() {
    m_store.loadProjects();
}

void ProjectManager::loadMessages() {
    m_store.loadMessages();
}

void ProjectManager::loadMessagesInBackground() {
    m_store.loadMessagesInBackground();
}

Project ProjectManager::ensureDefaultProject() {
    return m_store.ensureDefaultProject();
}

StoreResult<Project> ProjectManager::createProject(const QString& name, const QString& description,
                                                   const QString& model,
                                                   const std::optional<QString>& couleur,
                                                   const std::optional<QString>& workspaceFolder) {
    return m_store.createProject(name, description, model, couleur, workspaceFolder);
}

// The caller changes the project through `edit`, which is given a reference, instead of handing
// back a whole project that may be out of date.
std::optional<QString> ProjectManager::updateProject(const QString& id,
                                                     const std::function<void(Project&)>& edit) {
    return m_store.updateProject(id, edit);
}

// Closes the sandbox, deletes the project, then removes the temporary folder, in that order. The
// workspace's path is taken first because it is needed again after the deletion, when the project
// may be unknown to the store. Returns why the deletion failed, or nothing when it succeeded.
std::optional<QString> ProjectManager::deleteProject(const Project& project) {
    // Its commands' sandbox goes with it.
    const QString workspace = m_files.workspaceURL(project.id);
    // Done before the outcome is known: the sandbox is closed even when the deletion then fails.
    SandboxHosts::close(workspace);
    std::optional<QString> failure = m_store.deleteProject(project);
    // Skipped after a failure, so that a project that could not be deleted keeps its commands'
    // temporary files.
    if (!failure) Sandbox::removeTemporaryFolder(workspace);
    return failure;
}

// Gives a copy: changing it leaves the store's project as it was. Edits go through
// updateProject().
std::optional<Project> ProjectManager::project(const QString& id) const {
    return m_store.project(id);
}

bool ProjectManager::hasCustomWorkspace(const QString& id) const {
    return m_store.hasCustomWorkspace(id);
}

bool ProjectManager::isGone(const QString& id) const {
    return m_store.isGone(id);
}

// Conversations

Conversation ProjectManager::createConversation(const QString& projectId) {
    return m_store.createConversation(projectId);
}

Conversation ProjectManager::createNewConversation(const QString& projectId) {
    return m_store.createNewConversation(projectId);
}

std::optional<QString> ProjectManager::saveConversation(const Conversation& conversation,
                                                        ProjectStore::Durability durability) {
    return m_store.saveConversation(conversation, durability);
}

std::optional<QString>
ProjectManager::saveConversationInBackground(const Conversation& conversation,
                                             ProjectStore::Durability durability) {
    return m_store.saveConversationInBackground(conversation, durability);
}

// The future can be awaited or watched. Calling result() on it before it is finished blocks the
// calling thread.
QFuture<std::optional<QString>> ProjectManager::conversationWritten(const QString& projectId,
                                                                    const QString& conversationId) {
    return m_store.conversationWritten(projectId, conversationId);
}

std::optional<QString> ProjectManager::renommerConversation(const Conversation& conversation,
                                                            const QString& titre) {
    return m_store.renommerConversation(conversation, titre);
}

// Both arguments come by value and are moved on, so a rename that waits does not depend on objects
// of the caller that may be gone by then.
QCoro::Task<std::optional<QString>>
ProjectManager::renommerConversationAttendu(Conversation conversation, QString titre) {
    return m_store.renommerConversationAttendu(std::move(conversation), std::move(titre));
}

std::optional<QString> ProjectManager::deleteConversation(const Conversation& conversation) {
    return m_store.deleteConversation(conversation);
}

QList<Conversation> ProjectManager::loadConversations(const QString& projectId) {
    return m_store.loadConversations(projectId);
}

// exportConversation() reads through this same store call when the conversation it was given has
// no messages loaded.
std::optional<Conversation> ProjectManager::conversation(const QString& projectId,
                                                         const QString& conversationId) const {
    return m_store.conversation(projectId, conversationId);
}

// Finds the owner, reads the messages when they are not loaded, refuses a damaged conversation,
// then writes the Markdown text into the project's workspace. On success the result is the path
// given to writeFile(), relative to the workspace and not a full location. The three refusals
// before the write leave the workspace untouched.
WorkspaceResult<QString> ProjectManager::exportConversation(const Conversation& conversation) {
    using Result = WorkspaceResult<QString>;
    // Looked up first for two reasons: a deleted project has no workspace to write into, and the
    // text needs the project's name.
    const auto owner = project(conversation.project);
    if (!owner) return Result::systemFailure(QStringLiteral("son projet n'existe plus"));
    // A listed conversation may hold its header or its digest alone: its file has the messages.
    const std::optional<Conversation> read =
        conversation.messagesLoaded ? std::nullopt
                                    : m_store.conversation(conversation.project, conversation.id);
    // Refers to `read` or to the argument without copying either, so `read` must stay in scope as
    // long as `whole` is used.
    const Conversation& whole = read ? *read : conversation;
    // Its messages were never read: an export would be an empty conversation.
    if (whole.damaged)
        return Result::systemFailure(
            QStringLiteral("elle n'a pas pu etre lue") +
            (whole.illisible ? QStringLiteral(", ses octets restent dans ") + *whole.illisible
                             : QString()));
    // Kept in a variable so that the path written and the path returned are the same one.
    const QString path = ProjectStore::exportPath(whole);
    // `written` carries no value, while this method's result carries a path: failureOf() rebuilds
    // the failure in the other type.
    if (const auto written = writeFile(whole.project, path, exportMarkdown(whole, owner->name));
        !written)
        return Result::failureOf(written);
    return path;
}

// Returns the text; exportConversation() is what passes it to writeFile() as the file's content.
QString ProjectManager::exportMarkdown(const Conversation& conversation,
                                       const QString& projectName) {
    return ProjectStore::exportMarkdown(conversation, projectName);
}

// Workspace files

const QSet<QString>& ProjectManager::ignoredDirs() {
    // Handed on by reference, so asking for the set does not copy it.
    return WorkspaceFiles::ignoredDirs();
}

// Gives a path as a string, not a QUrl. The off-thread methods call it before their worker starts.
QString ProjectManager::workspaceURL(const QString& projectId) const {
    return m_files.workspaceURL(projectId);
}

WorkspaceResult<QString> ProjectManager::workspaceFileURL(const QString& projectId,
                                                          const QString& path) const {
    return m_files.workspaceFileURL(projectId, path);
}

// Resolves with LastLink::follow: for a path that ends in a link, the location asked for is that
// of the link's target.
WorkspaceResult<QString> ProjectManager::realFileLocation(const QString& projectId,
                                                          const QString& path) const {
    return m_files.resolve(projectId, path, WorkspaceFiles::LastLink::follow);
}

WorkspaceResult<QByteArray> ProjectManager::readFileBytes(const QString& projectId,
                                                          const QString& path, qint64 limit) const {
    return m_files.readBytes(projectId, path, limit);
}

// The counterpart of readFileBytes() for a caller that must not block. readBytesIn() is static and
// QtConcurrent::run() copies its arguments, so the worker touches neither the manager nor the
// store, which may change meanwhile.
QCoro::Task<WorkspaceResult<QByteArray>>
ProjectManager::readFileBytesOffThread(QString projectId, QString path, qint64 limit) const {
    // The workspace's folder is looked up here, on the thread that owns the projects.
    QFuture<WorkspaceResult<QByteArray>> reading =
        QtConcurrent::run(&WorkspaceFiles::readBytesIn, workspaceURL(projectId), path, limit);
    // The calling thread goes on with its events during the read, and the coroutine resumes there.
    // Projects may have been edited or deleted by then, so code added after this line must look
    // them up again.
    co_return co_await reading;
}

WorkspaceResult<QString> ProjectManager::peekFile(const QString& projectId,
                                                  const QString& path) const {
    return m_files.peekFile(projectId, path);
}

WorkspaceResult<QString> ProjectManager::readFile(const QString& projectId, const QString& path) {
    return m_files.readFile(projectId, path);
}

// `deferred` is passed on unchanged, null included. What it points to must stay alive through the
// call.
WorkspaceResult<> ProjectManager::writeFile(const QString& projectId, const QString& path,
                                            const QString& content, DeferredSyncs* deferred) {
    return m_files.writeFile(projectId, path, content, deferred);
}

WorkspaceResult<int> ProjectManager::editFile(const QString& projectId, const QString& path,
                                              const QString& oldText, const QString& newText,
                                              DeferredSyncs* deferred) {
    return m_files.editFile(projectId, path, oldText, newText, deferred);
}

WorkspaceResult<> ProjectManager::createDirectory(const QString& projectId, const QString& path) {
    return m_files.createDirectory(projectId, path);
}

WorkspaceResult<> ProjectManager::deleteEntry(const QString& projectId, const QString& path,
                                              PathFrom from) {
    return m_files.deleteEntry(projectId, path, from);
}

// `from` is the source path here, whereas in deleteEntry() it is a PathFrom choice.
WorkspaceResult<> ProjectManager::moveEntry(const QString& projectId, const QString& from,
                                            const QString& to, Existing existing) {
    return m_files.moveEntry(projectId, from, to, existing);
}

WorkspaceResult<QList<FileNode>> ProjectManager::listDirectory(const QString& projectId,
                                                               const QString& path) const {
    return m_files.listDirectory(projectId, path);
}

// Works on what m_files remembers for each project, which hasSeenFile() asks about and
// forgetSeenFiles() drops.
void ProjectManager::noteFileSeen(const QString& projectId, const QString& path) {
    m_files.noteFileSeen(projectId, path);
}

bool ProjectManager::hasSeenFile(const QString& projectId, const QString& path) const {
    return m_files.hasSeenFile(projectId, path);
}

void ProjectManager::forgetSeenFiles(const QString& projectId) {
    m_files.forgetSeenFiles(projectId);
}

// Judges the text alone: neither a project nor a path is given.
std::optional<QString> ProjectManager::truncationPlaceholder(const QString& text) {
    return WorkspaceFiles::truncationPlaceholder(text);
}

// There is no co_await here, so this is a plain function that returns the task of m_files. Its own
// parameters are gone once it returns: the called coroutine must hold copies. The same goes for
// the other methods that return a part's task directly.
QCoro::Task<std::optional<QUrl>> ProjectManager::previewURL(QString projectId, QString path) {
    return m_files.previewURL(projectId, path);
}

bool ProjectManager::pageNeedsServer(const QString& projectId, const QString& path) const {
    return m_files.pageNeedsServer(projectId, path);
}

// Returns nothing, so a caller is not told here whether the file opened.
void ProjectManager::openInDefaultApp(const QString& projectId, const QString& path) const {
    m_files.openInDefaultApp(projectId, path);
}

// Workspace tree and context

QList<FileNode> ProjectManager::workspaceTree(const QString& projectId) {
    return m_context.workspaceTree(projectId);
}

// The counterpart of workspaceTree() for a caller that must not block. The folder is made first,
// through the store and on the calling thread; then the static walkTree() gets just its path on a
// worker. An empty list means either that the folder could not be made or that the walk found
// nothing, and callers cannot tell which.
QCoro::Task<QList<FileNode>> ProjectManager::workspaceTreeOffThread(QString projectId) {
    const QString workspace = workspaceURL(projectId);
    if (!m_store.makeProjectFolder(projectId, workspace)) co_return {};
    // Named first: with GCC 12, the capture of a lambda made inside the awaited expression was
    // freed twice (seen under valgrind).
    QFuture<QList<FileNode>> walking = QtConcurrent::run(&WorkspaceFiles::walkTree, workspace);
    QList<FileNode> tree = co_await walking;
    co_return tree;
}

QString ProjectManager::workspaceOutline(const QString& projectId, int limit) {
    return m_context.workspaceOutline(projectId, limit);
}

QCoro::Task<QString> ProjectManager::environmentSummary(QString projectId) {
    return m_context.environmentSummary(projectId);
}

std::optional<QString> ProjectManager::projectMemory(const QString& projectId) {
    return m_context.projectMemory(projectId);
}

ProjectManager::ReferenceContext ProjectManager::referenceContext(const QString& projectId) {
    return m_context.referenceContext(projectId);
}

// Calls a static function, so the list does not come through m_store; refreshReferenceFiles() is
// the call that goes to the store object.
QList<ProjectFile> ProjectManager::listReferenceFiles(const QString& projectId) {
    return ProjectStore::listReferenceFiles(projectId);
}

void ProjectManager::refreshReferenceFiles(const QString& projectId) {
    m_store.refreshReferenceFiles(projectId);
}

int ProjectManager::importReferenceFiles(const QString& projectId, const QList<QUrl>& urls) {
    return m_context.importReferenceFiles(projectId, urls);
}

void ProjectManager::deleteReferenceFile(const QString& projectId, const QString& name) {
    m_context.deleteReferenceFile(projectId, name);
}

std::optional<QString> ProjectManager::importIntoWorkspace(const QString& projectId,
                                                           const QUrl& from) {
    return m_context.importIntoWorkspace(projectId, from);
}

std::optional<ProjectManager::LaunchTarget> ProjectManager::launchTarget(const QString& projectId) {
    return m_context.launchTarget(projectId);
}

// Takes a tree the caller already has, for instance from workspaceTreeOffThread(). The overload
// above passes no tree.
std::optional<ProjectManager::LaunchTarget>
ProjectManager::launchTarget(const QString& projectId, const QList<FileNode>& tree) {
    return m_context.launchTarget(projectId, tree);
}

std::optional<QString> ProjectManager::entryPage(const QString& projectId) {
    return m_context.entryPage(projectId);
}

void ProjectManager::ensureProjectFolders(const QString& projectId) {
    m_store.ensureProjectFolders(projectId);
}

// Commands

QCoro::Task<ExecResult> ProjectManager::execute(QString projectId, QString command, double timeout,
                                                QPointer<CancellationToken> cancellation) {
    // The token is held by a QPointer, which turns null when the token is deleted. Its owner may
    // therefore drop it during the command, and code that uses it must test it again after each
    // wait.
    return m_commands.execute(projectId, command, timeout, cancellation);
}

// Takes the workspace's path, not a project identifier, and uses no state of the manager.
Sandbox::Invocation ProjectManager::sandboxedInvocation(const QString& command,
                                                        const QString& workspace) {
    return CommandRunner::sandboxedInvocation(command, workspace);
}

std::optional<QString> ProjectManager::sandboxUnavailable() {
    return CommandRunner::sandboxUnavailable();
}

QCoro::Task<QStringList> ProjectManager::glob(QString projectId, QString pattern) {
    return m_commands.glob(projectId, pattern);
}

QCoro::Task<QList<ProjectManager::GrepMatch>> ProjectManager::grep(QString projectId,
                                                                   QString pattern) {
    return m_commands.grep(projectId, pattern);
}

// Works from output given as text, so it can be called without a project or a CommandRunner
// object.
QList<ProjectManager::GrepMatch> ProjectManager::parseGrepOutput(const QString& output) {
    return CommandRunner::parseGrepOutput(output);
}

// Background processes

QCoro::Task<ProjectManager::BackgroundStart> ProjectManager::startBackground(QString projectId,
                                                                             QString command) {
    return m_background.startBackground(projectId, command);
}

// Ownership is shared: a caller that keeps the pointer keeps the object alive, whatever
// m_background does with its own later.
std::shared_ptr<BackgroundProcess> ProjectManager::backgroundProcess(const QString& projectId) {
    return m_background.backgroundProcess(projectId);
}

void ProjectManager::stopBackground(const QString& projectId) {
    m_background.stopBackground(projectId);
}

void ProjectManager::stopAllBackground() {
    m_background.stopAllBackground();
}

// Restore points and clones

bool ProjectManager::holdsAppOwnedRepo(const QString& workspace) {
    return RestorePoints::holdsAppOwnedRepo(workspace);
}

// Takes a project identifier, where holdsAppOwnedRepo() takes a workspace path. Both are QString,
// so the compiler does not notice one passed for the other.
bool ProjectManager::hasForeignRepo(const QString& projectId) const {
    return m_restorePoints.hasForeignRepo(projectId);
}

// The task carries no value: a caller that awaits it gets no outcome to test, unlike with
// checkpoint().
QCoro::Task<> ProjectManager::ensureCheckpointRepo(QString projectId) {
    return m_restorePoints.ensureCheckpointRepo(projectId);
}

QCoro::Task<CheckpointOutcome> ProjectManager::checkpoint(QString projectId, QString label) {
    return m_restorePoints.checkpoint(projectId, label);
}

QCoro::Task<QList<Checkpoint>> ProjectManager::checkpoints(QString projectId) {
    return m_restorePoints.checkpoints(projectId);
}

QCoro::Task<RestoreOutcome> ProjectManager::restore(QString projectId, QString to) {
    return m_restorePoints.restore(projectId, to);
}

// All three arguments are QString, so a swapped pair still compiles. The order is project, path,
// then `to`; restore() has no path and takes `to` second.
QCoro::Task<RestoreOutcome> ProjectManager::restoreFile(QString projectId, QString path,
                                                        QString to) {
    return m_restorePoints.restoreFile(projectId, path, to);
}

QCoro::Task<QStringList> ProjectManager::uncoveredRepositories(QString projectId, QString point) {
    return m_restorePoints.uncoveredRepositories(projectId, point);
}

// Same order as restoreFile(): the project, the path, then `at`.
QCoro::Task<std::optional<QString>> ProjectManager::fileContent(QString projectId, QString path,
                                                                QString at) {
    return m_restorePoints.fileContent(projectId, path, at);
}

QCoro::Task<std::optional<QString>> ProjectManager::checkpointHead(QString projectId) {
    return m_restorePoints.checkpointHead(projectId);
}

QCoro::Task<QStringList> ProjectManager::changedFiles(QString projectId, QString from, QString to) {
    return m_restorePoints.changedFiles(projectId, from, to);
}

QCoro::Task<QList<Checkpoint>> ProjectManager::fileHistory(QString projectId, QString path) {
    return m_restorePoints.fileHistory(projectId, path);
}

QCoro::Task<std::optional<QString>> ProjectManager::currentBranch(QString projectId) const {
    return m_restorePoints.currentBranch(projectId);
}

// Parses text it is given, as parseGrepOutput() does, and needs no project.
QList<Checkpoint> ProjectManager::parseLog(const QString& text) {
    return RestorePoints::parseLog(text);
}

QString ProjectManager::shadowExcludes() {
    return RestorePoints::shadowExcludes();
}

std::optional<QString> ProjectManager::normalizedGitURL(const QString& text) {
    return Cloning::normalizedGitURL(text);
}

// Passes the address on as it came, without a call to normalizedGitURL() here.
QCoro::Task<ProjectManager::CloneResult> ProjectManager::cloneRepository(QString address) {
    return m_cloning.cloneRepository(address);
}
