#include "platform/Sandbox.h"

#include "core/AppPaths.h"
#include "platform/GroupProcess.h"
#include "platform/ProcessWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Options of every sandboxed run. A PID namespace of its own keeps the command away from the
// other processes of the user (/proc/<pid>/root leads into their view of the file system, and
// root could write through it); a session of its own keeps it away from any terminal. Started
// by root, bubblewrap would leave the command root's capabilities, with which it could mount
// the read-only file system writable again: none are kept.
const QStringList isolationOptions{
    "--cap-drop", "ALL",           "--ro-bind",     "/",
    "/",          "--dev",         "/dev",          "--proc",
    "/proc",      "--unshare-pid", "--new-session", "--die-with-parent"};

// Variables that lead to the desktop session's agents: the ssh agent signs with the user's
// keys, and the display servers take input from anyone holding their address and cookie.
const QStringList sessionVariables{"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "DISPLAY",
                                   "WAYLAND_DISPLAY", "XAUTHORITY"};

// The path with its links resolved when it exists, else cleaned up.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool strictlyInside(const QString& path, const QString& folder) {
    if (folder == "/") return path.size() > 1 && path.startsWith('/');
    return path.startsWith(folder + '/');
}

QString homeFolder() {
    return resolved(QDir::homePath());
}

// An XDG base folder from the environment, or its usual place under the home.
QString xdgFolder(const char* variable, const QString& underHome) {
    const QString set = qEnvironmentVariable(variable);
    return resolved(set.isEmpty() ? QDir::homePath() + "/" + underHome : set);
}

QString runtimeFolder() {
    const QString set = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return resolved(set.isEmpty() ? QString("/run/user/%1").arg(::getuid()) : set);
}

// Tool folders: caches and the few configuration folders that command-line tools write on
// their own. Never the whole settings folder: autostart entries, user services and git's
// global configuration live there.
QStringList toolFolders() {
    const QString home = QDir::homePath();
    QStringList folders{home + "/.cache", home + "/.npm", home + "/.ollama"};
    const QString cache = xdgFolder("XDG_CACHE_HOME", ".cache");
    folders << cache;
    QStringList configs{home + "/.config"};
    if (const QString config = xdgFolder("XDG_CONFIG_HOME", ".config"); config != configs[0])
        configs << config;
    for (const QString& config : configs)
        for (const char* tool : {"configstore", "yarn", "matplotlib", "blender"})
            folders << config + "/" + tool;
    return folders;
}

// The unix:path= sockets of the session bus address (a bus may list several addresses).
QStringList sessionBusSockets() {
    QStringList sockets;
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    for (const QString& entry : address.split(';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith("unix:")) continue;
        for (const QString& pair : entry.mid(5).split(',', Qt::SkipEmptyParts)) {
            if (!pair.startsWith("path=")) continue;
            sockets << QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(5).toUtf8()));
        }
    }
    return sockets;
}

// Files that must not be reached from inside: the X cookie and the ssh agent's socket,
// wherever the session keeps them.
QStringList sessionSecretFiles() {
    QStringList files{QDir::homePath() + "/.Xauthority"};
    for (const char* variable : {"XAUTHORITY", "SSH_AUTH_SOCK"})
        if (const QString set = qEnvironmentVariable(variable); set.startsWith('/')) files << set;
    return files;
}

// One mount of the sandbox. Mounts go in by depth, so a folder never hides one inside it;
// of several at one path only the one of the highest rank goes in.
struct Mount {
    enum Rank {
        keptInPlace,
        writable,
        hidden,
        readOnly
    };
    Rank rank;
    QString path;
    QStringList options;
};

int depth(const QString& path) {
    return int(path.split('/', Qt::SkipEmptyParts).size());
}

} // namespace

QString Sandbox::temporaryFoldersRoot() {
    return xdgFolder("XDG_STATE_HOME", ".local/state") + "/korvu/tmp";
}

QString Sandbox::privateTemporaryFolder(const QString& workspace) {
    const QByteArray key = resolved(workspace).toUtf8();
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    return temporaryFoldersRoot() + "/" + name;
}

