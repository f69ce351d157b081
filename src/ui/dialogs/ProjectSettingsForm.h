#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ProjectManager;
struct Project;
struct ProjectFile;

/// The project settings sheet's form for one project: name, standing instructions and model
/// are held until save(); the folder colour and the reference files are written to the store
/// at each click. The project is looked up in the store whenever it is needed, so the file
/// list shows what the store holds. load() starts each presentation. Main thread.
class ProjectSettingsForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the project dialogs")

    Q_PROPERTY(QString projectId READ projectId NOTIFY loadedChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QStringList modelOptions READ modelOptions NOTIFY modelChanged)
    // The folder colour's key; empty for the default colour.
    Q_PROPERTY(QString couleur READ couleur NOTIFY couleurChanged)
    // One map per reference file, in the store's order: name, path, symbol, sizeText.
    Q_PROPERTY(QVariantList referenceFiles READ referenceFiles NOTIFY referenceFilesChanged)
    Q_PROPERTY(int referenceCount READ referenceCount NOTIFY referenceFilesChanged)
    // Why the last write of the project's record failed; empty once one succeeds.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // Said while the project's record cannot be read: the form shows defaults, and nothing
    // that would write over the record is offered.
    Q_PROPERTY(QString recordNotice READ recordNotice NOTIFY referenceFilesChanged)

public:
    explicit ProjectSettingsForm(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] QString projectId() const { return m_projectId; }
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QString description() const { return m_description; }
    void setDescription(const QString& description);
    [[nodiscard]] QString model() const { return m_model; }
    void setModel(const QString& model);
    [[nodiscard]] QStringList modelOptions() const;
    [[nodiscard]] QString couleur() const { return m_couleur; }
    [[nodiscard]] QString saveError() const { return m_saveError; }
    [[nodiscard]] QString recordNotice() const;
    [[nodiscard]] QVariantList referenceFiles() const;
    [[nodiscard]] int referenceCount() const;

    // What a reference file's row shows beside its name.
    static QString symbolFor(const ProjectFile& file);
    static QString sizeTextFor(const ProjectFile& file);

    // Fills the form from the project; a project that cannot be found leaves it empty.
    Q_INVOKABLE void load(const QString& projectId, const QStringList& availableModels);
    Q_INVOKABLE QString modelLabel(const QString& model) const;
    // Written at once; an empty key is the default colour.
    Q_INVOKABLE void setColour(const QString& key);
    Q_INVOKABLE void importFiles(const QList<QUrl>& files);
    Q_INVOKABLE void removeFile(const QString& name);
    // Writes the name (unless blank), the instructions and the model.
    /// Whether the record was written; when not, `saveError` says why.
    Q_INVOKABLE bool save();
    // The project's own folder, shown selected in the file manager.
    Q_INVOKABLE void revealFolder() const;

signals:
    void loadedChanged();
    void nameChanged();
    void descriptionChanged();
    void modelChanged();
    void couleurChanged();
    void referenceFilesChanged();
    void saveErrorChanged();

private:
    bool noteWrite(const std::optional<QString>& failure);
    [[nodiscard]] std::optional<Project> project() const;

    ProjectManager& m_pm;
    QString m_projectId;
    QString m_saveError;
    QStringList m_availableModels;
    QString m_name;
    QString m_description;
    QString m_model;
    QString m_couleur;
};
