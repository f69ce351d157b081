
#include "store/RestorePoints.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/PathText.h"
#include "core/SignalOnce.h"
#include "core/Text.h"
#include "platform/GitRunner.h"
#include "platform/RunningGit.h"
#include "platform/TextDecoding.h"
#include "store/DataFolder.h"
#include "store/LocalFile.h"
#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <qcoro/qcorosignal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString agentEmail = QStringLiteral("agent@korvu.invalid");
const QString markerName = QStringLiteral("lomik-agent-repo");
const QString branch = QStringLiteral("principal");

// Written whole or not at all; false when it could not be.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    return !DurableFile::replace(path, bytes);
}

// Rewritten only when it differs: a write that changes nothing would still wait for the disk
// before every restore point.
bool keepWhole(const QString& path, const QByteArray& bytes) {
    QFile present(path);
    if (present.open(QIODevice::ReadOnly) && present.size() == bytes.size() &&
        present.readAll() == bytes)
        return true;
    return writeWhole(path, bytes);
}

// Moves a finished repository into its place, only when nothing stands there yet.
bool moveIntoPlace(const QString& from, const QString& to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

// Which folder this is, as the file system knows it: device, inode and, where the file
// system keeps it, birth time, so a folder made later in the same place differs even when it
// reuses the inode. Absent for a link or a non-folder.
std::optional<QByteArray> folderIdentity(const QString& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0 ||
        !S_ISDIR(status.stx_mode))
        return std::nullopt;
    QByteArray identity = QByteArray::number(quint64(status.stx_dev_major)) + ':' +
                          QByteArray::number(quint64(status.stx_dev_minor)) + ':' +
                          QByteArray::number(quint64(status.stx_ino));
    if (status.stx_mask & STATX_BTIME)
        identity += ':' + QByteArray::number(qint64(status.stx_btime.tv_sec)) + '.' +
                    QByteArray::number(quint64(status.stx_btime.tv_nsec));
    return identity;
}

// Where the application records that it made the repository of a workspace: in its data
// folder, which the sandbox cannot write.
QString ownershipRecord(const QString& workspace) {
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(workspace).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha256);
    return AppPaths::dataDir() + "/restore-repos/" + QString::fromLatin1(key.toHex());
}

// The lock shared by every process of the application that works on that repository.
QString repositoryLock(const QString& gitDir) {
    const QByteArray key = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(gitDir).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha256);
    return AppPaths::dataDir() + "/restore-repos/" + QString::fromLatin1(key.toHex()) + ".lock";
}

QString oneLine(const QByteArray& bytes) {
    return TextDecoding::lenientUtf8(bytes).trimmed();
}

bool isPlainFile(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool recordMatches(const QString& workspace, const QByteArray& identity) {
    QFile record(ownershipRecord(workspace));
    return record.open(QIODevice::ReadOnly) && record.readAll() == identity;
}

// The first entry of the repository that git, run by the application outside any sandbox,
// could be led through out of it: a link, a special file (a pipe would hold git), or a file
// linked from elsewhere (git appends to its logs in place). Object files may share their
// inode with a clone's; git never writes into one.
std::optional<QString> unsafeEntry(const QString& gitDir) {
    QDirIterator entries(gitDir,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    const QString objects = gitDir + "/objects/";
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return path;
        if (S_ISDIR(status.st_mode)) continue;
        if (!S_ISREG(status.st_mode)) return path;
        if (status.st_nlink > 1 && !path.startsWith(objects)) return path;
    }
    return std::nullopt;
}

// The first line git wrote on its error stream, or what its exit says.
QString gitCause(const QStringList& args, const GitRunner::Output& output) {
    const QString command = QStringLiteral("git ") + args.value(0);
    for (const QString& line : TextDecoding::lenientUtf8(output.err).split('\n')) {
        if (!line.trimmed().isEmpty()) return command + QStringLiteral(" : ") + line.trimmed();
    }
    if (output.timedOut) return command + QStringLiteral(" : delai depasse");
    return command + QStringLiteral(" : echec (code %1)").arg(output.code);
}

// Whether a file under `folder` (its ".git" aside) changed after `since` (seconds since 1970):
// the walk stops at the first one, and after a bound.
bool changedSince(const QByteArray& folder, qint64 since) {
    QList<QByteArray> pending{folder};
    int visited = 0;
    constexpr int bound = 100'000;
    while (!pending.isEmpty() && visited < bound) {
        const QByteArray current = pending.takeLast();
        DIR* listing = ::opendir(current.constData());
        if (!listing) continue;
        while (const dirent* each = ::readdir(listing)) {
            const QByteArray name(each->d_name);
            if (name == "." || name == ".." || name == ".git") continue;
            const QByteArray path = current + '/' + name;
            struct stat status {};
            if (::lstat(path.constData(), &status) != 0) continue;
            ++visited;
            if (S_ISDIR(status.st_mode)) {
                pending << path;
            } else if (status.st_mtime >= since || status.st_ctime >= since) {
                ::closedir(listing);
                return true;
            }
        }
        ::closedir(listing);
    }
    return false;
}

} // namespace

