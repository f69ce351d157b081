
#include "store/RestorePoints.h"

#include "core/Text.h"
#include "platform/GitRunner.h"
#include "platform/TextDecoding.h"
#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

using namespace std::chrono_literals;

namespace {

const QString agentEmail = QStringLiteral("agent@korvu.invalid");
const QString markerName = QStringLiteral("lomik-agent-repo");
const QString branch = QStringLiteral("principal");

QString oneLine(const QByteArray& bytes) {
    return TextDecoding::lenientUtf8(bytes).trimmed();
}

} // namespace

RestorePoints::RestorePoints(const ProjectStore& store, WorkspaceFiles& files)
    : m_store(store)
    , m_files(files) {}

// Running git

QString RestorePoints::shadowRepoPath(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + "/shadow.git";
}

std::optional<GitRunner::Output>
RestorePoints::runGit(const QString& projectId, const QStringList& args, bool mergeChannels) const {
    const QString workspace = m_files.workspaceURL(projectId);
    QStringList all = args;
    GitRunner::Options options;
    options.workingDirectory = workspace;
    options.mergeChannels = mergeChannels;
    options.extraEnvironment.insert("GIT_CONFIG_NOSYSTEM", "1");
    options.extraEnvironment.insert("GIT_AUTHOR_NAME", "Korvu");
    options.extraEnvironment.insert("GIT_AUTHOR_EMAIL", agentEmail);
    options.extraEnvironment.insert("GIT_COMMITTER_NAME", "Korvu");
    options.extraEnvironment.insert("GIT_COMMITTER_EMAIL", agentEmail);
    if (m_store.hasCustomWorkspace(projectId)) {
        all = QStringList{"--git-dir", shadowRepoPath(projectId), "--work-tree", workspace} + args;
    } else {
        // Never climb out of the workspace to a repository around it (a home folder kept
        // under git, say): without its own ".git" the workspace has no restore points.
        options.extraEnvironment.insert("GIT_CEILING_DIRECTORIES",
                                        QFileInfo(workspace).absolutePath());
    }
    return GitRunner::run(all, options);
}

std::optional<RestorePoints::GitResult> RestorePoints::git(const QString& projectId,
                                                           const QStringList& args) const {
    const auto output = runGit(projectId, args, true);
    if (!output) return std::nullopt;
    return GitResult{TextDecoding::lenientUtf8(output->out), output->code};
}

std::optional<QString> RestorePoints::verifiedCommit(const QString& projectId,
                                                     const QString& name) const {
    // Only a commit id, never anything git could read as an option or a revision expression.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4,64}$"));
    if (!hex.match(name).hasMatch()) return std::nullopt;
    const auto output =
        runGit(projectId, {"rev-parse", "--verify", "--quiet", name + "^{commit}"}, false);
    if (!output || output->code != 0) return std::nullopt;
    const QString id = oneLine(output->out);
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// The repository

bool RestorePoints::holdsAppOwnedRepo(const QString& workspace) {
    return QFileInfo::exists(workspace + "/.git/" + markerName);
}

bool RestorePoints::hasForeignRepo(const QString& projectId) const {
    if (m_store.hasCustomWorkspace(projectId)) return false;
    const QString gitDir = m_files.workspaceURL(projectId) + "/.git";
    // A ".git" file (a linked worktree, a submodule) also points at a repository of the user's.
    return QFileInfo::exists(gitDir) && !QFileInfo::exists(gitDir + "/" + markerName);
}

QString RestorePoints::shadowExcludes() {
    QStringList lines;
    for (const QString& name : WorkspaceFiles::ignoredDirs())
        lines << name + "/";
    return lines.join('\n') + "\n.git/\n";
}

void RestorePoints::ensureCheckpointRepo(const QString& projectId) {
    if (!m_store.hasCustomWorkspace(projectId)) {
        const QString gitDir = m_files.workspaceURL(projectId) + "/.git";
        if (QFileInfo::exists(gitDir)) return;
        if (!git(projectId, {"init", "-q", "-b", branch})) return;
        QFile marker(gitDir + "/" + markerName);
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) marker.write("1");
        return;
    }
    const QString shadow = shadowRepoPath(projectId);
    if (QFileInfo::exists(shadow)) return;
    git(projectId, {"init", "-q", "-b", branch});
    const QString excludes = ProjectStore::projectFolder(projectId) + "/shadow-excludes";
    QSaveFile file(excludes);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(shadowExcludes().toUtf8());
        file.commit();
    }
    git(projectId, {"config", "core.excludesFile", excludes});
}

bool RestorePoints::commitRestorePoint(const QString& projectId, const QString& label) {
    if (hasForeignRepo(projectId)) return false;
    ensureCheckpointRepo(projectId);
    // Only standard output: a warning on standard error is not a change to save.
    const auto status = runGit(projectId, {"status", "--porcelain"}, false);
    if (!status || status->code != 0) return false;
    if (status->out.trimmed().isEmpty()) return true;
    const auto added = git(projectId, {"add", "-A"});
    if (!added || added->code != 0) return false;
    // Changes git cannot stage (inside a nested repository) leave nothing to commit: the
    // state is as saved as it can be.
    const auto staged = git(projectId, {"diff", "--cached", "--quiet"});
    if (staged && staged->code == 0) return true;
    QString message = Text::firstCharacters(label, 72).replace('\n', ' ');
    if (message.isEmpty()) message = QStringLiteral("point de restauration");
    const auto committed = git(projectId, {"commit", "-q", "-m", message});
    return committed && committed->code == 0;
}

