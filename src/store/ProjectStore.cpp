#include "store/ProjectStore.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "core/PathText.h"
#include "core/PrivateFiles.h"
#include "core/RecordFile.h"
#include "store/AppSettings.h"
#include "store/ConversationWriter.h"
#include "store/DataFolder.h"
#include "store/LocalFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString defaultProjectName = QStringLiteral("Discussions");

// Ascending by the text `key` gives, in the user's language and ignoring case; equal texts
// keep their order.
template <typename T, typename Key>
void sortByText(QList<T>& list, Key key) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return collator.compare(key(a), key(b)) < 0; });
}

// An internet date-time (with "Z" or a numeric offset); a date alone or a time without a
// zone is refused rather than read with a guessed time zone.
std::optional<QDateTime> parseInternetDateTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

QString internetDateTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The longest name a folder of the usual file systems takes, in bytes.
constexpr qsizetype maxFolderName = 255;

QString projectJsonPath(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + QStringLiteral("/project.json");
}

// The record's JSON object as it is on disk.
RecordFile::Record<QJsonObject> readRecordObject(const QString& folder) {
    return RecordFile::readRecord<QJsonObject>(
        folder + QStringLiteral("/project.json"),
        [](const QJsonDocument& document) -> std::optional<QJsonObject> {
            if (!document.isObject()) return std::nullopt;
            return document.object();
        });
}

// Fills the project's fields from the record's members it can read: a member missing or of
// another type leaves its field at its default. The custom workspace it names, if any.
std::optional<QString> applyRecord(Project& project, const QJsonObject& json) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString()) return std::nullopt;
        return value.toString();
    };
    if (const auto name = text("name")) project.name = *name;
    project.description = text("description").value_or(QString());
    project.model = text("model").value_or(QString());
    project.couleur = text("couleur");
    if (const auto created = text("created")) {
        if (const auto time = parseInternetDateTime(*created)) project.created = *time;
    }
    if (const auto workspace = text("workspace"); workspace && !workspace->isEmpty())
        return workspace;
    return std::nullopt;
}

// Fills the project's fields from the "project.json" in its folder, as far as it can be read;
// the custom workspace it names, if any. A record there that cannot be read is said on the
// project and leaves every field as it was.
std::optional<QString> readProjectRecord(Project& project, const QString& folder) {
    const RecordFile::Record<QJsonObject> record = readRecordObject(folder);
    project.recordUnreadable = record.state == RecordFile::State::unreadable;
    if (record.state != RecordFile::State::read) return std::nullopt;
    return applyRecord(project, record.value);
}

// Why an unreadable record is not written.
QString recordUnreadableText(const QString& projectId) {
    return QStringLiteral("le fichier ") + projectJsonPath(projectId) +
           QStringLiteral(" est illisible : rien n'y est ecrit");
}

// Held around each read, change and write of a project's record, which other processes change
// too.
FileLock holdProjectRecord(const QString& projectId) {
    return FileLock::hold(projectJsonPath(projectId) + QStringLiteral(".lock"));
}

// The projects of the pinned conversations' entries ("<project>|<conversation>", leading bars
// skipped), whose rows the window shows from its first frame.
QSet<QString> pinnedProjects() {
    QSet<QString> ids;
    for (const QString& entry : AppSettings::pinnedConversations()) {
        qsizetype start = 0;
        while (start < entry.size() && entry[start] == u'|')
            ++start;
        const qsizetype bar = entry.indexOf(u'|', start);
        if (bar > start) ids.insert(entry.mid(start, bar - start));
    }
    return ids;
}

// A project id is one folder name directly under the projects root.
bool isPlainFolderName(const QString& id) {
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") &&
           !id.contains(QLatin1Char('/')) && !PathText::hasControlCharacter(id);
}

} // namespace

ProjectStore::ProjectStore(QObject* parent)
    : QObject(parent)
    , m_writer(new ConversationWriter(&ProjectStore::removeFile, this)) {
    connect(m_writer, &ConversationWriter::fileWritten, this,
            &ProjectStore::conversationFileWritten);
}

