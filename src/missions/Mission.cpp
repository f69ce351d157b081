/*
 * Turns missions into JSON and back for the file the queue stores, and works out when a recurring
 * mission comes next. Writing goes from encodeList through toJson for each mission. Reading goes
 * from decodeList through fromJson, which checks types and values and gives up on the first one it
 * cannot accept, so a list is read whole or not at all. The recurrence functions count in local
 * calendar days but hand back moments in UTC; timeOfDay recovers a series' own hour, which
 * firstAfter then places on later days through onDay. Nothing here keeps state between calls.
 */
#include "missions/Mission.h"

#include "core/StrictJson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Dates in the file count from 1 January 2001 UTC, not from 1970.
constexpr qint64 referenceEpochMs = 978307200000LL;

// The milliseconds survive as a fraction: 978307201500 ms since 1970 becomes 1.5.
double toReferenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

// Rounds to the nearest millisecond, because a decimal fraction of a second is rarely exact in a
// double and plain truncation could lose one. The 9.0e18 bound also leaves room under the 64-bit
// maximum, about 9.22e18, for the epoch offset added afterwards.
std::optional<QDateTime> fromReferenceSeconds(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double ms = std::round(value.toDouble() * 1000.0);
    // QDateTime holds any 64-bit millisecond count; beyond that the date is not a date.
    if (!std::isfinite(ms) || std::abs(ms) > 9.0e18) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms) + referenceEpochMs, Qt::UTC);
}

// An optional date: absent (or null) is fine, anything but a number is not.
bool optionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    out = fromReferenceSeconds(value);
    return out.has_value();
}

// Ties a status to the text stored in the file (raw) and the text shown to the user (label).
struct StatusRow {
    Mission::Status status;
    const char16_t* raw;
    const char16_t* label;
};

// Changing a raw text makes files already written with it unreadable, since statusFromRawValue
// matches exactly and one unknown status rejects the whole list. The first row is also what rowOf
// falls back to.
constexpr StatusRow statusRows[] = {
    {Mission::Status::programmee, u"programmee", u"Programmée"},
    {Mission::Status::enAttente, u"enAttente", u"En attente"},
    {Mission::Status::enCours, u"enCours", u"En cours"},
    {Mission::Status::terminee, u"terminee", u"Terminée"},
    {Mission::Status::bloquee, u"bloquee", u"Bloquée"},
    {Mission::Status::interrompue, u"interrompue", u"Interrompue"},
};

const StatusRow& rowOf(Mission::Status status) {
    for (const StatusRow& row : statusRows) {
        if (row.status == status) return row;
    }
    return statusRows[0];
}

} // namespace

// Any value other than quotidienne is written as the weekly text, so a new kind of recurrence
// needs its own branch here as well as an entry in allCases.
QString Recurrence::rawValue(Value value) {
    return value == quotidienne ? QStringLiteral("quotidienne") : QStringLiteral("hebdomadaire");
}

std::optional<Recurrence::Value> Recurrence::fromRawValue(const QString& text) {
    for (const Value value : allCases()) {
        if (rawValue(value) == text) return value;
    }
    return std::nullopt;
}

// When the clock jumps from 2:00 to 3:00, a time of 2:30:45 is tried as 2:31, 2:32 and so on until
// 3:00 proves valid; the seconds are dropped. An invalid day gives an invalid date, which
// firstAfter relies on to leave its loop.
QDateTime Recurrence::onDay(const QDate& day, const QTime& time) {
    if (!day.isValid()) return {};
    const QDateTime exact(day, time, Qt::LocalTime);
    if (exact.isValid()) return exact.toUTC();
    // The time falls in an hour the clock skips: the first whole minute after it that exists.
    const QTime minute(time.hour(), time.minute());
    for (int step = 1; step < 24 * 60; ++step) {
        const QTime later = minute.addSecs(step * 60);
        // QTime wraps at midnight, so a smaller time means the day is used up; the start of the
        // next day is returned instead.
        if (later < minute) break;
        const QDateTime moment(day, later, Qt::LocalTime);
        if (moment.isValid()) return moment.toUTC();
    }
    return day.addDays(1).startOfDay(Qt::LocalTime).toUTC();
}