RestorePoints::RestorePoints(const ProjectStore& store, WorkspaceFiles& files, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_files(files) {}

// One operation at a time per project

class RestorePoints::Turn {
public:
    Turn(RestorePoints* owner, QString projectId)
        : m_owner(owner)
        , m_projectId(std::move(projectId)) {}
    // The repository's lock shared with other processes, closed with the turn; the next waiter
    // of this process resumes from the event loop, once it is closed.
    FileLock acrossProcesses;
    ~Turn() {
        if (m_owner) m_owner->release(m_projectId);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    QPointer<RestorePoints> m_owner;
    QString m_projectId;
};

QCoro::Task<std::unique_ptr<RestorePoints::Turn>> RestorePoints::turn(QString projectId) {
    while (m_busy.value(projectId))
        co_await SignalOnce(this, &RestorePoints::released, {.owner = this});
    m_busy.insert(projectId, true);
    auto held = std::make_unique<Turn>(this, projectId);
    // Another process (the window, a mission) may be running git on the same repository: its
    // sequence ends before this one starts, rather than both failing on git's own locks. A lock
    // that cannot be opened leaves the work to git's own locks, as before; one kept past the
    // bound stops the changes (reading goes on, under git's own locks).
    held->acrossProcesses = co_await FileLock::wait(repositoryLock(gitDir(projectId)));
    co_return held;
}

void RestorePoints::release(const QString& projectId) {
    m_busy.remove(projectId);
    // Waiters resume from the event loop, not from inside the operation that just ended.
    QMetaObject::invokeMethod(
        this, [this, projectId] { emit released(projectId); }, Qt::QueuedConnection);
}

// Running git

QString RestorePoints::shadowRepoPath(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + "/shadow.git";
}

QString RestorePoints::gitDir(const QString& projectId) const {
    return m_store.hasCustomWorkspace(projectId) ? shadowRepoPath(projectId)
                                                 : m_files.workspaceURL(projectId) + "/.git";
}

QCoro::Task<std::optional<GitRunner::Output>>
RestorePoints::runGit(QString projectId, QStringList args, QByteArray input) {
    const bool ceiling = !m_store.hasCustomWorkspace(projectId);
    auto output =
        co_await runGitAt(gitDir(projectId), m_files.workspaceURL(projectId), ceiling, args, input);
    // Kept for the operation's caller should the operation fail on it.
    if (!output)
        noteCause(projectId, QStringLiteral("git n'a pas pu demarrer"));
    else if (output->code != 0)
        noteCause(projectId, gitCause(args, *output));
    co_return output;
}

void RestorePoints::noteCause(const QString& projectId, const QString& cause) {
    m_causes.insert(projectId, cause);
}

QCoro::Task<std::optional<GitRunner::Output>>
RestorePoints::runGitAt(QString gitDir, QString workspace, bool ceiling, QStringList args,
                        QByteArray input) {
    QStringList all = args;
    GitRunner::Options options;
    options.input = input;
    options.workingDirectory = workspace;
    options.mergeChannels = false;
    // A restored file comes whole or not at all.
    options.cap = std::numeric_limits<qsizetype>::max();
    options.timeout = std::chrono::hours(1);
    options.extraEnvironment.insert("GIT_CONFIG_NOSYSTEM", "1");
    // A workspace path is a name, never a pattern or pathspec magic.
    options.extraEnvironment.insert("GIT_LITERAL_PATHSPECS", "1");
    options.extraEnvironment.insert("GIT_AUTHOR_NAME", "Korvu");
    options.extraEnvironment.insert("GIT_AUTHOR_EMAIL", agentEmail);
    options.extraEnvironment.insert("GIT_COMMITTER_NAME", "Korvu");
    options.extraEnvironment.insert("GIT_COMMITTER_EMAIL", agentEmail);
    // Messages in one language: a commit's answer is read (see commitStaged).
    options.extraEnvironment.insert("LC_ALL", "C");
    // The repository holds copies of the person's private files: for the person alone, whatever
    // the umask.
    const QStringList privateModes{"-c", "core.sharedRepository=0600"};
    // Named on the command line, so that no "core.worktree" of the repository's configuration
    // points git at another folder.
    all = privateModes + QStringList{"--git-dir", gitDir, "--work-tree", workspace} + args;
    if (ceiling) {
        // Never climb out of the workspace to a repository around it (a home folder kept
        // under git, say): without its own ".git" the workspace has no restore points.
        options.extraEnvironment.insert("GIT_CEILING_DIRECTORIES",
                                        QFileInfo(workspace).absolutePath());
    }
    const GitRunner::Output output = co_await GitRunner::runAsync(all, options);
    // The one file git writes without the repository's mode: the last commit's message.
    if (args.contains(QStringLiteral("commit")))
        QFile::setPermissions(gitDir + QStringLiteral("/COMMIT_EDITMSG"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!output.started) co_return std::nullopt;
    co_return output;
}

QCoro::Task<std::optional<QString>> RestorePoints::verifiedCommit(QString projectId, QString name) {
    // Only a commit id, never anything git could read as an option or a revision expression.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,64}$"));
    if (!hex.match(name).hasMatch()) co_return std::nullopt;
    const QStringList revParse{"rev-parse", "--verify", "--quiet", name + "^{commit}"};
    const auto output = co_await runGit(projectId, revParse);
    if (!output || output->code != 0) co_return std::nullopt;
    const QString id = oneLine(output->out);
    if (id.isEmpty()) co_return std::nullopt;
    co_return id;
}

// The repository

bool RestorePoints::holdsAppOwnedRepo(const QString& workspace) {
    // Known by its marker file, which a repository copied aside and back keeps, and by the
    // record outside the workspace written when the application made it. Whatever planted
    // a marker gains nothing by it: the application's git runs nothing the repository names,
    // and takes it as its own only once nothing in it leads out (adoptRepo).
    const QString gitDir = workspace + "/.git";
    const auto identity = folderIdentity(gitDir);
    if (!identity) return false;
    return isPlainFile(gitDir + "/" + markerName) || recordMatches(workspace, *identity);
}

bool RestorePoints::hasForeignRepo(const QString& projectId) const {
    if (m_store.hasCustomWorkspace(projectId)) return false;
    const QString workspace = m_files.workspaceURL(projectId);
    // A ".git" file (a linked worktree, a submodule) or link also points at a repository of
    // the user's, and so does one the application did not make.
    return LocalFile::exists(workspace + "/.git") && !holdsAppOwnedRepo(workspace);
}

QString RestorePoints::shadowExcludes() {
    QStringList lines;
    for (const QString& name : WorkspaceFiles::ignoredDirs())
        lines << name + "/";
    return lines.join('\n') + "\n.git/\n";
}

QCoro::Task<> RestorePoints::ensureCheckpointRepo(QString projectId) {
    const auto held = co_await turn(projectId);
    co_await ensureRepo(projectId);
}

QString RestorePoints::setupFolder(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + "/restore-setup";
}

bool RestorePoints::setupStep(int& step) {
    ++step;
    return !m_setupStop || step <= *m_setupStop;
}

QCoro::Task<bool> RestorePoints::ensureRepo(QString projectId) {
    // A repository is built whole in a folder of the project's own (outside the workspace,
    // out of the sandbox's reach) and moved into place last: a kill at any step leaves either
    // no repository or a finished one, never one that later turns take for the user's. What
    // a stopped set-up left there is ours and is built again from the start.
    // A project removed from the disk gets no repository made again in its place.
    if (m_store.isGone(projectId)) {
        noteCause(projectId, QStringLiteral("projet supprime du disque"));
        co_return false;
    }
    const QString staging = setupFolder(projectId);
    const bool custom = m_store.hasCustomWorkspace(projectId);
    // A workspace linked over the data folder before that was refused: a point of it would
    // hold the application's own records and repositories, and a restore would rewrite them.
    if (custom) {
        if (const std::optional<QString> tie =
                DataFolder::conflict(m_files.workspaceURL(projectId))) {
            noteCause(projectId, QStringLiteral("le workspace ") + *tie +
                                     QStringLiteral(" : aucun point de restauration n'y est pris"));
            co_return false;
        }
    }
    const QString workspace = m_files.workspaceURL(projectId);
    const QString target = custom ? shadowRepoPath(projectId) : workspace + "/.git";
    if (custom ? !QFileInfo::exists(target) : !LocalFile::exists(target)) {
        m_causes.remove(projectId);
        if (!co_await buildRepo(projectId, staging, target)) {
            if (!m_causes.contains(projectId))
                noteCause(projectId, QStringLiteral("depot impossible a creer dans ") + staging);
            co_return false;
        }
    } else if (QFileInfo::exists(staging)) {
        QDir(staging).removeRecursively();
    }
    // The user's folder may hold attributes naming filters; they never run for restore points.
    if (custom) co_return keepWhole(target + "/info/attributes", GitRunner::neutralAttributes());
    if (holdsAppOwnedRepo(workspace)) {
        if (!adoptRepo(projectId, target)) co_return false;
        if (!keepWhole(target + "/info/attributes", GitRunner::neutralAttributes())) {
            noteCause(projectId, QStringLiteral("ecriture impossible dans ") + target +
                                     QStringLiteral("/info"));
            co_return false;
        }
    }
    co_return true;
}

bool RestorePoints::adoptRepo(const QString& projectId, const QString& gitDir) {
    const QString workspace = m_files.workspaceURL(projectId);
    const auto identity = folderIdentity(gitDir);
    if (!identity) return false;
    if (recordMatches(workspace, *identity)) return true;
    if (const std::optional<QString> entry = unsafeEntry(gitDir)) {
        noteCause(projectId, QStringLiteral("le depot ") + gitDir +
                                 QStringLiteral(" contient un lien ou un fichier special : ") +
                                 *entry);
        return false;
    }
    if (!writeWhole(ownershipRecord(workspace), *identity)) {
        noteCause(projectId, QStringLiteral("enregistrement du depot impossible dans ") +
                                 ownershipRecord(workspace));
        return false;
    }
    return true;
}

QCoro::Task<bool> RestorePoints::buildRepo(QString projectId, QString staging, QString target) {
    const bool custom = m_store.hasCustomWorkspace(projectId);
    const QString workspace = m_files.workspaceURL(projectId);
    int step = 0;
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging) || !setupStep(step)) co_return false;

    // A default workspace's repository is made as the ".git" of the set-up folder, so that it
    // names no work tree of its own; a custom workspace's names the workspace.
    const QString built = staging + (custom ? "/shadow.git" : "/.git");
    const QStringList init{"init", "-q", "-b", branch};
    const auto made = co_await runGitAt(built, custom ? workspace : staging, false, init);
    if (!made || made->code != 0 || !setupStep(step)) co_return false;

    if (!writeWhole(built + "/info/attributes", GitRunner::neutralAttributes()) || !setupStep(step))
        co_return false;
    if (custom) {
        const QString excludes = ProjectStore::projectFolder(projectId) + "/shadow-excludes";
        if (!writeWhole(excludes, shadowExcludes().toUtf8()) || !setupStep(step)) co_return false;
        const QStringList config{"config", "core.excludesFile", excludes};
        const auto configured = co_await runGitAt(built, workspace, false, config);
        if (!configured || configured->code != 0 || !setupStep(step)) co_return false;
    } else {
        if (!writeWhole(built + "/" + markerName, "1") || !setupStep(step)) co_return false;
        // Recorded before the move, from the folder's identity, which the move keeps.
        const auto identity = folderIdentity(built);
        if (!identity || !writeWhole(ownershipRecord(workspace), *identity) || !setupStep(step))
            co_return false;
    }
    if (!moveIntoPlace(built, target)) {
        const int error = errno;
        noteCause(projectId, QStringLiteral("le depot prepare dans ") + staging +
                                 QStringLiteral(" ne peut etre deplace vers ") + target +
                                 QStringLiteral(" : ") +
                                 (error == EXDEV ? QStringLiteral("autre systeme de fichiers")
                                                 : qt_error_string(error)));
        co_return false;
    }
    if (!setupStep(step)) co_return false;
    QDir(staging).removeRecursively();
    co_return true;
}

QCoro::Task<bool> RestorePoints::commitRestorePoint(QString projectId, QString label,
                                                    bool lockHeld) {
    if (hasForeignRepo(projectId)) co_return false;
    if (!co_await ensureRepo(projectId)) co_return false;
    if (!clearStaleLock(projectId, lockHeld)) co_return false;
    const bool staged = co_await stageAll(projectId);
    if (!staged) co_return false;
    const bool saved = co_await commitStaged(projectId, label);
    co_return saved;
}

QCoro::Task<bool> RestorePoints::stageAll(QString projectId) {
    // A repository nested in the workspace is recorded by "add -A" as a gitlink. Once one is in
    // the index, "add -A" and "commit" ask that repository for its status: a git run inside it,
    // under its own configuration, whose filters no option of ours can name, so they would run
    // outside the sandbox. The index therefore never keeps a gitlink: none is there when git
    // looks at the work tree, and a new one is taken out at once. A gitlink holds no file
    // anyway; the nested repository's files stay as they are.
    if (!co_await dropNestedRepositories(projectId)) co_return false;
    const QStringList addAll{"add", "-A"};
    const auto added = co_await runGit(projectId, addAll);
    if (!added || added->code != 0) co_return false;
    co_return co_await dropNestedRepositories(projectId);
}

QCoro::Task<bool> RestorePoints::dropNestedRepositories(QString projectId) {
    // Reading and editing the index alone: neither looks at the work tree.
    const QStringList listing{"ls-files", "--stage", "-z"};
    const auto listed = co_await runGit(projectId, listing);
    if (!listed || listed->code != 0) co_return false;
    // Names go to git as the bytes it gave, on its standard input: an argument would turn a
    // byte that is not UTF-8 into another name, and the repository would stay in the index.
    QByteArray gitlinks;
    for (const QByteArray& entry : listed->out.split('\0')) {
        const qsizetype tab = entry.indexOf('\t');
        if (entry.startsWith("160000 ") && tab > 0) gitlinks += entry.mid(tab + 1) + '\0';
    }
    if (gitlinks.isEmpty()) co_return true;
    const QStringList remove{"update-index", "--force-remove", "-z", "--stdin"};
    const auto removed = co_await runGit(projectId, remove, gitlinks);
    co_return removed && removed->code == 0;
}

QCoro::Task<bool> RestorePoints::commitStaged(QString projectId, QString label) {
    QString message = Text::firstCharacters(label, 72).replace('\n', ' ');
    // git drops a message of blanks and would refuse the commit.
    if (message.trimmed().isEmpty()) message = QStringLiteral("point de restauration");
    // The commit itself tells whether anything is staged: no separate comparison first.
    // "-uno": its report of an unchanged state does not walk the workspace for new files.
    const QStringList commit{"commit", "-q", "-uno", "-m", message};
    const auto committed = co_await runGit(projectId, commit);
    if (!committed) co_return false;
    if (committed->code == 0) co_return true;
    // With hooks off and a message, git refuses a commit only when nothing is staged (1), or
    // fails (a locked branch, 128). Changes git cannot stage (inside a nested repository)
    // leave nothing to commit: the state is as saved as it can be.
    if (committed->code != 1) co_return false;
    if (committed->out.contains("nothing to commit") ||
        committed->out.contains("no changes added to commit")) {
        // The first point of a repository is taken even over an empty workspace: the state a
        // new project's first turn starts from is a point the agent can list. The refusal says
        // whether the branch has no commit yet (its words are git's own, in the C locale): a
        // turn's start over an unchanged workspace costs no further git run.
        if (!committed->out.contains("Initial commit")) co_return true;
        const QStringList first{"commit", "-q", "--allow-empty", "-m", message};
        const auto made = co_await runGit(projectId, first);
        co_return made && made->code == 0;
    }
    // Any other refusal: saved only when the index holds nothing beyond the last point.
    const QStringList diffStaged{"diff", "--cached", "--quiet", "--no-ext-diff", "--no-textconv"};
    const auto staged = co_await runGit(projectId, diffStaged);
    co_return staged && staged->code == 0;
}

bool RestorePoints::clearStaleLock(const QString& projectId, bool lockHeld) {
    const QString repository = gitDir(projectId);
    const QString lock = repository + "/index.lock";
    if (!LocalFile::exists(lock)) return true;
    // Left by a git that was killed, it would fail every later run: removed once no git can
    // own it, while the application's other processes are kept out of the repository.
    const QString workspace = m_files.workspaceURL(projectId);
    if (!lockHeld || RunningGit::worksIn(workspace, lock) ||
        RunningGit::worksIn(repository, lock)) {
        noteCause(projectId, QStringLiteral("un autre git travaille sur ce depot (verrou ") + lock +
                                 QStringLiteral(")"));
        return false;
    }
    if (::unlink(QFile::encodeName(lock).constData()) != 0) {
        noteCause(projectId, QStringLiteral("verrou abandonne ") + lock +
                                 QStringLiteral(" impossible a retirer : ") +
                                 qt_error_string(errno));
        return false;
    }
    return true;
}

QCoro::Task<CheckpointOutcome> RestorePoints::checkpoint(QString projectId, QString label) {
    const auto held = co_await turn(projectId);
    // The user's own repository gets no restore points: nothing was to be made.
    if (hasForeignRepo(projectId)) co_return CheckpointOutcome{};
    if (held->acrossProcesses.isBusy())
        co_return CheckpointOutcome{FileLock::busyText(gitDir(projectId))};
    m_causes.remove(projectId);
    const bool made = co_await commitRestorePoint(projectId, label, held->acrossProcesses.isHeld());
    scheduleMaintenance(projectId);
    if (made) co_return CheckpointOutcome{};
    const QString cause = m_causes.take(projectId);
    co_return CheckpointOutcome{cause.isEmpty() ? QStringLiteral("cause inconnue") : cause};
}

// Maintenance

void RestorePoints::scheduleMaintenance(const QString& projectId) {
    QTimer*& timer = m_quiet[projectId];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, projectId] {
            // Runs on its own; its turn keeps it out of any restore point.
            maintain(projectId);
        });
    }
    // Each restore point pushes it back: it runs once the project has been quiet a while.
    timer->start(m_maintenanceDelay);
}

