/*
 * Answers questions about a project's two folders: the workspace, where work happens, and the
 * reference folder, whose texts and images are gathered as context. Outline, launch target and
 * entry page all come from a tree walked afresh at each call, so they follow the disk and nothing
 * has to be invalidated; only the runtime probe is cached. Imports into either folder go through
 * one copy helper that picks a free name. Changes to the reference folder end by listing it again
 * into the project record and emitting projectsChanged.
 */
#include "core/Text.h"
#include "core/Utf8File.h"
#include "platform/RuntimeProbe.h"
#include "store/LocalFile.h"
#include "store/ProjectManager.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Built from the project's own folder under rootDir(), so reference files stay there even when the
// project has a custom workspace.
QString referenceFolder(const QString& projectId) {
    return ProjectManager::rootDir() + u'/' + projectId + QStringLiteral("/files");
}

// The name itself in `folder` when free, else base_2.ext, base_3.ext and so on.
QString freeNameIn(const QString& folder, const QString& name) {
    // A dot that comes first or last does not start an extension: ".env" gives ".env_2", while
    // "photo.png" gives "photo_2.png" and "a.tar.gz" gives "a.tar_2.gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    QString candidate = name;
    for (int n = 2; LocalFile::exists(folder + u'/' + candidate); ++n) {
        candidate = base + u'_' + QString::number(n);
        if (hasExtension) candidate += u'.' + extension;
    }
    return candidate;
}

// Copies a chosen file, or a folder with all its content, into `folder` under a free name;
// the name used, or nothing.
std::optional<QString> copyInto(const QString& folder, const QUrl& source) {
    // cleanPath drops a trailing slash; without it, fileName() would be empty for a folder chosen
    // as "/x/docs/" and the import would be refused.
    const QString from = QDir::cleanPath(source.toLocalFile());
    const QString name = QFileInfo(from).fileName();
    if (source.toLocalFile().isEmpty() || name.isEmpty()) return std::nullopt;
    const QString target = freeNameIn(folder, name);
    const QString to = folder + u'/' + target;
    if (!QFileInfo(from).isDir()) {
        if (!QFile::copy(from, to)) return std::nullopt;
        return target;
    }
    // The chosen folder's content is copied; links inside it stay links, never followed.
    std::error_code error;
    // The canonical path matters when the chosen folder is itself a link: with copy_symlinks, only
    // the link would be copied instead of the content.
    fs::copy(LocalFile::toFs(QFileInfo(from).canonicalFilePath()), LocalFile::toFs(to),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // A folder copy can fail halfway, so what was already written is removed. The target name
        // was free before, so nothing that existed earlier is lost.
        fs::remove_all(LocalFile::toFs(to), error);
        return std::nullopt;
    }
    return target;
}

// Visits every node depth-first in tree order; `visit` answers whether to enter a folder.
void visitTree(const QList<FileNode>& nodes, int depth,
               const std::function<bool(const FileNode&, int)>& visit) {
    for (const FileNode& node : nodes) {
        if (visit(node, depth) && node.children) visitTree(*node.children, depth + 1, visit);
    }
}

// Shared by all projects and kept until the process ends: a runtime installed meanwhile shows up
// only after a restart.
std::optional<QString> cachedRuntimes;

} // namespace

// Since the folder is created here, callers that only ask a question, such as launchTarget() or
// entryPage(), also bring the workspace into being.
QList<FileNode> ProjectManager::workspaceTree(const QString& projectId) {
    const QString workspace = workspaceURL(projectId);
    QDir().mkpath(workspace);
    return walk(workspace, QString(), 0);
}

QString ProjectManager::workspaceOutline(const QString& projectId, int limit) {
    QStringList lines;
    const std::function<void(const QList<FileNode>&, const QString&)> emitList =
        [&](const QList<FileNode>& nodes, const QString& indent) {
            for (const FileNode& node : nodes) {
                // The count is shared by every level, so once it is reached the enclosing loops
                // also stop at their next entry.
                if (lines.size() >= limit) return;
                lines.append(indent + node.name +
                             (node.isDirectory ? QStringLiteral("/") : QString()));
                if (node.isDirectory && node.children)
                    emitList(*node.children, indent + QStringLiteral("  "));
            }
        };
    emitList(workspaceTree(projectId), QString());
    if (lines.isEmpty()) return QStringLiteral("(workspace vide)");
    if (lines.size() >= limit) lines.append(QStringLiteral("... (tronque)"));
    return lines.join(u'\n');
}

