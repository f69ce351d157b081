/*
 * Holds its own copy of the queue's missions and turns the queue's signals into row insertions,
 * removals and updates for a view. Both queue signals lead to the same comparison, which edits the
 * copy one row at a time between the matching begin and end calls. Reads are answered from that
 * copy and never from the queue, so a view sees the rows it has been told about. Project names are
 * not part of the copy: they are looked up at each read, which is why a change in the project
 * store has its own connection.
 */
#include "MissionListModel.h"

#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "ui/controls/Theme.h"

#include <QLocale>

// The copy is filled before any view can attach, so the first rows need no signal. The queue and
// the project store are held by reference and must outlive the model.
MissionListModel::MissionListModel(MissionQueue& queue, ProjectManager& pm, QObject* parent)
    : QAbstractListModel(parent)
    , m_queue(queue)
    , m_pm(pm)
    , m_missions(queue.missions()) {
    connect(&m_queue, &MissionQueue::missionsChanged, this, &MissionListModel::follow);
    // The id this signal carries is dropped: `follow` compares the whole list whichever signal
    // came.
    connect(&m_queue, &MissionQueue::missionChanged, this, &MissionListModel::follow);
    // A renamed or deleted project changes the names the rows show.
    connect(&m_pm, &ProjectManager::projectsChanged, this, [this] {
        // An empty list has no first or last index to give as a range.
        if (!m_missions.isEmpty())
            emit dataChanged(index(0), index(int(m_missions.size()) - 1), {projectNameRole});
    });
}

// Walks both lists with one index; the rows before `row` already match the queue. Held [A, B, C]
// against latest [N, A, C]: N is inserted at 0, A matches, B is removed at 2, C matches, and the
// walk ends at 3.
void MissionListModel::follow() {
    const QList<Mission>& latest = m_queue.missions();
    const qsizetype before = m_missions.size();
    // The queue only inserts and removes; rows move by insertion and removal, one at a time, so
    // each row keeps its delegate.
    int row = 0;
    // Goes on until both lists are used up, so held rows left at the end are removed and queue
    // rows left at the end are inserted.
    while (row < latest.size() || row < m_missions.size()) {
        if (row < latest.size() && row < m_missions.size() &&
            latest.at(row).id == m_missions.at(row).id) {
            if (!(latest.at(row) == m_missions.at(row))) {
                m_missions[row] = latest.at(row);
                // No roles are named, so a view reads every role of the row again.
                emit dataChanged(index(row), index(row));
            }
            ++row;
            continue;
        }
        const bool goneFromQueue =
            row < m_missions.size() &&
            std::none_of(latest.begin(), latest.end(),
                         [&](const Mission& m) { return m.id == m_missions.at(row).id; });
        if (goneFromQueue) {
            // `row` stays where it is after a removal, because the next held mission slides into
            // that place and has yet to be compared.
            beginRemoveRows({}, row, row);
            m_missions.removeAt(row);
            endRemoveRows();
            continue;
        }
        const bool newInQueue =
            row < latest.size() &&
            std::none_of(m_missions.begin(), m_missions.end(),
                         [&](const Mission& m) { return m.id == latest.at(row).id; });
        if (newInQueue) {
            beginInsertRows({}, row, row);
            m_missions.insert(row, latest.at(row));
            endInsertRows();
            ++row;
            continue;
        }
        // A reordering the queue never makes: start again from its list.
        beginResetModel();
        // Reached when both missions at `row` exist in both lists but at different places, as with
        // held [A, B] and latest [B, A].
        m_missions = latest;
        endResetModel();
        break;
    }
    // Sizes are compared over the whole pass: one insertion and one removal together leave the
    // count as it was and emit nothing.
    if (m_missions.size() != before) emit countChanged();
}

int MissionListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_missions.size());
}

QString MissionListModel::projectName(const QString& projectId) const {
    // A mission whose project was deleted shows the project's identifier.
    const std::optional<Project> project = m_pm.project(projectId);
    return project ? project->name : projectId;
}

