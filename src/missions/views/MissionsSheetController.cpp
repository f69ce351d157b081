/*
 * Holds the state of the new-mission form and turns the sheet's actions into calls on the queue.
 * Form setters ignore a value already held and otherwise emit one shared signal, after which the
 * bindings read the form again. Queue changes return a cause when they fail, and that cause
 * becomes the notice under the form. A typed date has two more pieces of state, the refused text
 * and its error, set together and cleared together; while they stand, a scheduled mission cannot
 * be added.
 */
#include "MissionsSheetController.h"

#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"

namespace {

// Used both to show and to read the moment. `setScheduleText` also relies on its layout: the day
// fills the first 10 characters, the time starts at 11, and the whole is 16 long.
const QString dateFormat = QStringLiteral("dd/MM/yyyy HH:mm");

} // namespace

MissionsSheetController::MissionsSheetController(MissionQueue& queue, ProjectManager& pm,
                                                 QObject* parent)
    : QObject(parent)
    , m_queue(queue)
    , m_pm(pm)
    , m_missions(new MissionListModel(queue, pm, this)) {
    // The list model connected to the queue first, while it was being built, and Qt calls slots in
    // connection order: its rows are up to date when `queueChanged` goes out.
    connect(&m_queue, &MissionQueue::missionsChanged, this, &MissionsSheetController::queueChanged);
    connect(&m_queue, &MissionQueue::missionChanged, this, &MissionsSheetController::queueChanged);
    connect(&m_queue, &MissionQueue::isWorkingChanged, this,
            &MissionsSheetController::queueChanged);
    connect(&m_queue, &MissionQueue::unreadableChanged, this,
            &MissionsSheetController::fileNoticeChanged);
    connect(&m_pm, &ProjectManager::projectsChanged, this, [this] {
        emit projectsChanged();
        // `projectText` looks the name up in the store, so a rename changes what the form shows
        // though none of its fields moved.
        emit formChanged();
    });
    // Runs with the default clock, since `setClock` can only be called later; after setting
    // another clock, call `reset` again to get a date from it.
    reset();
}

bool MissionsSheetController::isWorking() const {
    return m_queue.isWorking();
}

bool MissionsSheetController::hasFinished() const {
    const QList<Mission>& all = m_queue.missions();
    return std::any_of(all.begin(), all.end(), [](const Mission& mission) {
        // Blocked and interrupted missions do not count as finished here.
        return mission.status == Mission::Status::terminee;
    });
}

QVariantList MissionsSheetController::projects() const {
    QVariantList list;
    for (const Project& project : m_pm.projects())
        list.append(QVariantMap{{QStringLiteral("id"), project.id},
                                {QStringLiteral("name"), project.name}});
    return list;
}

void MissionsSheetController::setNewPrompt(const QString& prompt) {
    if (m_newPrompt == prompt) return;
    m_newPrompt = prompt;
    emit formChanged();
}

void MissionsSheetController::chooseProject(const QString& projectId) {
    // An empty id is ignored, so a choice can be replaced but not cleared this way.
    if (projectId.isEmpty() || m_newProjectId == projectId) return;
    m_newProjectId = projectId;
    emit formChanged();
}

void MissionsSheetController::setScheduleEnabled(bool on) {
    if (m_scheduleEnabled == on) return;
    m_scheduleEnabled = on;
    emit formChanged();
}

void MissionsSheetController::setScheduleDate(const QDateTime& moment) {
    if (!moment.isValid()) return;
    const QDateTime now = m_now();
    // A moment typed to the minute can already be past: at 14:00:30, "14:00" is moved up to
    // 14:00:30.
    const QDateTime chosen = moment < now ? now : moment;
    // The same moment still goes through when a refused text stands, because that text and its
    // error have to be cleared.
    if (m_scheduleDate == chosen && !m_refusedText) return;
    m_scheduleDate = chosen;
    m_refusedText.reset();
    m_scheduleError.clear();
    emit formChanged();
}

QString MissionsSheetController::scheduleText() const {
    if (m_refusedText) return *m_refusedText;
    return m_scheduleDate.toLocalTime().toString(dateFormat);
}

bool MissionsSheetController::setScheduleText(const QString& text) {
    const QString typed = text.trimmed();
    const QDateTime moment = QDateTime::fromString(typed, dateFormat);
    if (moment.isValid()) {
        setScheduleDate(moment);
        // `setScheduleDate` emits nothing when the moment is unchanged; this makes the field read
        // its text again even then, for example when blanks were typed around it.
        emit formChanged();
        return true;
    }
    // Kept as typed, never put back to the moment before: that one would be queued unseen.
    const QDate day = QDate::fromString(typed.left(10), QStringLiteral("dd/MM/yyyy"));
    // Day and time are read apart to choose the message. "31/02/2026 10:00" has no valid day and
    // gets the general one; "29/03/2026 02:30", where clocks jump from 2 to 3 that night, has two
    // valid halves and gets the one about the clock change.
    const QTime time = QTime::fromString(typed.mid(11), QStringLiteral("HH:mm"));
    // Stored untrimmed, so `scheduleText` gives back exactly what was typed.
    m_refusedText = text;
    m_scheduleError =
        day.isValid() && time.isValid() && typed.size() == dateFormat.size()
            ? QStringLiteral("Ce moment n'existe pas : le changement d'heure saute cette heure-la.")
            : QStringLiteral("Ce moment n'existe pas : verifie le jour, le mois et l'heure "
                             "(jj/mm/aaaa hh:mm).");
    emit formChanged();
    return false;
}