ProjectStore::~ProjectStore() {
    stopLoadingMessages();
    waitForWrites();
}

QString ProjectStore::appDataDir() {
    return AppPaths::dataDir();
}

QString ProjectStore::rootDir() {
    return AppPaths::projectsDir();
}

QString ProjectStore::projectFolder(const QString& projectId) {
    return rootDir() + u'/' + projectId;
}

QString ProjectStore::projectGoneText() {
    return QStringLiteral("le projet a ete supprime du disque");
}

std::optional<QString> ProjectStore::removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return std::nullopt;
    return QFileInfo(path).fileName() + QStringLiteral(" n'a pas pu etre supprime : ") +
           qt_error_string(errno);
}

QString ProjectStore::workspaceURL(const QString& projectId) const {
    const auto custom = m_customWorkspaces.constFind(projectId);
    if (custom != m_customWorkspaces.cend()) return *custom;
    return projectFolder(projectId) + QStringLiteral("/workspace");
}

QString ProjectStore::defaultModel() {
    const QSettings settings;
    const QString model = settings.value(QStringLiteral("defaultModel")).toString();
    return model.isEmpty() ? QStringLiteral("gemma4:12b") : model;
}

void ProjectStore::loadProjects() {
    // What a reading still under way would bring in belongs to the lists being replaced; the
    // files read again hold every save asked for so far.
    stopLoadingMessages();
    waitForWrites();
    const QDir root(rootDir());
    QFileInfoList entries = root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    sortByText(entries, [](const QFileInfo& entry) { return entry.fileName(); });

    QList<Project> loaded;
    QMap<QString, QList<Conversation>> conversations;
    QSet<QString> unlisted;
    // Listing every header costs a file status per conversation: only the projects shown
    // first are listed before the window, the others on first use or in the background.
    const QSet<QString> pinned = pinnedProjects();
    for (const QFileInfo& entry : entries) {
        // A link is not a project folder, even when it leads to one.
        if (!entry.isDir() || entry.isSymLink()) continue;
        Project project;
        project.id = entry.fileName();
        project.name = project.id;
        project.created = QDateTime::currentDateTimeUtc();

        // The projects' root is looked up once, not for each of their files.
        const QString folder = entry.absoluteFilePath();
        if (const auto workspace = readProjectRecord(project, folder))
            m_customWorkspaces.insert(project.id, QFileInfo(*workspace).absoluteFilePath());

        // A folder that cannot be filled still lists; a write into it says why.
        std::ignore = ensureSubfolders(folder);
        if (project.name.compare(defaultProjectName, Qt::CaseInsensitive) == 0 ||
            pinned.contains(project.id))
            conversations.insert(project.id, conversationHeaders(project.id));
        else
            unlisted.insert(project.id);
        if (project.model.isEmpty()) project.model = defaultModel();
        project.referenceFiles = referenceFilesIn(folder);
        loaded.append(project);
    }

    m_projects = loaded;
    m_conversations = conversations;
    m_unlisted = unlisted;
    // A deleted project whose folder could not be removed is back.
    for (const Project& project : std::as_const(m_projects))
        m_deletedProjects.remove(project.id);
    emit projectsChanged();
    emit conversationsChanged();
    ensureDefaultProject();
}

Project ProjectStore::ensureDefaultProject() {
    for (const Project& project : std::as_const(m_projects)) {
        if (project.name.compare(defaultProjectName, Qt::CaseInsensitive) == 0) return project;
    }
    const QString description = QStringLiteral(
        "Discussions libres, sans dossier de travail — l'agent y dispose d'un espace jetable.");
    const StoreResult<Project> made = createProject(defaultProjectName, description);
    if (made) return *made;
    Project held;
    held.id = safeName(defaultProjectName);
    held.name = defaultProjectName;
    held.description = description;
    held.model = defaultModel();
    held.created = QDateTime::currentDateTimeUtc();
    m_projects.append(held);
    m_conversations.insert(held.id, {});
    emit projectsChanged();
    emit conversationsChanged();
    emit projectChanged(held.id);
    return held;
}