QCoro::Task<> RestorePoints::maintain(QString projectId) {
    const auto held = co_await turn(projectId);
    if (hasForeignRepo(projectId)) co_return;
    if (!QFileInfo::exists(gitDir(projectId))) co_return;
    // Only a repository taken as the application's own (adoptRepo).
    if (!m_store.hasCustomWorkspace(projectId)) {
        const QString workspace = m_files.workspaceURL(projectId);
        const auto identity = folderIdentity(gitDir(projectId));
        if (!identity || !recordMatches(workspace, *identity)) co_return;
    }
    // Restore points themselves run with automatic maintenance off; here it is asked for.
    const QStringList gc{"-c", "gc.auto=6700", "gc", "--auto", "--quiet"};
    co_await runGit(projectId, gc);
}

// Listing

QList<Checkpoint> RestorePoints::parseLog(const QString& text) {
    QList<Checkpoint> points;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QChar(31));
        if (parts.size() != 3) continue;
        bool number = false;
        const qint64 seconds = parts[2].toLongLong(&number);
        if (!number) continue;
        points << Checkpoint{parts[0], parts[1], QDateTime::fromSecsSinceEpoch(seconds)};
    }
    return points;
}

QCoro::Task<QList<Checkpoint>> RestorePoints::log(QString projectId, QStringList extra) {
    if (hasForeignRepo(projectId)) co_return QList<Checkpoint>{};
    const QStringList arguments =
        QStringList{"log", "--format=%H%x1f%s%x1f%ct", "-n", "30"} + extra;
    const auto output = co_await runGit(projectId, arguments);
    if (!output || output->code != 0) co_return QList<Checkpoint>{};
    co_return parseLog(TextDecoding::lenientUtf8(output->out));
}

