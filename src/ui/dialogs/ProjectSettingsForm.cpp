/*
 * Edits one project through ProjectManager, keeping only its identifier and the fields being
 * edited. load() picks the project, and project() then looks it up afresh for every read of files
 * or notices. Name, description and model wait for save(), while setColour() and the file actions
 * write at once. Both record writes, save() and setColour(), report through noteWrite(), which
 * keeps saveError current.
 */
#include "ui/dialogs/ProjectSettingsForm.h"

#include "platform/FileOpener.h"
#include "store/Project.h"
#include "store/ProjectManager.h"
#include "ui/dialogs/ModelChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <algorithm>

namespace {

// Judged by the name's last suffix in any case, not by content: "Plan.PNG" is an image.
bool isImage(const ProjectFile& file) {
    static const QStringList images{"png", "jpg", "jpeg", "gif", "webp", "heic"};
    return images.contains(QFileInfo(file.name).suffix().toLower());
}

} // namespace

ProjectSettingsForm::ProjectSettingsForm(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm) {
    // Files added or removed, here or elsewhere, show as the store holds them.
    connect(&m_pm, &ProjectManager::projectChanged, this, [this](const QString& id) {
        // Other projects' changes are left out, so they do not rebuild this list.
        if (id == m_projectId) emit referenceFilesChanged();
    });
    // This signal is not filtered by project, so the list is read again each time.
    connect(&m_pm, &ProjectManager::projectsChanged, this,
            &ProjectSettingsForm::referenceFilesChanged);
}

std::optional<Project> ProjectSettingsForm::project() const {
    // Nothing is loaded yet, so the store is not asked.
    if (m_projectId.isEmpty()) return std::nullopt;
    return m_pm.project(m_projectId);
}

void ProjectSettingsForm::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    emit nameChanged();
}

void ProjectSettingsForm::setDescription(const QString& description) {
    if (description == m_description) return;
    m_description = description;
    emit descriptionChanged();
}

void ProjectSettingsForm::setModel(const QString& model) {
    if (model == m_model) return;
    m_model = model;
    emit modelChanged();
}

QStringList ProjectSettingsForm::modelOptions() const {
    return ModelChoice::options(m_model, m_availableModels);
}

QString ProjectSettingsForm::modelLabel(const QString& model) const {
    return ModelChoice::label(model);
}

QString ProjectSettingsForm::symbolFor(const ProjectFile& file) {
    return isImage(file) ? QStringLiteral("photo") : QStringLiteral("doc");
}

QString ProjectSettingsForm::sizeTextFor(const ProjectFile& file) {
    if (isImage(file)) return QStringLiteral("image");
    // Whole units of 1024 bytes, rounded down but never below 1: 300 bytes gives "1 Ko", 5000
    // bytes gives "4 Ko".
    return QString::number(std::max<qint64>(1, file.size / 1024)) + QStringLiteral(" Ko");
}

QVariantList ProjectSettingsForm::referenceFiles() const {
    QVariantList rows;
    const std::optional<Project> current = project();
    if (!current) return rows;
    for (const ProjectFile& file : current->referenceFiles) {
        rows.append(QVariantMap{{QStringLiteral("name"), file.name},
                                {QStringLiteral("path"), file.path},
                                {QStringLiteral("symbol"), symbolFor(file)},
                                {QStringLiteral("sizeText"), sizeTextFor(file)}});
    }
    return rows;
}

QString ProjectSettingsForm::recordNotice() const {
    const std::optional<Project> current = project();
    // A missing project gives no notice; only one that is found with an unreadable record does.
    if (!current || !current->recordUnreadable) return {};
    return QStringLiteral("Reglages illisibles : ") + ProjectManager::rootDir() + u'/' +
           current->id + QStringLiteral("/project.json") +
           QStringLiteral(" ne se lit pas ; rien n'y sera ecrit.");
}

int ProjectSettingsForm::referenceCount() const {
    const std::optional<Project> current = project();
    return current ? int(current->referenceFiles.size()) : 0;
}

void ProjectSettingsForm::load(const QString& projectId, const QStringList& availableModels) {
    m_projectId = projectId;
    m_availableModels = availableModels;
    // Clears an error left by the project shown before.
    noteWrite(std::nullopt);
    const std::optional<Project> current = project();
    setName(current ? current->name : QString());
    setDescription(current ? current->description : QString());
    // Offered in place of a model that is not on offer; kept only when the user saves.
    m_model = current ? ModelChoice::startingModel(current->model, availableModels) : QString();
    // Sent without comparing, as the menu also depends on the list of available models, which may
    // be new.
    emit modelChanged();
    m_couleur = current ? current->couleur.value_or(QString()) : QString();
    emit couleurChanged();
    emit loadedChanged();
    // Also refreshes referenceCount and recordNotice, which share this signal.
    emit referenceFilesChanged();
}

// Shows the colour first, then writes it, and goes back if the write fails: with "a" stored and
// "b" clicked, couleur becomes "b", then "a" again, with saveError set.
void ProjectSettingsForm::setColour(const QString& key) {
    if (!project()) return;
    if (key != m_couleur) {
        m_couleur = key;
        emit couleurChanged();
    }
    // The default colour is stored as no value; load() turns that back into an empty key.
    const std::optional<QString> stored = key.isEmpty() ? std::nullopt : std::optional(key);
    if (noteWrite(m_pm.updateProject(m_projectId,
                                     [stored](Project& edited) { edited.couleur = stored; })))
        return;
    // The swatch shows the colour the record still holds.
    const std::optional<Project> current = project();
    const QString kept = current ? current->couleur.value_or(QString()) : QString();
    if (kept != m_couleur) {
        m_couleur = kept;
        emit couleurChanged();
    }
}

// Takes the outcome of a write, where a value is the reason it failed and nullopt means success.
// Returns true on success, so callers can pass the result straight on. A success also empties
// saveError, and the signal goes out only when the text differs.
bool ProjectSettingsForm::noteWrite(const std::optional<QString>& failure) {
    const QString text =
        failure ? QStringLiteral("Reglages non enregistres : ") + *failure : QString();
    if (text != m_saveError) {
        m_saveError = text;
        emit saveErrorChanged();
    }
    return !failure;
}

void ProjectSettingsForm::importFiles(const QList<QUrl>& files) {
    if (!project() || files.isEmpty()) return;
    m_pm.importReferenceFiles(m_projectId, files);
    // Makes the view read the list again from the store, whether or not the store signals by
    // itself.
    emit referenceFilesChanged();
}

void ProjectSettingsForm::removeFile(const QString& name) {
    if (!project()) return;
    m_pm.deleteReferenceFile(m_projectId, name);
    emit referenceFilesChanged();
}

bool ProjectSettingsForm::save() {
    // With no project there is nothing to write, which does not count as a failure.
    if (!project()) return true;
    // Copies fix what will be written before the store is called, so a field changed during the
    // call cannot mix into the record.
    const QString name = m_name;
    const QString description = m_description;
    const QString model = m_model;
    return noteWrite(m_pm.updateProject(m_projectId, [&](Project& edited) {
        // A blank name keeps the old one; any other is kept exactly as typed.
        if (!name.trimmed().isEmpty()) edited.name = name;
        edited.description = description;
        edited.model = model;
    }));
}

void ProjectSettingsForm::revealFolder() const {
    // An empty identifier would lead to the folder of all projects instead of one.
    if (m_projectId.isEmpty()) return;
    FileOpener::revealInFileManager(QDir(ProjectManager::rootDir()).filePath(m_projectId));
}
