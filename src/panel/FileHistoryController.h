#pragma once

#include "panel/CheckpointListModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

/// The history sheet of one workspace file: the restore points that touched it (newest first,
/// the newest previewed at once), the text of the one selected (its first 20 000 characters),
/// and, after confirmation, that one file brought back to it. The store's git work is awaited.
/// Owned by the workspace panel's controller, which opens it for a file of the tree.
class FileHistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace panel")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString path READ path NOTIFY shownChanged)
    // The path on one line, as the tree shows names.
    Q_PROPERTY(QString shownPath READ shownPath NOTIFY shownChanged)
    Q_PROPERTY(CheckpointListModel* versions READ versions CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY versionsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY versionsChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY previewChanged)
    Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY previewChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY confirmingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Why the last restore failed; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    static constexpr qsizetype previewLimit = 20'000;

    explicit FileHistoryController(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString shownPath() const;
    [[nodiscard]] CheckpointListModel* versions() { return &m_versions; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool isEmpty() const { return m_versions.points().isEmpty(); }
    [[nodiscard]] QString selected() const { return m_selected; }
    [[nodiscard]] QString preview() const { return m_preview; }
    [[nodiscard]] bool canRestore() const { return !m_selected.isEmpty() && !m_preview.isEmpty(); }
    [[nodiscard]] bool confirming() const { return m_confirming; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString failure() const { return m_failure; }

    // Shows the sheet for one file and lists its versions.
    void open(const QString& projectId, const QString& path);
    Q_INVOKABLE void close();
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void ask();
    Q_INVOKABLE void cancel();
    // Brings the file back to the selected version; closes the sheet when the store did.
    Q_INVOKABLE void confirm();

signals:
    void shownChanged();
    void versionsChanged();
    void previewChanged();
    void confirmingChanged();
    void busyChanged();
    void failureChanged();
    // The file at `path` was restored, just before the sheet closes.
    void restored(const QString& path);

private:
    QCoro::Task<> load();
    QCoro::Task<> loadPreview(QString id);
    QCoro::Task<> restore(QString id);
    void setBusy(bool busy);
    void setFailure(const QString& failure);

    ProjectManager& m_pm;
    CheckpointListModel m_versions;
    QString m_projectId;
    QString m_path;
    bool m_shown = false;
    bool m_loaded = false;
    QString m_selected;
    QString m_preview;
    bool m_confirming = false;
    bool m_busy = false;
    QString m_failure;
    // Bumped at each opening and selection: an answer for an earlier one is dropped.
    int m_generation = 0;
    int m_selection = 0;
};