QCoro::Task<QString> ProjectManager::environmentSummary(QString projectId) {
    if (!cachedRuntimes) {
        const QString runtimes = co_await RuntimeProbe::runAll();
        // Checked again because another call may have filled the cache while this one was
        // suspended; the first result stays.
        if (!cachedRuntimes) cachedRuntimes = runtimes;
    }
    co_return QStringLiteral("Machine : ") + RuntimeProbe::operatingSystem() +
        QStringLiteral(", ") + QString::number(QThread::idealThreadCount()) +
        QStringLiteral(" coeurs.\nDossier de travail : ") + workspaceURL(projectId) +
        QStringLiteral("\nDisponible : ") + *cachedRuntimes;
}

std::optional<QString> ProjectManager::projectMemory(const QString& projectId) {
    const QString workspace = workspaceURL(projectId);
    const QString memory = workspace + QStringLiteral("/KORVU.md");
    // A memory file under an earlier name is renamed on first read. LOMIK.md is tried first; once
    // KORVU.md exists the loop stops, so a TIRVA.md beside it is left untouched.
    for (const QString& earlier : {QStringLiteral("LOMIK.md"), QStringLiteral("TIRVA.md")}) {
        if (LocalFile::exists(memory)) break;
        if (LocalFile::exists(workspace + u'/' + earlier))
            QFile::rename(workspace + u'/' + earlier, memory);
    }
    // Read through the workspace guard: a memory file linked from elsewhere is not read.
    const auto location = resolve(projectId, QStringLiteral("KORVU.md"), LastLink::follow);
    if (!location) return std::nullopt;
    const auto text = Utf8File::read(*location);
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return Text::firstCharacters(trimmed, 4000);
}

// Images, recognised by extension alone, are collected as base64; any other file is tried as text
// and adds at most 3000 characters under a header with its name. Folders and files that cannot be
// read are skipped without failing the whole.
ProjectManager::ReferenceContext ProjectManager::referenceContext(const QString& projectId) {
    static const QStringList imageExtensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"),
    };
    ReferenceContext context;
    const QString folder = referenceFolder(projectId);
    for (const ProjectFile& file : listReferenceFiles(projectId)) {
        if (file.isDirectory) continue;
        const QString location = folder + u'/' + file.name;
        const QString extension = QFileInfo(file.name).suffix().toLower();
        if (imageExtensions.contains(extension)) {
            const QFileInfo info(location);
            // The size is tested before reading so that a huge file is never loaded. 11,999,999
            // bytes become 16,000,000 base64 characters.
            if (!info.isFile() || info.size() > 11'999'999) continue;
            QFile image(location);
            if (!image.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = image.readAll();
            // Tested again on the bytes really read, as the file may have grown since its size was
            // taken.
            if (image.error() != QFileDevice::NoError || bytes.size() > 11'999'999) continue;
            context.images.append(QString::fromLatin1(bytes.toBase64()));
        } else {
            const auto text = Utf8File::read(location);
            if (!text) continue;
            context.text += QStringLiteral("\n--- ") + file.name + QStringLiteral(" ---\n") +
                            Text::firstCharacters(*text, 3000) + u'\n';
        }
    }
    return context;
}

// Lists the top level only, hidden entries left out. A missing folder gives an empty list, and
// folders report a size of 0.
QList<ProjectFile> ProjectManager::listReferenceFiles(const QString& projectId) {
    QFileInfoList entries =
        QDir(referenceFolder(projectId))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare equal, and the stable sort leaves them in the order
    // the folder gave them.
    std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    QList<ProjectFile> files;
    for (const QFileInfo& entry : std::as_const(entries))
        files.append({entry.fileName(), entry.fileName(), entry.isDir(),
                      entry.isDir() ? 0 : std::max<qint64>(entry.size(), 0)});
    return files;
}

// An unknown project is ignored, without a signal. Otherwise projectsChanged is emitted even when
// the list is the same as before.
void ProjectManager::refreshReferenceFiles(const QString& projectId) {
    const auto found = std::find_if(m_projects.begin(), m_projects.end(),
                                    [&](const Project& p) { return p.id == projectId; });
    if (found == m_projects.end()) return;
    found->referenceFiles = listReferenceFiles(projectId);
    emit projectsChanged();
}

// A source that cannot be copied is left out of the count and the others go on. Importing the same
// file twice keeps both, the second as name_2.
int ProjectManager::importReferenceFiles(const QString& projectId, const QList<QUrl>& urls) {
    const QString folder = referenceFolder(projectId);
    QDir().mkpath(folder);
    int copied = 0;
    for (const QUrl& url : urls) {
        if (copyInto(folder, url)) ++copied;
    }
    refreshReferenceFiles(projectId);
    return copied;
}