QCoro::Task<QList<Checkpoint>> RestorePoints::checkpoints(QString projectId) {
    const auto held = co_await turn(projectId);
    co_return co_await log(projectId, QStringList());
}

QCoro::Task<QList<Checkpoint>> RestorePoints::fileHistory(QString projectId, QString path) {
    // A NUL would cut the argument: git would answer for another file.
    if (PathText::hasControlCharacter(path)) co_return QList<Checkpoint>{};
    const auto held = co_await turn(projectId);
    const QStringList onePath{"--", path};
    co_return co_await log(projectId, onePath);
}

QCoro::Task<std::optional<QString>> RestorePoints::checkpointHead(QString projectId) {
    const auto held = co_await turn(projectId);
    if (hasForeignRepo(projectId)) co_return std::nullopt;
    co_await ensureRepo(projectId);
    const QStringList revParse{"rev-parse", "HEAD"};
    const auto output = co_await runGit(projectId, revParse);
    if (!output || output->code != 0) co_return std::nullopt;
    const QString head = oneLine(output->out);
    if (head.isEmpty()) co_return std::nullopt;
    co_return head;
}

QCoro::Task<QStringList> RestorePoints::changedFiles(QString projectId, QString from, QString to) {
    const auto held = co_await turn(projectId);
    const auto fromId = co_await verifiedCommit(projectId, from);
    const auto toId = co_await verifiedCommit(projectId, to);
    if (!fromId || !toId) co_return QStringList{};
    const QStringList diff{"diff",          "--name-only", "-z",  "--no-ext-diff",
                           "--no-textconv", *fromId,       *toId, "--"};
    // NUL-separated names come unquoted: an accented or quoted name stays the file's name.
    const auto output = co_await runGit(projectId, diff);
    if (!output || output->code != 0) co_return QStringList{};
    co_return TextDecoding::lenientUtf8(output->out).split(QChar(0), Qt::SkipEmptyParts);
}