QString MissionListModel::scheduledText(const QDateTime& moment, const QDate& today) {
    // The year is compared after conversion to local time: 23:30 UTC on 31 December already falls
    // in the next year at UTC+1.
    const QDateTime local = moment.toLocalTime();
    return QLocale().toString(local, local.date().year() == today.year()
                                         ? QStringLiteral("d MMM HH:mm")
                                         : QStringLiteral("d MMM yyyy HH:mm"));
}

QString MissionListModel::recurrenceText(const std::optional<Recurrence::Value>& recurrence) {
    if (!recurrence) return QStringLiteral("Une fois");
    // Any value other than `quotidienne` reads as weekly, so a new kind of recurrence needs its
    // own case here.
    return *recurrence == Recurrence::quotidienne ? QStringLiteral("Chaque jour")
                                                  : QStringLiteral("Chaque semaine");
}

namespace {

QColor statusColor(Mission::Status status) {
    switch (status) {
    case Mission::Status::programmee:
        return Theme::warning();
    case Mission::Status::enAttente:
        return Theme::textTertiary();
    case Mission::Status::enCours:
        return Theme::accent();
    case Mission::Status::terminee:
        return Theme::success();
    case Mission::Status::bloquee:
    case Mission::Status::interrompue:
        return Theme::danger();
    }
    // For a value outside the enumerators; the switch has no default, so compilers that check enum
    // switches can report a status left out.
    return Theme::textTertiary();
}

} // namespace

QVariant MissionListModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives an empty value instead of reading outside the copy.
    if (!index.isValid() || index.row() >= m_missions.size()) return {};
    const Mission& mission = m_missions.at(index.row());
    switch (role) {
    case missionIdRole:
        // The controller's actions take this same text back and parse it into a QUuid.
        return mission.id.toString(QUuid::WithoutBraces);
    case promptRole:
        return mission.prompt;
    case statusRole:
        return Mission::rawValue(mission.status);
    case statusLabelRole:
        return Mission::label(mission.status);
    case statusColorRole:
        return statusColor(mission.status);
    case projectNameRole:
        return projectName(mission.projectId);
    case scheduledTextRole:
        // The moment shows only while the mission is still scheduled; the status test goes with a
        // check that a date exists before it is dereferenced.
        return mission.status == Mission::Status::programmee && mission.scheduledFor
                   ? scheduledText(*mission.scheduledFor)
                   : QString();
    case recurrenceTextRole:
        // A one-off mission gives an empty text here, not the "Une fois" that `recurrenceText`
        // returns for no recurrence.
        return mission.recurrence ? recurrenceText(mission.recurrence) : QString();
    case stepTextRole:
        return mission.stepCount >= 1
                   ? QString::number(mission.stepCount) + QStringLiteral(" étapes")
                   : QString();
    case durationTextRole:
        return mission.durationLabel().value_or(QString());
    case filesTextRole:
        return mission.filesChanged.isEmpty()
                   ? QString()
                   : QString::number(mission.filesChanged.size()) + QStringLiteral(" fichier(s)");
    case summaryRole:
        return mission.summary;
    case filesChangedRole:
        return mission.filesChanged;
    case hasConversationRole:
        return mission.conversationId.has_value();
    case canRetryRole:
        return mission.status == Mission::Status::bloquee ||
               mission.status == Mission::Status::interrompue;
    case runningRole:
        return mission.status == Mission::Status::enCours;
    }
    return {};
}

QHash<int, QByteArray> MissionListModel::roleNames() const {
    // QML delegates find the roles by these names, so renaming one breaks its bindings at run
    // time, not at compile time.
    return {{missionIdRole, "missionId"},
            {promptRole, "prompt"},
            {statusRole, "status"},
            {statusLabelRole, "statusLabel"},
            {statusColorRole, "statusColor"},
            {projectNameRole, "projectName"},
            {scheduledTextRole, "scheduledText"},
            {recurrenceTextRole, "recurrenceText"},
            {stepTextRole, "stepText"},
            {durationTextRole, "durationText"},
            {filesTextRole, "filesText"},
            {summaryRole, "summary"},
            {filesChangedRole, "filesChanged"},
            {hasConversationRole, "hasConversation"},
            {canRetryRole, "canRetry"},
            {runningRole, "running"}};
}
