#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

/// The new project sheet's form: name, standing instructions, model, where the workspace
/// lives (a new isolated folder, or a folder of the user) and the reference files to copy in.
/// create() makes the project in the store, copies the files, keeps the model as the default
/// for later and reports the project. Each presentation starts from reset(). Main thread.
class NewProjectForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the project dialogs")

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QStringList modelOptions READ modelOptions NOTIFY modelChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY nameChanged)
    // Local path of the user's folder to work in; empty for a new isolated workspace.
    Q_PROPERTY(QString workspaceFolder READ workspaceFolder NOTIFY workspaceFolderChanged)
    // The picked reference files' names, in the order picked.
    Q_PROPERTY(QStringList pickedFileNames READ pickedFileNames NOTIFY pickedFilesChanged)
    // Why the last create() made nothing; empty otherwise.
    Q_PROPERTY(QString createError READ createError NOTIFY createErrorChanged)

public:
    explicit NewProjectForm(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QString description() const { return m_description; }
    void setDescription(const QString& description);
    [[nodiscard]] QString model() const { return m_model; }
    void setModel(const QString& model);
    [[nodiscard]] QStringList modelOptions() const;
    [[nodiscard]] bool canCreate() const;
    [[nodiscard]] QString workspaceFolder() const { return m_workspaceFolder; }
    [[nodiscard]] QStringList pickedFileNames() const;
    [[nodiscard]] const QList<QUrl>& pickedFiles() const { return m_pickedFiles; }
    [[nodiscard]] QString createError() const { return m_createError; }

    // An empty form on the default model, with the models the window knows now.
    Q_INVOKABLE void reset(const QStringList& availableModels);
    Q_INVOKABLE QString modelLabel(const QString& model) const;
    // Appended in the order given, duplicates kept: each gets its own copy.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    Q_INVOKABLE void removeFile(int index);
    // Only a local folder can be worked in.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    Q_INVOKABLE void clearFolder();
    // The new project's identifier; empty, with nothing made, while the name is blank or when
    // the store could not make it (createError says why). Made once per presentation.
    Q_INVOKABLE QString create();

signals:
    void nameChanged();
    void descriptionChanged();
    void modelChanged();
    void workspaceFolderChanged();
    void pickedFilesChanged();
    void createErrorChanged();
    void created(const QString& projectId);

private:
    ProjectManager& m_pm;
    QStringList m_availableModels;
    QString m_name;
    QString m_description;
    QString m_model;
    QString m_workspaceFolder;
    QList<QUrl> m_pickedFiles;
    QString m_createError;
    QString m_createdId;

    void setCreateError(const QString& text);
};