// Restoring

QCoro::Task<RestoreOutcome> RestorePoints::restore(QString projectId, QString to) {
    const auto held = co_await turn(projectId);
    if (held->acrossProcesses.isBusy())
        co_return RestoreOutcome{FileLock::busyText(gitDir(projectId))};
    if (hasForeignRepo(projectId))
        co_return RestoreOutcome{QStringLiteral("ce workspace a son propre depot git")};
    // Without a repository there is no point to return to.
    if (!QFileInfo::exists(gitDir(projectId)))
        co_return RestoreOutcome{QStringLiteral("aucun point de restauration dans ce projet")};
    m_causes.remove(projectId);
    const bool done = co_await restoreTo(projectId, to, held->acrossProcesses.isHeld());
    if (done) {
        m_files.forgetSeenFiles(projectId);
        co_return RestoreOutcome{};
    }
    const QString cause = m_causes.take(projectId);
    co_return RestoreOutcome{cause.isEmpty() ? QStringLiteral("cause inconnue") : cause};
}

QCoro::Task<bool> RestorePoints::restoreTo(QString projectId, QString to, bool lockHeld) {
    // The point is checked while the workspace is staged: two runs at once, not in turn.
    // Staging alone changes no file; the safety point is committed only for a real point.
    auto checking = verifiedCommit(projectId, to);
    const bool ready = co_await ensureRepo(projectId) && clearStaleLock(projectId, lockHeld);
    if (!ready) {
        co_await checking;
        co_return false;
    }
    auto staging = stageAll(projectId);
    // What git ignores today is in no point: listed before the point's own ignore rules take
    // the place of today's, so that the ignored files the point would overwrite are saved.
    auto listingIgnored = ignoredEntries(projectId);
    const std::optional<QString> id = co_await checking;
    const bool staged = co_await staging;
    const std::optional<QList<QByteArray>> ignored = co_await listingIgnored;
    if (!id) {
        noteCause(projectId, QStringLiteral("point de restauration introuvable : ") + to);
        co_return false;
    }
    if (!staged || !ignored) co_return false;
    if (!co_await stageOverwrittenIgnored(projectId, *id, *ignored)) co_return false;
    // The point after the restore holds the point's tree exactly, and it is a new point only
    // when that tree differs from the state saved first: the index just staged, which the
    // safety point commits. Comparing reads the index alone, so it runs beside that commit.
    const QStringList compare{"diff-index",
                              "--cached",
                              "--quiet",
                              "--no-ext-diff",
                              "--no-textconv",
                              "--ignore-submodules=none",
                              *id,
                              "--"};
    auto comparing = runGit(projectId, compare);
    // Without a saved copy of the present state a restore could not be undone.
    const bool saved = co_await commitStaged(projectId, QStringLiteral("avant retour arriere"));
    const auto compared = co_await comparing;
    if (!saved) co_return false;
    // 0: the same tree, 1: another one; anything else leaves it to a commit of the index.
    const std::optional<bool> differs = compared && (compared->code == 0 || compared->code == 1)
                                            ? std::optional<bool>(compared->code == 1)
                                            : std::nullopt;
    const QString message = "retour au point " + id->left(7);
    // The change from the safety point (HEAD, which the index holds) to the point, and nothing
    // else: git compares the two trees and removes only what the first holds and the second
    // does not, writes only what the second holds, and refuses, before it writes anything, a
    // file changed or made meanwhile in its way. Files neither point names (ignored ones, new
    // ones, empty folders) are not looked at.
    const QStringList readTree{"read-tree", "-m", "-u", "HEAD", *id};
    auto changing = runGit(projectId, readTree);
    // The commit object of the point after needs only the point's tree and the safety point
    // (HEAD by now): it is made while the workspace is being put back, and the branch moves
    // to it once that succeeded.
    std::optional<QString> after;
    if (differs.value_or(false)) {
        const QStringList commitTree{"commit-tree", *id + "^{tree}", "-p", "HEAD", "-m", message};
        const auto made = co_await runGit(projectId, commitTree);
        if (made && made->code == 0) after = oneLine(made->out);
        if (after && after->isEmpty()) after.reset();
    }
    const auto changed = co_await changing;
    if (!changed || changed->code != 0) {
        const QString cause =
            changed ? gitCause(readTree, *changed) : QStringLiteral("git n'a pas pu demarrer");
        // Refused before any write, git leaves the workspace as it was; a write that failed
        // part way leaves the paths of the change to put back as the safety point holds them.
        const QByteArray said = changed ? changed->err : QByteArray();
        const bool refusedFirst = said.contains("not uptodate") ||
                                  said.contains("would be overwritten") ||
                                  said.contains("would be lost") || said.contains("would lose") ||
                                  said.contains("Cannot merge");
        if (changed && !refusedFirst) co_await putBackSafetyPoint(projectId, *id);
        noteCause(projectId, cause);
        co_return false;
    }
    // A point made before nested repositories were kept out may hold one.
    if (!co_await dropNestedRepositories(projectId)) co_return false;
    // When no commit object could be made, the index, which now holds exactly the restored
    // point, is committed instead: no second walk either.
    if (after) {
        const QStringList moveBranch{"update-ref", "-m", "commit: " + message, "HEAD", *after};
        co_await runGit(projectId, moveBranch);
    } else if (differs.value_or(true)) {
        const QStringList commit{"commit", "-q", "-uno", "-m", message};
        co_await runGit(projectId, commit);
    }
    co_return true;
}