void ProjectManager::deleteReferenceFile(const QString& projectId, const QString& name) {
    // Only an entry of the reference folder itself, never a path leading elsewhere.
    const bool plainName = !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
                           name != QLatin1String("..");
    if (plainName) {
        // Removes a folder with its content, but for a link only the link itself. A failure is not
        // reported; the listing made afterwards shows the entry still there.
        std::error_code error;
        fs::remove_all(LocalFile::toFs(referenceFolder(projectId) + u'/' + name), error);
    }
    refreshReferenceFiles(projectId);
}

std::optional<QString> ProjectManager::importIntoWorkspace(const QString& projectId,
                                                           const QUrl& from) {
    const QString workspace = workspaceURL(projectId);
    QDir().mkpath(workspace);
    return copyInto(workspace, from);
}

// Tries three kinds in order: an .app folder, then a start script at the workspace root, then a
// web page. The first found wins, so a site that also has a run.sh is launched by its script.
std::optional<ProjectManager::LaunchTarget> ProjectManager::launchTarget(const QString& projectId) {
    std::optional<QString> bundle;
    visitTree(workspaceTree(projectId), 0, [&](const FileNode& node, int depth) {
        if (bundle || !node.isDirectory) return false;
        if (node.name.endsWith(QLatin1String(".app"))) {
            bundle = node.path;
            return false;
        }
        // Folders at depths 0 and 1 are entered, so a bundle is found down to depth 2, as in
        // build/Release/Demo.app. The bundle itself is never entered.
        return depth <= 1;
    });
    if (bundle) return LaunchTarget{LaunchTarget::Kind::app, *bundle};

    // A script that resolve() refuses is passed over and the next name is tried.
    for (const QString& script :
         {QStringLiteral("run.sh"), QStringLiteral("lancer.sh"), QStringLiteral("start.sh")}) {
        const auto location = resolve(projectId, script, LastLink::follow);
        if (location && LocalFile::exists(*location))
            return LaunchTarget{LaunchTarget::Kind::script, script};
    }
    if (const auto page = entryPage(projectId))
        return LaunchTarget{LaunchTarget::Kind::site, *page};
    return std::nullopt;
}

std::optional<QString> ProjectManager::entryPage(const QString& projectId) {
    std::optional<QString> best;
    int bestScore = 0;
    visitTree(workspaceTree(projectId), 0, [&](const FileNode& node, int depth) {
        if (node.isDirectory) return true;
        const QString lowered = node.name.toLower();
        if (!lowered.endsWith(QLatin1String(".html")) && !lowered.endsWith(QLatin1String(".htm")))
            return false;
        // The lowest score wins: index.html at depth 2 scores 2 and beats about.html at the root,
        // which scores 100. On a tie the first in tree order stays.
        const int score = lowered == QLatin1String("index.html") ? depth : depth + 100;
        if (!best || score < bestScore) {
            best = node.path;
            bestScore = score;
        }
        return false;
    });
    return best;
}

// Makes a folder name from a project name, keeping ASCII letters, digits, "_" and "-": "Café 2"
// becomes "Caf__2". No slash or dot survives, so the result is always a single path component.
QString ProjectManager::uniqueSafeName(const QString& name) {
    QString base;
    // One "_" per Unicode scalar, not per UTF-16 unit.
    for (const char32_t scalar : name.toUcs4()) {
        const bool kept = (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
                          (scalar >= '0' && scalar <= '9') || scalar == '_' || scalar == '-';
        base.append(kept ? QChar(scalar) : QLatin1Char('_'));
    }
    // True for an empty name as well, since 0 equals 0; a name with no kept character but "_"
    // falls back the same way.
    if (base.count(QLatin1Char('_')) == base.size()) base = QStringLiteral("projet");

    const QDir root(rootDir());
    QString candidate = base;
    // With "site" and "site_2" on disk the result is "site_3". The folder is not created here.
    for (int suffix = 2; LocalFile::exists(root.filePath(candidate)); ++suffix)
        candidate = base + QLatin1Char('_') + QString::number(suffix);
    return candidate;
}

// mkpath also creates the project folder itself when missing and leaves existing folders as they
// are, so repeated calls do no harm.
void ProjectManager::ensureProjectFolders(const QString& projectId) {
    QDir project(rootDir() + QLatin1Char('/') + projectId);
    for (const QString& sub :
         {QStringLiteral("files"), QStringLiteral("chat"), QStringLiteral("workspace")})
        project.mkpath(sub);
}
