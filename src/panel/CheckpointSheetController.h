#pragma once

#include "panel/CheckpointListModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

/// The restore points sheet: lists the project's restore points (newest first, at most 30),
/// asks before bringing the whole workspace back to one, restores it and lists them again.
/// The store's git work is awaited, so the window keeps drawing meanwhile. Owned by the
/// workspace panel's controller, which opens it and reloads its tree on `restored`.
class CheckpointSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace panel")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(CheckpointListModel* points READ points CONSTANT)
    Q_PROPERTY(bool foreignRepo READ foreignRepo NOTIFY listChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY listChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The restore point awaiting confirmation; empty for none.
    Q_PROPERTY(QString confirming READ confirming NOTIFY confirmingChanged)
    // What a restore of the point awaiting confirmation leaves as it is (nested repositories
    // changed since); empty when nothing.
    Q_PROPERTY(QString uncovered READ uncovered NOTIFY uncoveredChanged)
    // Why the last restore failed; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    explicit CheckpointSheetController(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] CheckpointListModel* points() { return &m_points; }
    [[nodiscard]] bool foreignRepo() const { return m_foreignRepo; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool isEmpty() const { return m_points.points().isEmpty(); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString confirming() const { return m_confirming; }
    [[nodiscard]] QString uncovered() const { return m_uncovered; }
    [[nodiscard]] QString failure() const { return m_failure; }

    // Shows the sheet for the project and lists its restore points.
    void open(const QString& projectId);
    Q_INVOKABLE void close();
    Q_INVOKABLE void ask(const QString& id);
    Q_INVOKABLE void cancel();
    // Restores the point awaiting confirmation, lists again and reports `restored`.
    Q_INVOKABLE void confirm();

signals:
    void shownChanged();
    void listChanged();
    void busyChanged();
    void confirmingChanged();
    void uncoveredChanged();
    void failureChanged();
    // After every restore attempt, failed or not.
    void restored();

private:
    QCoro::Task<> load();
    QCoro::Task<> restore(QString id);
    void setBusy(bool busy);
    void setUncovered(const QString& line);
    void setFailure(const QString& failure);
    QCoro::Task<> findUncovered(QString id);

    ProjectManager& m_pm;
    CheckpointListModel m_points;
    QString m_projectId;
    bool m_shown = false;
    bool m_foreignRepo = false;
    bool m_loaded = false;
    bool m_busy = false;
    QString m_confirming;
    QString m_uncovered;
    QString m_failure;
    // Bumped at each opening: an answer for an earlier opening is dropped.
    int m_generation = 0;
};