QCoro::Task<> RestorePoints::putBackSafetyPoint(QString projectId, QString point) {
    const QStringList diff{"diff-tree",     "-r",   "-z",  "--raw", "--no-renames", "--no-ext-diff",
                           "--no-textconv", "HEAD", point, "--"};
    const auto listed = co_await runGit(projectId, diff);
    if (!listed || listed->code != 0) co_return;
    // ":<mode> <mode> <id> <id> <status>" then the path, each ended by a NUL.
    const QList<QByteArray> fields = listed->out.split('\0');
    QByteArray held;
    const QByteArray workspace = PathText::encodeName(m_files.workspaceURL(projectId));
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray& path = fields[i + 1];
        if (fields[i].endsWith(" A")) {
            // Written by the failed change: the safety point does not hold it.
            ::unlink((workspace + '/' + path).constData());
        } else if (!fields[i].startsWith(":160000 ")) {
            held += path + '\0';
        }
    }
    if (held.isEmpty()) co_return;
    // The index was left as the safety point holds it.
    const QStringList checkout{"checkout-index", "-f", "-z", "--stdin"};
    co_await runGit(projectId, checkout, held);
}

QCoro::Task<std::optional<QList<QByteArray>>> RestorePoints::ignoredEntries(QString projectId) {
    // A folder ignored whole is one entry ("name/"), not every file inside it.
    const QStringList listing{"ls-files",           "-z",         "--others", "--ignored",
                              "--exclude-standard", "--directory"};
    const auto listed = co_await runGit(projectId, listing);
    if (!listed || !listed->started || listed->code != 0) co_return std::nullopt;
    QList<QByteArray> entries;
    for (const QByteArray& entry : listed->out.split('\0'))
        if (!entry.isEmpty()) entries << entry;
    co_return entries;
}

