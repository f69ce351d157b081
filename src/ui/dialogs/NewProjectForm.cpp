/*
 * Collects what a new project needs and turns it into one through ProjectManager. Setters signal
 * only real changes, which keeps two-way bindings from looping. reset() opens a round and create()
 * closes it; between them m_createdId records that the project exists, so repeated calls return
 * the same identifier until the next reset().
 */
#include "ui/dialogs/NewProjectForm.h"

#include "store/ProjectManager.h"
#include "ui/dialogs/ModelChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

NewProjectForm::NewProjectForm(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_model(ProjectManager::defaultModel()) {}

void NewProjectForm::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    emit nameChanged();
}

void NewProjectForm::setDescription(const QString& description) {
    if (description == m_description) return;
    m_description = description;
    emit descriptionChanged();
}

void NewProjectForm::setModel(const QString& model) {
    if (model == m_model) return;
    m_model = model;
    emit modelChanged();
}

QStringList NewProjectForm::modelOptions() const {
    return ModelChoice::options(m_model, m_availableModels);
}

bool NewProjectForm::canCreate() const {
    // Blanks alone do not count as a name, but create() passes the name on untrimmed.
    return !m_name.trimmed().isEmpty();
}

QStringList NewProjectForm::pickedFileNames() const {
    QStringList names;
    for (const QUrl& file : m_pickedFiles)
        names.append(file.fileName());
    return names;
}

void NewProjectForm::reset(const QStringList& availableModels) {
    m_availableModels = availableModels;
    setName(QString());
    setDescription(QString());
    m_model = ModelChoice::startingModel(ProjectManager::defaultModel(), availableModels);
    // Sent even when the model is the same, because modelOptions shares this signal and the list
    // of available models may have changed.
    emit modelChanged();
    clearFolder();
    if (!m_pickedFiles.isEmpty()) {
        m_pickedFiles.clear();
        emit pickedFilesChanged();
    }
    // Lets create() work again; a leftover identifier would be returned in place of a new project.
    m_createdId.clear();
    setCreateError(QString());
}

QString NewProjectForm::modelLabel(const QString& model) const {
    return ModelChoice::label(model);
}

void NewProjectForm::addFiles(const QList<QUrl>& files) {
    if (files.isEmpty()) return;
    m_pickedFiles.append(files);
    emit pickedFilesChanged();
}

void NewProjectForm::removeFile(int index) {
    if (index < 0 || index >= m_pickedFiles.size()) return;
    m_pickedFiles.removeAt(index);
    emit pickedFilesChanged();
}

void NewProjectForm::chooseFolder(const QUrl& folder) {
    if (!folder.isLocalFile()) return;
    // Cleaning gives one spelling per path: "/home/a/../b/" becomes "/home/b", so picking the same
    // folder again signals nothing.
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (path == m_workspaceFolder) return;
    m_workspaceFolder = path;
    emit workspaceFolderChanged();
}

void NewProjectForm::clearFolder() {
    if (m_workspaceFolder.isEmpty()) return;
    m_workspaceFolder.clear();
    emit workspaceFolderChanged();
}

QString NewProjectForm::create() {
    if (!canCreate()) return {};
    // A second press that arrives before the sheet closes makes no second project.
    if (!m_createdId.isEmpty()) return m_createdId;
    // An absent folder, not an empty string, is what asks the store for an isolated workspace.
    const std::optional<QString> folder =
        m_workspaceFolder.isEmpty() ? std::nullopt : std::optional<QString>(m_workspaceFolder);
    const StoreResult<Project> made =
        m_pm.createProject(m_name, m_description, m_model, std::nullopt, folder);
    if (!made) {
        // The sheet stays open with what was typed, and says why.
        setCreateError(QStringLiteral("Projet non cree : ") + made.failure());
        // m_createdId is still empty here, so another press tries again.
        return {};
    }
    setCreateError(QString());
    // Recorded before the import and the signal, so a create() called from either finds the
    // project already made.
    m_createdId = made->id;
    if (!m_pickedFiles.isEmpty()) m_pm.importReferenceFiles(made->id, m_pickedFiles);
    // The model chosen here becomes everyone's default from now on.
    QSettings().setValue(QStringLiteral("defaultModel"), m_model);
    emit created(made->id);
    return made->id;
}

void NewProjectForm::setCreateError(const QString& text) {
    if (text == m_createError) return;
    m_createError = text;
    emit createErrorChanged();
}