namespace {

// The lock beside a private temporary folder. Each process that runs commands in it holds it
// shared until it ends; emptying takes it alone, only for the moment of moving the folder out.
QString temporaryFolderLock(const QString& folder) {
    return folder + QStringLiteral(".lock");
}

int openTemporaryFolderLock(const QString& folder) {
    return ::open(QFile::encodeName(temporaryFolderLock(folder)).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The folders this process uses, with the descriptors of their locks.
QMutex keptMutex;
QHash<QString, int> kept;

// Marks the folder as used by this process, for as long as it runs or until its project ends.
void keepTemporaryFolder(const QString& folder) {
    const QMutexLocker locker(&keptMutex);
    if (kept.contains(folder)) return;
    const int fd = openTemporaryFolderLock(folder);
    if (fd < 0) return;
    // Held alone only by a process moving the folder away, which takes no time: no wait to
    // speak of, and no command can reach this lock (its folder is out of the sandbox's sight).
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    kept.insert(folder, fd);
}

void letGoOfTemporaryFolder(const QString& folder) {
    const QMutexLocker locker(&keptMutex);
    if (const auto found = kept.constFind(folder); found != kept.cend()) {
        ::close(*found);
        kept.erase(found);
    }
}

// Moves the folder out of its place when no process uses it; the name it went to, if any.
// The lock file stays: a process that opened it a moment ago locks the same file.
std::optional<QString> takeAwayUnused(const QString& folder) {
    const int fd = openTemporaryFolderLock(folder);
    if (fd < 0) return std::nullopt;
    std::optional<QString> moved;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QString gone = QFileInfo(folder).path() + QStringLiteral("/.gone-") +
                             QFileInfo(folder).fileName() + u'-' +
                             QString::number(QRandomGenerator::global()->generate64(), 36);
        if (QFileInfo(folder).exists() && QFile::rename(folder, gone)) moved = gone;
    }
    ::close(fd);
    return moved;
}

void removeInBackground(const QStringList& folders) {
    if (folders.isEmpty()) return;
    std::thread([folders] {
        for (const QString& folder : folders)
            QDir(folder).removeRecursively();
    }).detach();
}

} // namespace

void Sandbox::clearTemporaryFolders() {
    const QDir root(temporaryFoldersRoot());
    if (!root.exists()) return;
    QStringList away;
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        // Left by an emptying that the end of its process cut short.
        if (entry.fileName().startsWith(QStringLiteral(".gone-"))) {
            away << entry.filePath();
            continue;
        }
        if (const std::optional<QString> moved = takeAwayUnused(entry.filePath())) away << *moved;
    }
    removeInBackground(away);
}

void Sandbox::removeTemporaryFolder(const QString& workspace) {
    const QString folder = privateTemporaryFolder(workspace);
    letGoOfTemporaryFolder(folder);
    if (const std::optional<QString> moved = takeAwayUnused(folder)) removeInBackground({*moved});
}