QCoro::Task<bool> RestorePoints::stageOverwrittenIgnored(QString projectId, QString point,
                                                         QList<QByteArray> ignored) {
    if (ignored.isEmpty()) co_return true;
    QSet<QByteArray> files;
    QSet<QByteArray> folders;
    for (const QByteArray& entry : ignored)
        (entry.endsWith('/') ? folders : files).insert(entry);
    const QStringList listing{"ls-tree", "-r", "-z", "--name-only", point};
    const auto listed = co_await runGit(projectId, listing);
    if (!listed || listed->code != 0) co_return false;
    const QByteArray workspace = PathText::encodeName(m_files.workspaceURL(projectId));
    QByteArray overwritten;
    for (const QByteArray& path : listed->out.split('\0')) {
        if (path.isEmpty()) continue;
        bool hit = files.contains(path);
        for (qsizetype slash = path.indexOf('/'); !hit && slash >= 0;
             slash = path.indexOf('/', slash + 1))
            hit = folders.contains(path.left(slash + 1));
        struct stat status {};
        if (hit && ::lstat((workspace + '/' + path).constData(), &status) == 0)
            overwritten += path + '\0';
    }
    if (overwritten.isEmpty()) co_return true;
    // The names as bytes on standard input, however many.
    const QStringList add{"add", "-f", "--pathspec-from-file=-", "--pathspec-file-nul"};
    const auto added = co_await runGit(projectId, add, overwritten);
    co_return added && added->code == 0;
}

QCoro::Task<std::optional<QByteArray>> RestorePoints::blobAt(QString projectId, QString path,
                                                             QString commitId) {
    // A NUL would cut the argument: git would answer for another file.
    if (PathText::hasControlCharacter(path)) co_return std::nullopt;
    const QStringList catFile{"cat-file", "blob", commitId + ":" + path};
    // Standard output alone: git's messages must never pass for the file's content. Only a
    // file's bytes: "show" would answer a folder with a listing of its entries.
    const auto output = co_await runGit(projectId, catFile);
    if (!output || output->code != 0 || output->outCut) co_return std::nullopt;
    co_return output->out;
}

QCoro::Task<std::optional<QString>> RestorePoints::fileContent(QString projectId, QString path,
                                                               QString at) {
    const auto held = co_await turn(projectId);
    if (hasForeignRepo(projectId)) co_return std::nullopt;
    const auto id = co_await verifiedCommit(projectId, at);
    if (!id) co_return std::nullopt;
    const auto bytes = co_await blobAt(projectId, path, *id);
    if (!bytes) co_return std::nullopt;
    co_return TextDecoding::lenientUtf8(*bytes);
}

QCoro::Task<std::variant<RestorePoints::Entry, QString>>
RestorePoints::entryAt(QString projectId, QString path, QString commitId) {
    using Found = std::variant<Entry, QString>;
    // A NUL would cut the argument: git would answer for another file.
    if (PathText::hasControlCharacter(path))
        co_return Found{path + QStringLiteral(" : nom refuse")};
    const QString relative = QDir::cleanPath(path.startsWith(u'/') ? path.mid(1) : path);
    if (relative.isEmpty() || relative == u'.' || relative == QStringLiteral("..") ||
        relative.startsWith(QStringLiteral("../")))
        co_return Found{path + QStringLiteral(" : hors du workspace")};
    const QByteArray wanted = PathText::encodeName(relative);
    // The entry itself, not what it holds; a name that is not UTF-8 would not survive as an
    // argument, so the whole tree is read for it.
    const QStringList listing =
        PathText::hasUndecodedByte(relative)
            ? QStringList{"ls-tree", "-r", "-t", "-z", "--full-tree", commitId}
            : QStringList{"ls-tree", "-z", "--full-tree", commitId, "--", relative};
    const auto listed = co_await runGit(projectId, listing);
    if (!listed || listed->code != 0)
        co_return Found{QStringLiteral("point de restauration introuvable : ") + commitId};
    const QString at = QStringLiteral(" au point ") + commitId.left(7).toLower();
    for (const QByteArray& record : listed->out.split('\0')) {
        // "<mode> <type> <object>\t<path>"
        const qsizetype tab = record.indexOf('\t');
        if (tab < 0 || record.mid(tab + 1) != wanted) continue;
        const QList<QByteArray> head = record.left(tab).split(' ');
        if (head.size() != 3) break;
        const QByteArray& mode = head[0];
        if (mode == "040000")
            co_return Found{path + QStringLiteral(" est un dossier") + at +
                            QStringLiteral(" : seul un fichier ou un lien se restaure seul")};
        if (mode == "160000")
            co_return Found{path + QStringLiteral(" est un depot imbrique") + at +
                            QStringLiteral(" : seul un fichier ou un lien se restaure seul")};
        if (mode != "100644" && mode != "100755" && mode != "120000")
            co_return Found{path + QStringLiteral(" n'est pas un fichier ordinaire") + at};
        const QStringList catFile{"cat-file", "blob", QString::fromLatin1(head[2])};
        // Standard output alone: git's messages must never pass for the file's content.
        const auto blob = co_await runGit(projectId, catFile);
        if (!blob || blob->code != 0 || blob->outCut)
            co_return Found{path + QStringLiteral(" illisible") + at};
        co_return Found{Entry{mode, blob->out}};
    }
    co_return Found{path + QStringLiteral(" n'existe pas") + at};
}