QString MissionsSheetController::recurrenceRaw() const {
    return m_recurrence ? Recurrence::rawValue(*m_recurrence) : QString();
}

void MissionsSheetController::setRecurrenceRaw(const QString& raw) {
    const std::optional<Recurrence::Value> chosen = Recurrence::fromRawValue(raw);
    if (m_recurrence == chosen) return;
    // When the raw text gives no recurrence, the form is back to once.
    m_recurrence = chosen;
    emit formChanged();
}

QString MissionsSheetController::recurrenceText() const {
    return MissionListModel::recurrenceText(m_recurrence);
}

QString MissionsSheetController::projectText() const {
    const std::optional<Project> project = m_pm.project(m_newProjectId.value_or(QString()));
    // The placeholder stands for no choice and also for a chosen project the store no longer has.
    return project ? project->name : QStringLiteral("Projet…");
}

bool MissionsSheetController::addEnabled() const {
    // A prompt of blanks alone, line breaks included, is no instruction.
    return m_newProjectId.has_value() && !m_newPrompt.trimmed().isEmpty();
}

void MissionsSheetController::reset() {
    m_newPrompt.clear();
    m_newProjectId.reset();
    // With no project in the store the choice stays unset, which keeps `addEnabled` false.
    if (!m_pm.projects().isEmpty()) m_newProjectId = m_pm.projects().first().id;
    m_scheduleEnabled = false;
    m_scheduleDate = m_now().addSecs(3600);
    m_refusedText.reset();
    m_scheduleError.clear();
    m_recurrence.reset();
    setNotice(QString());
    emit formChanged();
}

// Date and recurrence are passed only while scheduling is on: a recurrence chosen and then left
// with scheduling off is not sent.
bool MissionsSheetController::add() {
    if (!addEnabled()) return false;
    // A refused moment waits to be mended: the mission is not queued at another one.
    if (m_scheduleEnabled && !m_scheduleError.isEmpty()) return false;
    // Not stored, not listed: the prompt stays in the field, with the cause under it.
    if (const std::optional<QString> failure = m_queue.enqueue(
            *m_newProjectId, m_newPrompt,
            m_scheduleEnabled ? std::optional<QDateTime>(m_scheduleDate) : std::nullopt,
            m_scheduleEnabled ? m_recurrence : std::nullopt)) {
        setNotice(QStringLiteral("La mission n'a pas ete ajoutee : ") + *failure);
        return false;
    }
    setNotice(QString());
    // Only the prompt is emptied; project, schedule and recurrence stay for the next mission.
    setNewPrompt(QString());
    return true;
}

bool MissionsSheetController::addShowing(const QString& shownDate) {
    if (!addEnabled()) return false;
    // Must come before `add`, which queues the stored date: this call is what moves the shown text
    // into it, or refuses it.
    if (m_scheduleEnabled && !setScheduleText(shownDate)) return false;
    return add();
}

std::optional<Mission> MissionsSheetController::missionById(const QString& missionId) const {
    const QUuid id(missionId);
    // Text that is not a UUID parses to a null id and is treated as an unknown mission.
    if (id.isNull()) return std::nullopt;
    return m_queue.mission(id);
}

// Does nothing when the mission has left the list in the meantime; the notice then stays as it
// was.
void MissionsSheetController::retry(const QString& missionId) {
    if (const std::optional<Mission> mission = missionById(missionId))
        sayUnsaved(m_queue.retry(mission->id));
}

void MissionsSheetController::remove(const QString& missionId) {
    if (const std::optional<Mission> mission = missionById(missionId))
        sayUnsaved(m_queue.remove(mission->id));
}

void MissionsSheetController::removeFinished() {
    sayUnsaved(m_queue.removeFinished());
}

void MissionsSheetController::sayUnsaved(const std::optional<QString>& failure) {
    // A success clears the notice, so the cause of an earlier failure does not linger.
    setNotice(failure ? QStringLiteral("Le changement n'a pas ete enregistre : ") + *failure
                      : QString());
}

QString MissionsSheetController::fileNotice() const {
    const std::optional<QString> copy = m_queue.unreadableCopy();
    if (!copy) return {};
    // The path is set in both cases; the flag tells whether it names the original file or the copy
    // set aside.
    if (m_queue.unreadableLeftInPlace())
        return QStringLiteral("Le fichier des missions est illisible : il reste tel quel (") +
               *copy + QStringLiteral("), aucune mission n'y sera ecrite.");
    return QStringLiteral("Le fichier des missions etait illisible : sa copie est gardee dans ") +
           *copy + QStringLiteral(". La liste est repartie vide.");
}

void MissionsSheetController::open(const QString& missionId) {
    const std::optional<Mission> mission = missionById(missionId);
    if (!mission || !mission->conversationId) return;
    // The window would be left on no project, the sheet gone.
    if (!m_pm.project(mission->projectId)) {
        setNotice(QStringLiteral("Le projet de cette mission a ete supprime : sa conversation ne "
                                 "peut plus s'ouvrir."));
        return;
    }
    setNotice(QString());
    // The conversation is asked for before the dismissal, so directly connected receivers handle
    // it while the sheet is still open.
    emit openConversation(mission->projectId, *mission->conversationId);
    emit dismissRequested();
}

void MissionsSheetController::setNotice(const QString& notice) {
    // Repeating the same notice emits nothing.
    if (m_notice == notice) return;
    m_notice = notice;
    emit noticeChanged();
}