QStringList Sandbox::bwrapArguments(const QString& workspace, const QStringList& readOnlyInside) {
    QList<Mount> mounts;
    // The shared /tmp holds the sockets of the user's other programs (terminal multiplexers,
    // ssh agents, the X server): the command gets the project's own folder there instead, so
    // that its commands and its background server still meet. The folders live where no
    // sandboxed command can write, so none can swap one for a link.
    const QString privateTemporary = privateTemporaryFolder(workspace);
    QDir().mkpath(temporaryFoldersRoot());
    keepTemporaryFolder(privateTemporary);
    QDir().mkpath(privateTemporary);
    for (const QString& folder : {temporaryFoldersRoot(), privateTemporary})
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    if (const QFileInfo folder(privateTemporary); folder.isDir() && !folder.isSymLink())
        mounts.append({Mount::writable, "/tmp", {"--bind", resolved(privateTemporary), "/tmp"}});
    else
        mounts.append({Mount::writable, "/tmp", {"--tmpfs", "/tmp"}});
    QStringList writableFolders{QStringLiteral("/var/tmp")};
    writableFolders << toolFolders();
    for (const QString& folder : writableFolders) {
        const QString path = resolved(folder);
        mounts.append({Mount::writable, path, {"--bind-try", path, path}});
    }
    const QString work = resolved(workspace);
    mounts.append({Mount::writable, work, {"--bind", work, work}});

    // The desktop session's services: the runtime folder (the bus, the keyring's and the
    // service manager's sockets, the display server) becomes an empty folder; a bus socket
    // elsewhere is covered by an empty file.
    const QString runtime = runtimeFolder();
    QStringList hiddenPaths;
    if (QFileInfo(runtime).isDir()) {
        mounts.append({Mount::hidden, runtime, {"--perms", "0700", "--tmpfs", runtime}});
        hiddenPaths << runtime;
    }
    // The application's own folder: its records, restore repositories and the lock files by
    // which its processes take turns over them. A command that could open a lock file could
    // hold it, read-only as it is, and keep the application waiting; a workspace inside is
    // bound again, deeper.
    if (const QString data = resolved(AppPaths::dataDir());
        data != resolved(workspace) && QFileInfo(data).isDir())
        mounts.append({Mount::hidden, data, {"--perms", "0700", "--tmpfs", data}});
    // Other projects' temporary folders.
    if (QFileInfo(temporaryFoldersRoot()).isDir()) {
        const QString root = resolved(temporaryFoldersRoot());
        mounts.append({Mount::hidden, root, {"--perms", "0700", "--tmpfs", root}});
        hiddenPaths << root;
    }
    for (const QString& socket : sessionBusSockets() + sessionSecretFiles()) {
        const QString path = resolved(socket);
        if (!QFileInfo::exists(path) || path == runtime || strictlyInside(path, runtime)) continue;
        mounts.append({Mount::hidden, path, {"--ro-bind", "/dev/null", path}});
        hiddenPaths << path;
    }

    // A folder that the desktop reads by its path, inside a writable folder, could be moved
    // away and rebuilt under the same path (an autostart entry in a new home). The first
    // folder on its way below the writable one stays read-only, and a mount point cannot be
    // renamed; writable folders deeper inside are opened again after it.
    QStringList kept{homeFolder(), xdgFolder("XDG_CONFIG_HOME", ".config"),
                     xdgFolder("XDG_DATA_HOME", ".local/share"),
                     xdgFolder("XDG_STATE_HOME", ".local/state")};
    kept << hiddenPaths;
    QStringList writablePaths;
    for (const Mount& mount : mounts)
        if (mount.rank == Mount::writable) writablePaths << mount.path;
    for (const QString& path : kept) {
        if (!QFileInfo::exists(path)) continue;
        for (const QString& folder : writablePaths) {
            if (!strictlyInside(path, folder)) continue;
            const QString below =
                path.mid(folder == "/" ? 1 : folder.size() + 1).section('/', 0, 0);
            const QString first = (folder == "/" ? QString() : folder) + "/" + below;
            mounts.append({Mount::keptInPlace, first, {"--ro-bind", first, first}});
        }
    }

    for (const QString& inside : readOnlyInside) {
        const QString path = resolved(inside);
        mounts.append({Mount::readOnly, path, {"--ro-bind-try", path, path}});
    }

    std::stable_sort(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) {
        const int da = depth(a.path), db = depth(b.path);
        if (da != db) return da < db;
        return a.path != b.path ? a.path < b.path : a.rank < b.rank;
    });
    QStringList args = isolationOptions;
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const bool replaced = i + 1 < mounts.size() && mounts[i + 1].path == mounts[i].path;
        if (!replaced) args << mounts[i].options;
    }
    for (const QString& variable : sessionVariables)
        args << "--unsetenv" << variable;
    args << "--setenv"
         << "TMPDIR"
         << "/tmp"
         << "--";
    return args;
}

namespace {

// The kernel's sandboxing interface for unprivileged processes (Landlock). Its headers on
// older systems lack the scopes, so the few values are written out.
constexpr long createRulesetCall = 444;
constexpr long restrictSelfCall = 446;
constexpr std::uint32_t askVersion = 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1;
constexpr long firstVersionWithScopes = 6;

struct RulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

} // namespace

bool Sandbox::abstractSocketsScoped() {
    static const bool result =
        ::syscall(createRulesetCall, nullptr, 0, askVersion) >= firstVersionWithScopes;
    return result;
}