StoreResult<Project> ProjectStore::createProject(const QString& name, const QString& description,
                                                 const QString& model,
                                                 const std::optional<QString>& couleur,
                                                 const std::optional<QString>& workspaceFolder) {
    Project project;
    project.name = name.trimmed();
    project.description = description;
    project.model = model;
    project.couleur = couleur;
    project.created = QDateTime::currentDateTimeUtc();
    if (workspaceFolder) {
        if (const std::optional<QString> refused = DataFolder::refusal(*workspaceFolder))
            return StoreResult<Project>::failed(*refused);
    }

    const StoreResult<QString> id = claimProjectFolder(project.name);
    if (!id) return StoreResult<Project>::failed(id.failure());
    project.id = *id;
    const QString folder = projectFolder(project.id);
    std::optional<QString> failure = ensureSubfolders(folder);
    if (!failure) {
        if (workspaceFolder)
            m_customWorkspaces.insert(project.id, QFileInfo(*workspaceFolder).absoluteFilePath());
        failure = writeProjectJson(project);
        if (failure) m_customWorkspaces.remove(project.id);
    }
    if (failure) {
        // The folder was made here a moment ago and holds only its empty subfolders: a project
        // without its record would open under its folder's name at the next start.
        QDir(folder).removeRecursively();
        return StoreResult<Project>::failed(*failure);
    }

    m_projects.append(project);
    // A project made again under a deleted one's id starts afresh.
    m_deletedProjects.remove(project.id);
    m_deletedConversations.removeIf(
        [&](const QString& key) { return key.startsWith(project.id + u'/'); });
    sortByText(m_projects, [](const Project& project) { return project.name; });
    m_conversations.insert(project.id, {});
    m_unlisted.remove(project.id);
    emit projectsChanged();
    emit conversationsChanged();
    emit projectChanged(project.id);
    return project;
}

std::optional<QString> ProjectStore::updateProject(const QString& id,
                                                   const std::function<void(Project&)>& edit) {
    const auto found = std::find_if(m_projects.begin(), m_projects.end(),
                                    [&](const Project& project) { return project.id == id; });
    if (found == m_projects.end()) return std::nullopt;
    // Taking the record's lock would make the folder of a project deleted elsewhere again.
    if (isGone(id)) return projectGoneText();
    Project edited = *found;
    {
        // The edit applies to the record as it is now, and only the fields it changes are
        // written: another process's change to another field, and members this version does
        // not know, stay.
        const FileLock held = holdProjectRecord(id);
        if (held.isBusy()) return FileLock::busyText(projectJsonPath(id));
        // The wait let other work run: the project may have been deleted meanwhile.
        if (isGone(id)) return projectGoneText();
        const RecordFile::Record<QJsonObject> record = readRecordObject(projectFolder(id));
        // Refused, not flagged: a record that became unreadable since the load may be mended
        // by the time the person tries again.
        if (record.state == RecordFile::State::unreadable) return recordUnreadableText(id);
        // The custom workspace the record names is known since the load: only fields are taken.
        if (record.state == RecordFile::State::read)
            std::ignore = applyRecord(edited, record.value);
        if (edited.model.isEmpty()) edited.model = defaultModel();
        const Project before = edited;
        edit(edited);
        // The identifier names the folder and the creation time is fixed: edits keep both.
        edited.id = id;
        edited.created = before.created;
        edited.recordUnreadable = false;
        std::optional<QString> failure;
        if (record.state == RecordFile::State::missing) {
            failure = writeProjectJson(edited);
        } else {
            QJsonObject json = record.value;
            const auto put = [&](const QString& key, const std::optional<QString>& value) {
                if (value)
                    json.insert(key, *value);
                else
                    json.remove(key);
            };
            if (edited.name != before.name) put(QStringLiteral("name"), edited.name);
            if (edited.description != before.description)
                put(QStringLiteral("description"), edited.description);
            if (edited.model != before.model) put(QStringLiteral("model"), edited.model);
            if (edited.couleur != before.couleur) put(QStringLiteral("couleur"), edited.couleur);
            // A save that fails leaves the previous file whole.
            failure = DurableFile::replace(projectJsonPath(id),
                                           QJsonDocument(json).toJson(QJsonDocument::Indented));
        }
        if (failure) return failure;
    }
    // Looked up again: the edit may have run code that changed the list.
    const auto stored = std::find_if(m_projects.begin(), m_projects.end(),
                                     [&](const Project& project) { return project.id == id; });
    if (stored != m_projects.end()) *stored = edited;
    emit projectsChanged();
    emit projectChanged(id);
    return std::nullopt;
}