QCoro::Task<RestoreOutcome> RestorePoints::restoreFile(QString projectId, QString path,
                                                       QString to) {
    const auto held = co_await turn(projectId);
    if (held->acrossProcesses.isBusy())
        co_return RestoreOutcome{FileLock::busyText(gitDir(projectId))};
    if (hasForeignRepo(projectId))
        co_return RestoreOutcome{QStringLiteral("ce workspace a son propre depot git")};
    if (!QFileInfo::exists(gitDir(projectId)))
        co_return RestoreOutcome{QStringLiteral("aucun point de restauration dans ce projet")};
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,64}$"));
    if (!hex.match(to).hasMatch())
        co_return RestoreOutcome{QStringLiteral("point de restauration introuvable : ") + to};
    m_causes.remove(projectId);
    const auto failed = [&] {
        const QString cause = m_causes.take(projectId);
        return RestoreOutcome{cause.isEmpty() ? QStringLiteral("cause inconnue") : cause};
    };
    // Reading the entry at "<name>^{commit}" also proves the name a commit: beside the staging
    // of the workspace. Staging alone changes no file.
    auto reading = entryAt(projectId, path, to + "^{commit}");
    const bool ready =
        co_await ensureRepo(projectId) && clearStaleLock(projectId, held->acrossProcesses.isHeld());
    if (!ready) {
        co_await reading;
        co_return failed();
    }
    auto staging = stageAll(projectId);
    const std::variant<Entry, QString> found = co_await reading;
    const bool staged = co_await staging;
    if (const QString* refused = std::get_if<QString>(&found)) co_return RestoreOutcome{*refused};
    if (!staged) co_return failed();
    const Entry& entry = std::get<Entry>(found);
    // The label shows the point's first seven characters; a shorter name is looked up.
    std::optional<QString> id = to;
    if (to.size() < 7) id = co_await verifiedCommit(projectId, to);
    if (!id) co_return failed();
    const bool saved = co_await commitStaged(projectId, "avant retour de " + path);
    if (!saved) co_return failed();
    // Whether the safety point holds the entry: staging the workspace took every one there.
    const auto location = m_files.resolve(projectId, path, WorkspaceFiles::LastLink::keep);
    struct stat status {};
    const bool tracked =
        location && ::lstat(PathText::encodeName(*location).constData(), &status) == 0;
    const WorkspaceFiles::EntryKind kind = entry.mode == "120000" ? WorkspaceFiles::EntryKind::link
                                           : entry.mode == "100755"
                                               ? WorkspaceFiles::EntryKind::executable
                                               : WorkspaceFiles::EntryKind::file;
    if (const auto written = m_files.putBackEntry(projectId, path, entry.bytes, kind); !written)
        co_return RestoreOutcome{written.errorDescription()};
    // Only the one entry changed since the safety point, and the index holds that point: it is
    // staged into it and committed in one run, with no second walk of the workspace. An entry
    // gone from the workspace is unknown to the index, so it is added first. An unchanged
    // entry gives no commit.
    const QString relative = path.startsWith('/') ? path.mid(1) : path;
    const QString message =
        Text::firstCharacters(path + " : version du " + id->left(7).toLower(), 72)
            .replace('\n', ' ');
    if (tracked) {
        const QStringList commitOne{"commit", "-q",        "-uno", "-m",
                                    message,  "--include", "--",   relative};
        co_await runGit(projectId, commitOne);
    } else {
        const QStringList addOne{"add", "--", relative};
        co_await runGit(projectId, addOne);
        const QStringList commit{"commit", "-q", "-uno", "-m", message};
        co_await runGit(projectId, commit);
    }
    co_return RestoreOutcome{};
}

QCoro::Task<QStringList> RestorePoints::uncoveredRepositories(QString projectId, QString point) {
    const auto held = co_await turn(projectId);
    if (hasForeignRepo(projectId) || !QFileInfo::exists(gitDir(projectId))) co_return {};
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,64}$"));
    if (!hex.match(point).hasMatch()) co_return {};
    const QStringList when{"log", "-1", "--format=%ct", point + "^{commit}", "--"};
    auto dating = runGit(projectId, when);
    // Restore points keep every nested repository out of the index: each lists as one
    // untracked "name/" entry, found by its ".git" without running anything of it. Beside them
    // only what was written since the last point is untracked: the listing stays short.
    const QStringList listing{"ls-files", "-z", "--others", "--exclude-standard"};
    const auto listed = co_await runGit(projectId, listing);
    const auto dated = co_await dating;
    if (!listed || listed->code != 0 || !dated || dated->code != 0) co_return {};
    bool number = false;
    const qint64 since = oneLine(dated->out).toLongLong(&number);
    if (!number) co_return {};
    const QByteArray workspace = PathText::encodeName(m_files.workspaceURL(projectId));
    QStringList uncovered;
    for (const QByteArray& entry : listed->out.split('\0')) {
        if (!entry.endsWith('/')) continue;
        const QByteArray folder = workspace + '/' + entry.chopped(1);
        struct stat status {};
        if (::lstat((folder + "/.git").constData(), &status) != 0) continue;
        if (changedSince(folder, since)) uncovered << PathText::decodeName(entry.chopped(1));
    }
    co_return uncovered;
}

// The user's own repository

QCoro::Task<std::optional<QString>> RestorePoints::currentBranch(QString projectId) const {
    const QString workspace = m_files.workspaceURL(projectId);
    const QString gitDir = workspace + "/.git";
    if (!LocalFile::exists(gitDir) || holdsAppOwnedRepo(workspace)) co_return std::nullopt;
    GitRunner::Options options;
    options.appOwnedRepository = false;
    options.mergeChannels = false;
    // A repository the application did not make may have been planted by a command: nothing
    // it configures runs here either.
    const QStringList branchName{
        "-c",        "core.fsmonitor=false", "-c",  "core.hooksPath=/dev/null", "-C", workspace,
        "rev-parse", "--abbrev-ref",         "HEAD"};
    const auto output = co_await GitRunner::runAsync(branchName, options);
    if (!output.started || output.code != 0) co_return std::nullopt;
    const QString name = oneLine(output.out);
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}