// For a series at 2:30 whose occurrence was moved to 3:00, the earlier occurrence still says 2:30.
// That time is taken only if it does not exist on this date and onDay moves it exactly to this
// occurrence; otherwise 3:00 is a time in its own right and is kept.
QTime Recurrence::timeOfDay(const QDateTime& occurrence, const std::optional<QDateTime>& earlier) {
    const QDateTime local = occurrence.toLocalTime();
    if (earlier && earlier->isValid()) {
        // An occurrence moved out of a skipped hour keeps the series' own time for the next ones.
        const QTime own = earlier->toLocalTime().time();
        if (own != local.time() && !QDateTime(local.date(), own, Qt::LocalTime).isValid() &&
            onDay(local.date(), own) == occurrence.toUTC())
            return own;
    }
    return local.time();
}

QDateTime Recurrence::next(Value value, const QDateTime& after) {
    return firstAfter(value, after, after);
}

// Daily from 1 March 9:00 with now at 10 March 10:00: behind is 9, the 10 March occurrence is
// already past, so count 10 gives 11 March 9:00. Days are always counted from the date of `from`,
// so a shifted occurrence does not displace later ones. The count starts at 1 at least, so a
// `from` still in the future also moves on by one period.
QDateTime Recurrence::firstAfter(Value value, const QDateTime& from, const QDateTime& now,
                                 const std::optional<QTime>& time) {
    const qint64 period = value == quotidienne ? 1 : 7;
    const QDateTime local = from.toLocalTime();
    const QTime own = time.value_or(local.time());
    const qint64 behind = local.date().daysTo(now.toLocalTime().date());
    // A series far behind the clock skips its whole periods at once; the loop settles the rest.
    for (qint64 count = std::max<qint64>(1, behind / period);; ++count) {
        const QDateTime occurrence = onDay(local.date().addDays(count * period), own);
        if (!occurrence.isValid()) break;
        if (occurrence > now) return occurrence;
    }
    // Beyond the calendar: whole days of seconds.
    QDateTime occurrence = from.addSecs(86400);
    // The step is one day even for a weekly series. An invalid date ends the loop too, so the
    // result can be invalid.
    while (occurrence.isValid() && occurrence <= now)
        occurrence = occurrence.addSecs(86400);
    return occurrence;
}

Mission Mission::create(const QString& projectId, const QString& prompt,
                        const std::optional<QDateTime>& scheduledFor,
                        const std::optional<Recurrence::Value>& recurrence, const QDateTime& now) {
    Mission mission;
    mission.id = QUuid::createUuid();
    mission.projectId = projectId;
    mission.prompt = prompt;
    mission.scheduledFor = scheduledFor;
    mission.recurrence = recurrence;
    mission.createdAt = now.toUTC();
    mission.status = scheduledFor && *scheduledFor > now ? Status::programmee : Status::enAttente;
    return mission;
}

// Truncates to whole seconds and counts a finish before the start as zero. Minutes are not split
// into hours: 3725 s reads "62 min 05".
std::optional<QString> Mission::durationLabel() const {
    if (!startedAt || !finishedAt) return std::nullopt;
    const qint64 ms = startedAt->msecsTo(*finishedAt);
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Mission::label(Status status) {
    return QString::fromUtf16(rowOf(status).label);
}

QString Mission::rawValue(Status status) {
    return QString::fromUtf16(rowOf(status).raw);
}

std::optional<Mission::Status> Mission::statusFromRawValue(const QString& text) {
    for (const StatusRow& row : statusRows) {
        if (text == QStringView(row.raw)) return row.status;
    }
    return std::nullopt;
}

QJsonObject Mission::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StrictJson::uuidText(id)},
        {QStringLiteral("projectId"), projectId},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("status"), rawValue(status)},
        {QStringLiteral("createdAt"), toReferenceSeconds(createdAt)},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("filesChanged"), QJsonArray::fromStringList(filesChanged)},
        {QStringLiteral("stepCount"), stepCount},
    };
    // Absent fields are left out rather than written as null; fromJson accepts both.
    if (scheduledFor)
        object.insert(QStringLiteral("scheduledFor"), toReferenceSeconds(*scheduledFor));
    if (recurrence) object.insert(QStringLiteral("recurrence"), Recurrence::rawValue(*recurrence));
    if (startedAt) object.insert(QStringLiteral("startedAt"), toReferenceSeconds(*startedAt));
    if (finishedAt) object.insert(QStringLiteral("finishedAt"), toReferenceSeconds(*finishedAt));
    if (conversationId) object.insert(QStringLiteral("conversationId"), *conversationId);
    return object;
}