std::optional<QString> ProjectStore::deleteProject(const Project& project) {
    // A copy: the caller's project may be an entry of the list this removes it from.
    const QString id = project.id;
    // A write still under way would land in the folder moved aside.
    waitForWrites();
    // Only ever a folder directly under the projects root; never the custom workspace, and
    // never what a link there leads to.
    if (isPlainFolderName(id)) {
        const QString folder = QDir(rootDir()).filePath(id);
        if (QFileInfo(folder).isSymLink()) {
            if (!QFile::remove(folder) && LocalFile::exists(folder))
                return QStringLiteral("le lien ") + folder +
                       QStringLiteral(" n'a pas pu etre supprime");
        } else if (LocalFile::exists(folder)) {
            // Moved aside in one step first: a removal that stops half-way would leave a
            // project whose conversations are partly gone. A hidden name is no project.
            const QString aside =
                QDir(rootDir()).filePath(u'.' + id + QStringLiteral(".supprime-") +
                                         QString::number(QDateTime::currentMSecsSinceEpoch()));
            if (::rename(QFile::encodeName(folder).constData(),
                         QFile::encodeName(aside).constData()) != 0)
                return QStringLiteral("le dossier ") + folder +
                       QStringLiteral(" n'a pas pu etre supprime : ") + qt_error_string(errno);
            // What cannot be removed stays hidden; the project is gone either way.
            QDir(aside).removeRecursively();
        }
    }
    m_customWorkspaces.remove(id);
    m_conversations.remove(id);
    m_unlisted.remove(id);
    m_deletedProjects.insert(id);
    m_projects.removeIf([&](const Project& other) { return other.id == id; });
    emit projectsChanged();
    emit conversationsChanged();
    emit projectChanged(id);
    return std::nullopt;
}

bool ProjectStore::isGone(const QString& projectId) const {
    if (m_deletedProjects.contains(projectId) || m_goneElsewhere.contains(projectId)) return true;
    // A project this run does not list (a test's, a command line's) is made where asked.
    if (!project(projectId) || QFileInfo(projectFolder(projectId)).isDir()) return false;
    m_goneElsewhere.insert(projectId);
    // Dropped on the next turn: the caller may be walking the lists it is dropped from.
    auto* self = const_cast<ProjectStore*>(this);
    QTimer::singleShot(0, self, [self, projectId] {
        const std::optional<Project> gone = self->project(projectId);
        self->m_goneElsewhere.remove(projectId);
        if (!gone) return;
        self->m_customWorkspaces.remove(projectId);
        self->m_conversations.remove(projectId);
        self->m_unlisted.remove(projectId);
        self->m_deletedProjects.insert(projectId);
        self->m_projects.removeIf([&](const Project& other) { return other.id == projectId; });
        emit self->projectsChanged();
        emit self->conversationsChanged();
        emit self->projectChanged(projectId);
        emit self->projectDeletedElsewhere(projectId, gone->name);
    });
    return true;
}

bool ProjectStore::makeProjectFolder(const QString& projectId, const QString& folder) const {
    if (isGone(projectId)) return false;
    return QFileInfo(folder).isDir() || PrivateFiles::makeFolder(folder);
}

std::optional<Project> ProjectStore::project(const QString& id) const {
    for (const Project& project : m_projects) {
        if (project.id == id) return project;
    }
    return std::nullopt;
}

bool ProjectStore::hasCustomWorkspace(const QString& id) const {
    return m_customWorkspaces.contains(id);
}

