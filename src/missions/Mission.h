#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

/// How often a mission comes back: every day or every week, at the same wall-clock time.
struct Recurrence {
    enum Value {
        quotidienne,
        hebdomadaire,
    };

    static QList<Value> allCases() { return {quotidienne, hebdomadaire}; }
    static QString rawValue(Value value);
    static std::optional<Value> fromRawValue(const QString& text);

    /// One calendar day or week after `date`, in the local calendar and time zone: 9:00 stays
    /// 9:00 across a daylight-saving change; a time the later date skips becomes the first
    /// moment after it that exists. Where the calendar has no such date, 86,400 s later.
    static QDateTime next(Value value, const QDateTime& after);
    /// The first occurrence of the series at `time` of day (the time of `from` when not given),
    /// counted in whole periods from the date of `from`, that is later than `now`; a series far
    /// behind the clock skips its whole periods at once.
    static QDateTime firstAfter(Value value, const QDateTime& from, const QDateTime& now,
                                const std::optional<QTime>& time = std::nullopt);
    /// `time` on `day` in local time; in an hour the clock skips, the first moment after it.
    static QDateTime onDay(const QDate& day, const QTime& time);
    /// The series' own time of day, read from one of its occurrences: that occurrence's time,
    /// unless it was moved out of a skipped hour from the time of the `earlier` occurrence.
    static QTime timeOfDay(const QDateTime& occurrence, const std::optional<QDateTime>& earlier);
};

/// One request to the agent that runs unattended, at once or at a set time, once or again and
/// again. Kept by the mission queue, which writes the whole list to `missions.json`; the run's
/// results are filled in by the runner.
struct Mission {
    enum class Status {
        programmee,
        enAttente,
        enCours,
        terminee,
        bloquee,
        interrompue,
    };

    QUuid id;
    QString projectId;
    QString prompt;
    Status status = Status::enAttente;
    std::optional<QDateTime> scheduledFor;
    std::optional<Recurrence::Value> recurrence;
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    QString summary;
    QStringList filesChanged;
    qint64 stepCount = 0;
    std::optional<QString> conversationId;

    /// A new mission: `programmee` when the schedule lies strictly after `now`, else
    /// `enAttente`.
    static Mission create(const QString& projectId, const QString& prompt,
                          const std::optional<QDateTime>& scheduledFor,
                          const std::optional<Recurrence::Value>& recurrence,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());

    [[nodiscard]] bool isPending() const {
        return status == Status::enAttente || status == Status::programmee;
    }
    /// The latest run's duration ("42 s", "2 min 05"), or nothing before a run has ended.
    [[nodiscard]] std::optional<QString> durationLabel() const;

    static QString label(Status status);
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& text);

    /// The object of the missions file: dates as seconds since 1 January 2001 UTC, absent
    /// optional fields left out.
    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<Mission> fromJson(const QJsonObject& object);

    /// The whole file: one array, decoded all or nothing.
    static QByteArray encodeList(const QList<Mission>& missions);
    static std::optional<QList<Mission>> decodeList(const QByteArray& bytes);

    bool operator==(const Mission&) const = default;
};

size_t qHash(const Mission& mission, size_t seed = 0);