std::optional<Mission> Mission::fromJson(const QJsonObject& object) {
    Mission mission;
    const auto id = StrictJson::requiredUuid(object, QStringLiteral("id"));
    const auto projectId = StrictJson::requiredString(object, QStringLiteral("projectId"));
    const auto prompt = StrictJson::requiredString(object, QStringLiteral("prompt"));
    const auto status = StrictJson::requiredString(object, QStringLiteral("status"));
    const auto createdAt = fromReferenceSeconds(object.value(QStringLiteral("createdAt")));
    const auto summary = StrictJson::requiredString(object, QStringLiteral("summary"));
    const QJsonValue files = object.value(QStringLiteral("filesChanged"));
    const QJsonValue steps = object.value(QStringLiteral("stepCount"));
    // All of these keys must be present with the right type, even when the text or array is empty.
    if (!id || !projectId || !prompt || !status || !createdAt || !summary || !files.isArray() ||
        !steps.isDouble())
        return std::nullopt;

    const auto statusValue = statusFromRawValue(*status);
    if (!statusValue) return std::nullopt;
    // A whole number that a 64-bit integer holds.
    const double stepNumber = steps.toDouble();
    if (stepNumber != std::trunc(stepNumber) || std::abs(stepNumber) > 9.0e18) return std::nullopt;
    for (const QJsonValue& file : files.toArray()) {
        if (!file.isString()) return std::nullopt;
        mission.filesChanged << file.toString();
    }

    const QJsonValue recurrence = object.value(QStringLiteral("recurrence"));
    // Absent or null means the mission does not repeat, while an unknown text rejects the mission
    // rather than silently turning it into a single run.
    if (!recurrence.isUndefined() && !recurrence.isNull()) {
        if (!recurrence.isString()) return std::nullopt;
        mission.recurrence = Recurrence::fromRawValue(recurrence.toString());
        if (!mission.recurrence) return std::nullopt;
    }
    if (!optionalDate(object, QStringLiteral("scheduledFor"), mission.scheduledFor) ||
        !optionalDate(object, QStringLiteral("startedAt"), mission.startedAt) ||
        !optionalDate(object, QStringLiteral("finishedAt"), mission.finishedAt) ||
        !StrictJson::optionalString(object, QStringLiteral("conversationId"),
                                    mission.conversationId))
        return std::nullopt;

    mission.id = *id;
    mission.projectId = *projectId;
    mission.prompt = *prompt;
    mission.status = *statusValue;
    mission.createdAt = *createdAt;
    mission.summary = *summary;
    // Reads the stored integer itself, as a double is exact only up to 2^53; the checked double
    // serves only as the fallback.
    mission.stepCount = steps.toInteger(qint64(stepNumber));
    return mission;
}

// Keeps the list's order, which matters: the queue prepends new missions and picks the next one
// from the end.
QByteArray Mission::encodeList(const QList<Mission>& missions) {
    QJsonArray array;
    for (const Mission& mission : missions)
        array.append(mission.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty array gives an empty list, whereas empty bytes are a parse error and give nothing. The
// queue depends on that difference: on nothing, it sets the file aside instead of saving over
// entries it could not read.
std::optional<QList<Mission>> Mission::decodeList(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<Mission> missions;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) return std::nullopt;
        const std::optional<Mission> mission = fromJson(value.toObject());
        if (!mission) return std::nullopt;
        missions << *mission;
    }
    return missions;
}

// Must agree with operator==: dates are hashed as moments, so equal ones hash alike whatever their
// time zone. An absent date counts as the smallest 64-bit value and an absent recurrence as -1,
// which no enumerator uses.
size_t qHash(const Mission& mission, size_t seed) {
    const auto optionalMs = [](const std::optional<QDateTime>& date) {
        return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    seed = qHashMulti(seed, mission.id, mission.projectId, mission.prompt, int(mission.status),
                      optionalMs(mission.scheduledFor),
                      mission.recurrence ? int(*mission.recurrence) : -1,
                      mission.createdAt.toMSecsSinceEpoch(), optionalMs(mission.startedAt),
                      optionalMs(mission.finishedAt), mission.summary);
    // The has_value flag tells an absent conversation from one with an empty identifier.
    return qHashMulti(seed, mission.filesChanged, mission.stepCount,
                      mission.conversationId.value_or(QString()),
                      mission.conversationId.has_value());
}