bool Sandbox::confineChild(bool scoped) {
    if (!scoped) return true;
    // Required to restrict oneself without privileges; bubblewrap sets it anyway.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    RulesetAttributes attributes;
    attributes.scoped = scopeAbstractUnixSocket;
    const long ruleset = ::syscall(createRulesetCall, &attributes, sizeof attributes, 0);
    if (ruleset < 0) return false;
    const bool done = ::syscall(restrictSelfCall, ruleset, 0) == 0;
    ::close(int(ruleset));
    return done;
}

namespace {

// The answer of the one real run, once there is one (nothing inside: usable); on the main
// thread only.
std::optional<std::optional<QString>> reasonAnswer;

QString missingProgram(const QString& program) {
    return QStringLiteral("%1 est introuvable (paquet bubblewrap)").arg(program);
}

void startProbe(GroupProcess& probe, const QString& program) {
    probe.confine();
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, isolationOptions + QStringList{"--", "/bin/true"});
}

// What a finished run says: nothing when it succeeded, else why.
std::optional<QString> verdict(GroupProcess& probe, const QString& program) {
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) return std::nullopt;
    // Its first line says what the system refused ("Creating new namespace failed...").
    const QString said = QString::fromLocal8Bit(probe.readAll()).trimmed().section(u'\n', 0, 0);
    if (!said.isEmpty()) return said.left(200);
    return QStringLiteral("%1 a echoue (code %2)").arg(program).arg(probe.exitCode());
}

} // namespace

std::optional<QString> Sandbox::probe(const QString& program) {
    if (!QFileInfo(program).isExecutable()) return missingProgram(program);
    GroupProcess probe;
    startProbe(probe, program);
    if (!probe.waitForStarted(5000))
        return QStringLiteral("%1 ne demarre pas : %2").arg(program, probe.errorString());
    if (!probe.waitForFinished(5000)) {
        probe.stopGroupAndWait(std::chrono::milliseconds(500));
        return QStringLiteral("%1 ne repond pas").arg(program);
    }
    return verdict(probe, program);
}

std::optional<QString> Sandbox::unusableReason() {
    if (!reasonAnswer) reasonAnswer = probe(bwrapPath);
    return *reasonAnswer;
}

bool Sandbox::usable() {
    return !unusableReason();
}

QCoro::Task<bool> Sandbox::checkUsable() {
    if (reasonAnswer) co_return !*reasonAnswer;
    std::optional<QString> reason;
    if (!QFileInfo(bwrapPath).isExecutable()) {
        reason = missingProgram(bwrapPath);
    } else {
        GroupProcess probe;
        startProbe(probe, bwrapPath);
        if (!co_await ProcessWait::started(probe, std::chrono::seconds(5))) {
            reason = QStringLiteral("%1 ne demarre pas : %2").arg(bwrapPath, probe.errorString());
        } else if (!co_await ProcessWait::finished(probe, std::chrono::seconds(5))) {
            probe.stopGroupAndWait(std::chrono::milliseconds(500));
            reason = QStringLiteral("%1 ne repond pas").arg(bwrapPath);
        } else {
            reason = verdict(probe, bwrapPath);
        }
    }
    // A run that another caller finished first keeps its answer: one answer per process.
    if (!reasonAnswer) reasonAnswer = reason;
    co_return !*reasonAnswer;
}

void Sandbox::createCaches() {
    // A cache that does not exist yet could not be bound, and the first npm install or pip
    // download would find it read-only; the settings folders are left to their tools.
    for (const QString& folder : {QDir::homePath() + "/.cache", QDir::homePath() + "/.npm",
                                  xdgFolder("XDG_CACHE_HOME", ".cache")})
        QDir().mkpath(folder);
}

QProcessEnvironment Sandbox::insideEnvironment(QProcessEnvironment environment) {
    for (const QString& variable : sessionVariables)
        environment.remove(variable);
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    return environment;
}

Sandbox::Invocation Sandbox::invocation(const QString& command, const QString& workspace,
                                        bool sandboxEnabled, const QStringList& readOnlyInside) {
    if (sandboxEnabled && usable()) {
        createCaches();
        return {bwrapPath,
                bwrapArguments(workspace, readOnlyInside) + QStringList{shell, "-c", command},
                true};
    }
    return {shell, {"-c", command}, false};
}
