/*
 * Gathers what can be told about a project's workspace and reference files: a tree or text
 * outline, a machine summary, the memory text, the reference texts and images, and what could be
 * launched. It also brings outside files in and deletes reference files. Methods that list or fill
 * a folder first ask the store to make it, and both kinds of import share one copy routine that
 * never overwrites. The launch target and entry page are chosen from a file tree, which a caller
 * can pass in to avoid a second walk of the disk.
 */
#include "store/WorkspaceContext.h"

#include "core/PathText.h"
#include "core/Text.h"
#include "core/Utf8File.h"
#include "platform/HeldDirectory.h"
#include "platform/RuntimeProbe.h"
#include "platform/RuntimeProbeCache.h"
#include "store/DataFolder.h"
#include "store/LocalFile.h"
#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Import, deletion and referenceContext all build their paths from this one folder, so they must
// keep going through here to agree.
QString referenceFolder(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + QStringLiteral("/files");
}

// The name itself when free, else base_2.ext, base_3.ext and so on.
QString numberedName(const QString& name, int n) {
    // The first attempt, n = 1, keeps the name as it is; numbering starts at 2.
    if (n < 2) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very start or end marks no extension. With n = 2, "photo.png" gives
    // "photo_2.png", "archive.tar.gz" gives "archive.tar_2.gz" and ".env" gives ".env_2".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    QString candidate = base + u'_' + QString::number(n);
    if (hasExtension) candidate += u'.' + name.mid(dot + 1);
    return candidate;
}

