#pragma once

#include "MissionListModel.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class MissionQueue;
class ProjectManager;

/// The missions sheet: the form that queues a new mission (prompt, project, schedule and
/// recurrence) and the list of the queue's missions with their actions. Every change to
/// missions goes through the queue. The window's root view owns it, resets the form each time
/// the sheet is presented, and opens a mission's conversation when asked. Main thread.
class MissionsSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's root view")
    Q_PROPERTY(MissionListModel* missions READ missions CONSTANT)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY queueChanged)
    Q_PROPERTY(bool hasFinished READ hasFinished NOTIFY queueChanged)
    // Each {id, name}, in the store's order.
    Q_PROPERTY(QVariantList projects READ projects NOTIFY projectsChanged)

    Q_PROPERTY(QString newPrompt READ newPrompt WRITE setNewPrompt NOTIFY formChanged)
    Q_PROPERTY(QString newProjectId READ newProjectIdText WRITE chooseProject NOTIFY formChanged)
    Q_PROPERTY(
        bool scheduleEnabled READ scheduleEnabled WRITE setScheduleEnabled NOTIFY formChanged)
    Q_PROPERTY(QDateTime scheduleDate READ scheduleDate WRITE setScheduleDate NOTIFY formChanged)
    Q_PROPERTY(QString scheduleText READ scheduleText NOTIFY formChanged)
    // Why the moment typed in the date field was refused; empty while it stands.
    Q_PROPERTY(QString scheduleError READ scheduleError NOTIFY formChanged)
    // "" for once, "quotidienne" or "hebdomadaire".
    Q_PROPERTY(QString recurrence READ recurrenceRaw WRITE setRecurrenceRaw NOTIFY formChanged)
    Q_PROPERTY(QString recurrenceText READ recurrenceText NOTIFY formChanged)
    Q_PROPERTY(QString projectText READ projectText NOTIFY formChanged)
    Q_PROPERTY(bool projectActive READ projectActive NOTIFY formChanged)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY formChanged)
    // What the sheet says of the last action it could not take; empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // Says that the missions file could not be read and where its copy is; empty otherwise.
    Q_PROPERTY(QString fileNotice READ fileNotice NOTIFY fileNoticeChanged)

public:
    using Clock = std::function<QDateTime()>;

    MissionsSheetController(MissionQueue& queue, ProjectManager& pm, QObject* parent = nullptr);

    void setClock(Clock clock) { m_now = std::move(clock); }

    [[nodiscard]] MissionListModel* missions() const { return m_missions; }
    [[nodiscard]] bool isWorking() const;
    [[nodiscard]] bool hasFinished() const;
    [[nodiscard]] QVariantList projects() const;

    [[nodiscard]] QString newPrompt() const { return m_newPrompt; }
    void setNewPrompt(const QString& prompt);
    [[nodiscard]] const std::optional<QString>& newProjectId() const { return m_newProjectId; }
    [[nodiscard]] QString newProjectIdText() const { return m_newProjectId.value_or(QString()); }
    Q_INVOKABLE void chooseProject(const QString& projectId);
    [[nodiscard]] bool scheduleEnabled() const { return m_scheduleEnabled; }
    void setScheduleEnabled(bool on);
    [[nodiscard]] QDateTime scheduleDate() const { return m_scheduleDate; }
    /// Never earlier than now: a past moment cannot be picked.
    void setScheduleDate(const QDateTime& moment);
    /// The moment the date field shows: the one chosen, or the text last typed when refused.
    [[nodiscard]] QString scheduleText() const;
    [[nodiscard]] QString scheduleError() const { return m_scheduleError; }
    /// Reads "dd/MM/yyyy HH:mm" typed in the date field. A moment that does not exist here
    /// (a day the month lacks, an hour past 23, a time the clock skips) is refused: the field
    /// keeps the text, `scheduleError` says why and nothing is queued until it is mended.
    Q_INVOKABLE bool setScheduleText(const QString& text);
    [[nodiscard]] std::optional<Recurrence::Value> recurrence() const { return m_recurrence; }
    [[nodiscard]] QString recurrenceRaw() const;
    void setRecurrenceRaw(const QString& raw);
    [[nodiscard]] QString recurrenceText() const;
    [[nodiscard]] QString projectText() const;
    [[nodiscard]] bool projectActive() const { return m_newProjectId.has_value(); }
    [[nodiscard]] bool addEnabled() const;
    [[nodiscard]] QString notice() const { return m_notice; }
    [[nodiscard]] QString fileNotice() const;

    /// The form's initial values, as each presentation of the sheet starts: empty prompt, the
    /// first project, no schedule (one hour from now when turned on), once.
    Q_INVOKABLE void reset();
    /// True when the mission was queued; otherwise the notice says why.
    Q_INVOKABLE bool add();
    /// Adds as the form shows it, judging first the moment the date field shows while
    /// "Programmer" is on, even when the field was never left. A refused moment queues nothing
    /// and the field keeps what was typed. True when a mission was queued.
    Q_INVOKABLE bool addShowing(const QString& shownDate);
    Q_INVOKABLE void retry(const QString& missionId);
    Q_INVOKABLE void remove(const QString& missionId);
    Q_INVOKABLE void removeFinished();
    /// Opens the conversation the mission ran in; nothing for a mission that has none. A
    /// mission whose project was deleted keeps the sheet open and says so.
    Q_INVOKABLE void open(const QString& missionId);

signals:
    void queueChanged();
    void projectsChanged();
    void formChanged();
    void noticeChanged();
    void fileNoticeChanged();
    /// Asks the window to show this conversation; the sheet closes.
    void openConversation(const QString& projectId, const QString& conversationId);
    void dismissRequested();

private:
    [[nodiscard]] std::optional<Mission> missionById(const QString& missionId) const;
    void setNotice(const QString& notice);
    void sayUnsaved(const std::optional<QString>& failure);

    MissionQueue& m_queue;
    ProjectManager& m_pm;
    MissionListModel* m_missions;
    Clock m_now = [] { return QDateTime::currentDateTime(); };

    QString m_newPrompt;
    std::optional<QString> m_newProjectId;
    bool m_scheduleEnabled = false;
    QDateTime m_scheduleDate;
    std::optional<Recurrence::Value> m_recurrence;
    std::optional<QString> m_refusedText;
    QString m_scheduleError;
    QString m_notice;
};