void RestorePoints::checkpoint(const QString& projectId, const QString& label) {
    commitRestorePoint(projectId, label);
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

QList<Checkpoint> RestorePoints::checkpoints(const QString& projectId) {
    if (hasForeignRepo(projectId)) return {};
    const auto output = runGit(projectId, {"log", "--format=%H%x1f%s%x1f%ct", "-n", "30"}, false);
    if (!output || output->code != 0) return {};
    return parseLog(TextDecoding::lenientUtf8(output->out));
}

QList<Checkpoint> RestorePoints::fileHistory(const QString& projectId, const QString& path) {
    if (hasForeignRepo(projectId)) return {};
    const auto output =
        runGit(projectId, {"log", "--format=%H%x1f%s%x1f%ct", "-n", "30", "--", path}, false);
    if (!output || output->code != 0) return {};
    return parseLog(TextDecoding::lenientUtf8(output->out));
}

std::optional<QString> RestorePoints::checkpointHead(const QString& projectId) {
    if (hasForeignRepo(projectId)) return std::nullopt;
    ensureCheckpointRepo(projectId);
    const auto output = runGit(projectId, {"rev-parse", "HEAD"}, false);
    if (!output || output->code != 0) return std::nullopt;
    const QString head = oneLine(output->out);
    if (head.isEmpty()) return std::nullopt;
    return head;
}

QStringList RestorePoints::changedFiles(const QString& projectId, const QString& from,
                                        const QString& to) {
    const auto fromId = verifiedCommit(projectId, from);
    const auto toId = verifiedCommit(projectId, to);
    if (!fromId || !toId) return {};
    // NUL-separated names come unquoted: an accented or quoted name stays the file's name.
    const auto output =
        runGit(projectId, {"diff", "--name-only", "-z", *fromId, *toId, "--"}, false);
    if (!output || output->code != 0) return {};
    return TextDecoding::lenientUtf8(output->out).split(QChar(0), Qt::SkipEmptyParts);
}

// Restoring

bool RestorePoints::restore(const QString& projectId, const QString& to) {
    if (hasForeignRepo(projectId)) return false;
    const auto id = verifiedCommit(projectId, to);
    if (!id) return false;
    // Without a saved copy of the present state a restore could not be undone.
    if (!commitRestorePoint(projectId, QStringLiteral("avant retour arriere"))) return false;
    const auto reset = git(projectId, {"read-tree", "--reset", "-u", *id});
    if (!reset || reset->code != 0) return false;
    git(projectId, {"clean", "-qfd"});
    checkpoint(projectId, "retour au point " + id->left(7));
    m_files.forgetSeenFiles(projectId);
    return true;
}

std::optional<QByteArray> RestorePoints::blobAt(const QString& projectId, const QString& path,
                                                const QString& commitId) const {
    // Standard output alone: git's messages must never pass for the file's content. Only a
    // file's bytes: "show" would answer a folder with a listing of its entries.
    const auto output = runGit(projectId, {"cat-file", "blob", commitId + ":" + path}, false);
    if (!output || output->code != 0) return std::nullopt;
    return output->out;
}

std::optional<QString> RestorePoints::fileContent(const QString& projectId, const QString& path,
                                                  const QString& at) {
    if (hasForeignRepo(projectId)) return std::nullopt;
    const auto id = verifiedCommit(projectId, at);
    if (!id) return std::nullopt;
    const auto bytes = blobAt(projectId, path, *id);
    if (!bytes) return std::nullopt;
    return TextDecoding::lenientUtf8(*bytes);
}

bool RestorePoints::restoreFile(const QString& projectId, const QString& path, const QString& to) {
    if (hasForeignRepo(projectId)) return false;
    const auto id = verifiedCommit(projectId, to);
    if (!id) return false;
    const auto bytes = blobAt(projectId, path, *id);
    if (!bytes) return false;
    if (!commitRestorePoint(projectId, "avant retour de " + path)) return false;
    if (!m_files.writeFileBytes(projectId, path, *bytes)) return false;
    checkpoint(projectId, path + " : version du " + id->left(7));
    return true;
}

// The user's own repository

std::optional<QString> RestorePoints::currentBranch(const QString& projectId) const {
    const QString workspace = m_files.workspaceURL(projectId);
    const QString gitDir = workspace + "/.git";
    if (!QFileInfo::exists(gitDir) || QFileInfo::exists(gitDir + "/" + markerName))
        return std::nullopt;
    GitRunner::Options options;
    options.appOwnedRepository = false;
    options.mergeChannels = false;
    const auto output =
        GitRunner::run({"-C", workspace, "rev-parse", "--abbrev-ref", "HEAD"}, options);
    if (!output || output->code != 0) return std::nullopt;
    const QString name = oneLine(output->out);
    if (name.isEmpty()) return std::nullopt;
    return name;
}