// Copies a chosen file, or a folder with all its content, into `folder` under a free name;
// the name used, or nothing. The copy is made in the folder held open, each name taken only
// if free at that moment, and links inside a chosen folder stay links, never followed.
std::optional<QString> copyInto(const QString& folder, const QUrl& source) {
    if (PathText::hasControlCharacter(source.toLocalFile())) return std::nullopt;
    // Cleaning drops a trailing slash, without which the file name of a folder such as "/a/docs/"
    // would be empty instead of "docs".
    const QString from = QDir::cleanPath(source.toLocalFile());
    const QString name = QFileInfo(from).fileName();
    // A URL that is not a local file has an empty local path, and the root folder has no name to
    // copy under; both are refused.
    if (source.toLocalFile().isEmpty() || name.isEmpty()) return std::nullopt;
    // The application's records (other projects' conversations, its server settings) never
    // become a project's files: neither the data folder, a folder holding it, nor its parts.
    if (DataFolder::conflict(from)) return std::nullopt;
    const std::optional<HeldDirectory> held = HeldDirectory::open(folder);
    if (!held) return std::nullopt;
    // Tries the plain name, then _2 up to _9999. The copy itself reports a taken name, so there is
    // no separate existence check that another process could outrun.
    for (int n = 1; n < 10'000; ++n) {
        const QString target = numberedName(name, n);
        const int error = HeldDirectory::copyIn(from, held->fd(), QFile::encodeName(target));
        if (error == 0) return target;
        // Only a taken name is worth another number; any other error would meet the next name too,
        // so the import gives up.
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Visits every node depth-first in tree order; `visit` answers whether to enter a folder.
void visitTree(const QList<FileNode>& nodes, int depth,
               const std::function<bool(const FileNode&, int)>& visit) {
    for (const FileNode& node : nodes) {
        // A false answer skips only that node's children: its siblings are still visited. The
        // visitor therefore has to remember by itself that it has found what it wanted.
        if (visit(node, depth) && node.children) visitTree(*node.children, depth + 1, visit);
    }
}

} // namespace

WorkspaceContext::WorkspaceContext(ProjectStore& store, WorkspaceFiles& files)
    : m_store(store)
    , m_files(files)
    , m_runtimes(std::make_unique<RuntimeProbeCache>()) {}

// Defined here, where RuntimeProbeCache is a complete type, as the unique_ptr needs in order to
// delete it.
WorkspaceContext::~WorkspaceContext() = default;

// An empty list means either an empty workspace or a folder that could not be made; callers cannot
// tell the two apart.
QList<FileNode> WorkspaceContext::workspaceTree(const QString& projectId) {
    const QString workspace = m_files.workspaceURL(projectId);
    if (!m_store.makeProjectFolder(projectId, workspace)) return {};
    return WorkspaceFiles::walkTree(workspace);
}

QString WorkspaceContext::workspaceOutline(const QString& projectId, int limit) {
    const QString workspace = m_files.workspaceURL(projectId);
    (void)m_store.makeProjectFolder(projectId, workspace);
    // The same order and depth as the tree, but no folder is listed once the lines are there.
    QStringList lines;
    // Held in a std::function because the lambda calls itself by name.
    const std::function<void(const QString&, const QString&, const QString&, int)> emitLevel =
        [&](const QString& folder, const QString& relative, const QString& indent, int depth) {
            // The workspace's own entries are depth 0, so at most twelve levels are listed, 0 to
            // 11.
            if (depth > 11) return;
            for (const WorkspaceFiles::Entry& entry : WorkspaceFiles::level(folder, relative)) {
                // Checked before each entry, so once the limit is reached every open level returns
                // in turn without listing another folder.
                if (lines.size() >= limit) return;
                lines.append(indent + entry.node.name +
                             (entry.node.isDirectory ? QStringLiteral("/") : QString()));
                // A linked folder is shown with its slash but not entered, so a link to a parent
                // folder cannot repeat the tree inside itself.
                if (entry.node.isDirectory && !entry.isLink)
                    emitLevel(entry.location, entry.node.path, indent + QStringLiteral("  "),
                              depth + 1);
            }
        };
    emitLevel(workspace, QString(), QString(), 0);
    if (lines.isEmpty()) return QStringLiteral("(workspace vide)");
    if (lines.size() >= limit) lines.append(QStringLiteral("... (tronque)"));
    return lines.join(u'\n');
}

// The id is taken by value because the coroutine uses it after the wait, when a reference to the
// caller's string might be dangling. This object must also outlive the wait, since m_files is read
// afterwards.
QCoro::Task<QString> WorkspaceContext::environmentSummary(QString projectId) {
    const QString runtimes = co_await m_runtimes->runtimes();
    co_return QStringLiteral("Machine : ") + RuntimeProbe::operatingSystem() +
        QStringLiteral(", ") + QString::number(QThread::idealThreadCount()) +
        QStringLiteral(" coeurs.\nDossier de travail : ") + m_files.workspaceURL(projectId) +
        QStringLiteral("\nDisponible : ") + runtimes;
}

namespace {
// The memory's name, then the names older versions gave it.
const QStringList& memoryFileNames() {
    // Order matters: the first name is the one read and renamed to, and the others are tried in
    // turn as sources. A new name goes in front.
    static const QStringList names{QStringLiteral("KORVU.md"), QStringLiteral("LOMIK.md"),
                                   QStringLiteral("TIRVA.md")};
    return names;
}
} // namespace

// Accepts the earlier names too, in any letter case, so "korvu.MD" counts as a memory file.
bool WorkspaceContext::isMemoryFileName(const QString& name) {
    return memoryFileNames().contains(name, Qt::CaseInsensitive);
}

// Reading can change the disk: when the current name is missing, the first earlier file found is
// renamed to it. Returns nothing when the file cannot be read or holds only white space, and
// otherwise at most 4000 characters, counted after trimming.
std::optional<QString> WorkspaceContext::projectMemory(const QString& projectId) {
    const QString workspace = m_files.workspaceURL(projectId);
    const QString memory = workspace + u'/' + memoryFileNames().first();
    for (const QString& earlier : memoryFileNames().mid(1)) {
        // Tested on each pass, so a successful rename ends the search. If two earlier files exist,
        // the first in the list becomes the memory and the other stays untouched.
        if (LocalFile::exists(memory)) break;
        if (LocalFile::exists(workspace + u'/' + earlier))
            QFile::rename(workspace + u'/' + earlier, memory);
    }
    // Read through the workspace guard: a memory file linked from elsewhere is not read.
    const auto text = m_files.peekFile(projectId, memoryFileNames().first());
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return Text::firstCharacters(trimmed, 4000);
}

namespace {

constexpr qsizetype referenceCharacters = 3000;

// The first characters of a text reference file, read from its start only: a huge file costs
// what its head does. More is read only while what was read holds too few whole characters.
std::optional<QString> referenceStart(const QString& location) {
    // The bound grows 64 KiB, 256 KiB, 1 MiB and so on, because one visible character can take
    // many bytes. At 25 bytes each, as for a family emoji, 64 KiB holds about 2621 characters, too
    // few for the 3000 wanted, so a second, larger read follows.
    for (qint64 bound = 64 * 1024;; bound *= 4) {
        const std::optional<Utf8File::Start> start = Utf8File::readStart(location, bound);
        if (!start) return std::nullopt;
        // One character past the cut proves the last kept one whole.
        if (!start->cut || Text::characterCount(start->text) > referenceCharacters)
            return Text::firstCharacters(start->text, referenceCharacters);
    }
}

} // namespace

// Files are told apart by extension alone. Images go into a list as base64 without their names,
// while texts are joined into one string, each under a header with its file name. A file that
// cannot be used is skipped without failing the rest.
WorkspaceContext::ReferenceContext WorkspaceContext::referenceContext(const QString& projectId) {
    static const QStringList imageExtensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"),
    };
    ReferenceContext context;
    const QString folder = referenceFolder(projectId);
    for (const ProjectFile& file : ProjectStore::listReferenceFiles(projectId)) {
        if (file.isDirectory) continue;
        const QString location = folder + u'/' + file.name;
        const QString extension = QFileInfo(file.name).suffix().toLower();
        if (imageExtensions.contains(extension)) {
            const QFileInfo info(location);
            // The size is tested before reading so that a huge image is never loaded. The largest
            // accepted, 11,999,999 bytes, becomes 16,000,000 base64 characters.
            if (!info.isFile() || info.size() > 11'999'999) continue;
            QFile image(location);
            if (!image.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = image.readAll();
            // Tested again on the bytes really read, since the file may have grown since the first
            // check or the read may have stopped on an error.
            if (image.error() != QFileDevice::NoError || bytes.size() > 11'999'999) continue;
            context.images.append(QString::fromLatin1(bytes.toBase64()));
        } else {
            const std::optional<QString> text = referenceStart(location);
            if (!text) continue;
            context.text +=
                QStringLiteral("\n--- ") + file.name + QStringLiteral(" ---\n") + *text + u'\n';
        }
    }
    return context;
}

// Returns how many of the URLs were copied; one that fails does not stop the others. The store's
// list is refreshed once at the end, not after each copy.
int WorkspaceContext::importReferenceFiles(const QString& projectId, const QList<QUrl>& urls) {
    const QString folder = referenceFolder(projectId);
    if (!m_store.makeProjectFolder(projectId, folder)) return 0;
    int copied = 0;
    for (const QUrl& url : urls) {
        if (copyInto(folder, url)) ++copied;
    }
    m_store.refreshReferenceFiles(projectId);
    return copied;
}

void WorkspaceContext::deleteReferenceFile(const QString& projectId, const QString& name) {
    // Only an entry of the reference folder itself, never a path leading elsewhere.
    const bool plainName = !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
                           name != QLatin1String("..") && !PathText::hasControlCharacter(name);
    if (plainName) {
        // With an error code, remove_all reports a failed removal there instead of throwing. It
        // removes a link itself, not what the link points to.
        std::error_code error;
        fs::remove_all(LocalFile::toFs(referenceFolder(projectId) + u'/' + name), error);
    }
    // Refreshed even when nothing was removed, so the list follows what the folder holds now.
    m_store.refreshReferenceFiles(projectId);
}

std::optional<QString> WorkspaceContext::importIntoWorkspace(const QString& projectId,
                                                             const QUrl& from) {
    const QString workspace = m_files.workspaceURL(projectId);
    if (!m_store.makeProjectFolder(projectId, workspace)) return std::nullopt;
    return copyInto(workspace, from);
}

std::optional<WorkspaceContext::LaunchTarget>
WorkspaceContext::launchTarget(const QString& projectId) {
    return launchTarget(projectId, workspaceTree(projectId));
}

// Tries an .app bundle first, then a start script, then an HTML page, and returns the first kind
// found. The tree must belong to the same project, because scripts are looked up on disk and not
// in the tree.
std::optional<WorkspaceContext::LaunchTarget>
WorkspaceContext::launchTarget(const QString& projectId, const QList<FileNode>& tree) {
    std::optional<QString> bundle;
    visitTree(tree, 0, [&](const FileNode& node, int depth) {
        // Once a bundle is found, the remaining nodes are refused here, so the first one in tree
        // order wins.
        if (bundle || !node.isDirectory) return false;
        if (node.name.endsWith(QLatin1String(".app"))) {
            bundle = node.path;
            return false;
        }
        // Entering folders at depths 0 and 1 lets a bundle be found down to depth 2, as in
        // "build/Release/Demo.app". A bundle itself is never entered.
        return depth <= 1;
    });
    if (bundle) return LaunchTarget{LaunchTarget::Kind::app, *bundle};

    for (const QString& script :
         {QStringLiteral("run.sh"), QStringLiteral("lancer.sh"), QStringLiteral("start.sh")}) {
        const auto location = m_files.resolve(projectId, script, WorkspaceFiles::LastLink::follow);
        if (location && LocalFile::exists(*location))
            return LaunchTarget{LaunchTarget::Kind::script, script};
    }
    if (const auto page = entryPage(tree)) return LaunchTarget{LaunchTarget::Kind::site, *page};
    return std::nullopt;
}

std::optional<QString> WorkspaceContext::entryPage(const QString& projectId) {
    return entryPage(workspaceTree(projectId));
}

std::optional<QString> WorkspaceContext::entryPage(const QList<FileNode>& tree) {
    std::optional<QString> best;
    int bestScore = 0;
    visitTree(tree, 0, [&](const FileNode& node, int depth) {
        if (node.isDirectory) return true;
        const QString lowered = node.name.toLower();
        if (!lowered.endsWith(QLatin1String(".html")) && !lowered.endsWith(QLatin1String(".htm")))
            return false;
        // The lowest score wins. An index.html at depth 2 scores 2 and beats an about.html at the
        // top, which scores 100; "index.htm" is scored like any other page.
        const int score = lowered == QLatin1String("index.html") ? depth : depth + 100;
        // The strict comparison keeps the earlier page in tree order when two scores are equal.
        if (!best || score < bestScore) {
            best = node.path;
            bestScore = score;
        }
        return false;
    });
    return best;
}
