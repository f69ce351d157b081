#pragma once

#include "missions/Mission.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class MissionQueue;
class ProjectManager;

/// The missions of the queue as the missions sheet lists them, newest first, one row per
/// mission with the texts its row shows. Follows the queue: a changed mission changes its row,
/// a new or removed one inserts or removes its row, so the rows around keep their state. Main
/// thread.
class MissionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the missions sheet's controller")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        missionIdRole = Qt::UserRole + 1,
        promptRole,
        statusRole,
        statusLabelRole,
        statusColorRole,
        projectNameRole,
        scheduledTextRole,
        recurrenceTextRole,
        stepTextRole,
        durationTextRole,
        filesTextRole,
        summaryRole,
        filesChangedRole,
        hasConversationRole,
        canRetryRole,
        runningRole,
    };

    MissionListModel(MissionQueue& queue, ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Mission>& missions() const { return m_missions; }

    /// The scheduled moment as a row shows it, in local time: day, short month, hour and
    /// minute; the year too when it is not this year's (`today`), so that a
    /// mission set for next year does not read like next week's.
    static QString scheduledText(const QDateTime& moment,
                                 const QDate& today = QDate::currentDate());
    static QString recurrenceText(const std::optional<Recurrence::Value>& recurrence);

signals:
    void countChanged();

private:
    void follow();
    [[nodiscard]] QString projectName(const QString& projectId) const;

    MissionQueue& m_queue;
    ProjectManager& m_pm;
    QList<Mission> m_missions;
};