std::optional<QString> ProjectStore::writeProjectJson(const Project& project) {
    QJsonObject json{
        {QStringLiteral("name"), project.name},
        {QStringLiteral("description"), project.description},
        {QStringLiteral("model"), project.model},
        {QStringLiteral("created"), internetDateTime(project.created)},
    };
    if (project.couleur) json.insert(QStringLiteral("couleur"), *project.couleur);
    if (const auto workspace = m_customWorkspaces.constFind(project.id);
        workspace != m_customWorkspaces.cend())
        json.insert(QStringLiteral("workspace"), *workspace);

    // A save that fails leaves the previous file whole.
    return DurableFile::replace(projectJsonPath(project.id),
                                QJsonDocument(json).toJson(QJsonDocument::Indented));
}

QList<ProjectFile> ProjectStore::listReferenceFiles(const QString& projectId) {
    return referenceFilesIn(projectFolder(projectId));
}

QList<ProjectFile> ProjectStore::referenceFilesIn(const QString& folder) {
    QFileInfoList entries =
        QDir(folder + QStringLiteral("/files"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    QList<ProjectFile> files;
    for (const QFileInfo& entry : std::as_const(entries))
        files.append({entry.fileName(), entry.fileName(), entry.isDir(),
                      entry.isDir() ? 0 : std::max<qint64>(entry.size(), 0)});
    return files;
}

void ProjectStore::refreshReferenceFiles(const QString& projectId) {
    const auto found = std::find_if(m_projects.begin(), m_projects.end(),
                                    [&](const Project& p) { return p.id == projectId; });
    if (found == m_projects.end()) return;
    found->referenceFiles = listReferenceFiles(projectId);
    emit projectsChanged();
    emit projectChanged(projectId);
}

QString ProjectStore::safeName(const QString& name) {
    QString base;
    // One "_" per Unicode scalar, not per UTF-16 unit.
    for (const char32_t scalar : name.toUcs4()) {
        const bool kept = (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
                          (scalar >= '0' && scalar <= '9') || scalar == '_' || scalar == '-';
        base.append(kept ? QChar(scalar) : QLatin1Char('_'));
    }
    if (base.count(QLatin1Char('_')) == base.size()) base = QStringLiteral("projet");
    return base;
}

StoreResult<QString> ProjectStore::claimProjectFolder(const QString& name) {
    const QString base = safeName(name);
    const QDir root(rootDir());
    if (!root.exists() && !PrivateFiles::makeFolder(root.path()))
        return StoreResult<QString>::failed(QStringLiteral("le dossier des projets ") +
                                            root.path() + QStringLiteral(" ne peut pas etre cree"));
    for (int suffix = 1;; ++suffix) {
        const QString tail = suffix == 1 ? QString() : u'_' + QString::number(suffix);
        // A folder name holds at most 255 bytes; the name is ASCII, one byte a character.
        const QString candidate = base.left(maxFolderName - tail.size()) + tail;
        const QString path = root.filePath(candidate);
        if (LocalFile::exists(path)) continue;
        // Made in one step: of two processes choosing the same name, one gets the next.
        if (::mkdir(QFile::encodeName(path).constData(), PrivateFiles::modeFor(path, 0777)) == 0)
            return candidate;
        if (errno != EEXIST) return StoreResult<QString>::failed(qt_error_string(errno));
    }
}

void ProjectStore::ensureProjectFolders(const QString& projectId) {
    if (isGone(projectId)) return;
    std::ignore = ensureSubfolders(rootDir() + QLatin1Char('/') + projectId);
}

std::optional<QString> ProjectStore::ensureSubfolders(const QString& folder) {
    if (!QFileInfo(folder).isDir() && !PrivateFiles::makeFolder(folder))
        return qt_error_string(errno);
    // A folder that is there already costs one status, not a refused creation and a status.
    for (const QString& sub :
         {QStringLiteral("files"), QStringLiteral("chat"), QStringLiteral("workspace")}) {
        const QString path = folder + QLatin1Char('/') + sub;
        if (QFileInfo(path).isDir()) continue;
        if (::mkdir(QFile::encodeName(path).constData(), PrivateFiles::modeFor(path, 0777)) != 0 &&
            errno != EEXIST)
            return qt_error_string(errno);
    }
    return std::nullopt;
}
