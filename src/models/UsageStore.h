#pragma once

#include "models/StreamStats.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

/// One streamed answer in the usage ledger.
struct UsageEvent {
    QDateTime date;
    QString project;
    QString model;
    qint64 promptTokens = 0;
    qint64 generatedTokens = 0;
    double seconds = 0;

    bool operator==(const UsageEvent&) const = default;
};

/// The sums over a set of answers.
struct UsageTotals {
    qint64 count = 0;
    qint64 promptTokens = 0;
    qint64 generatedTokens = 0;
    double seconds = 0;

    bool operator==(const UsageTotals&) const = default;
};

/// The period the usage view sums over.
struct UsagePeriod {
    enum Value {
        today,
        week,
        all,
    };
    static QList<Value> allCases() { return {today, week, all}; }
    static QString rawValue(Value value);
    static std::optional<Value> fromRawValue(const QString& text);
};

/// The token-usage ledger: one record per streamed answer, the newest 5000 in memory and every
/// one appended as a line of JSON to `usage.jsonl` in the application data folder. Lives on the
/// main thread; the engine records, the views read.
class UsageStore : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxEvents = 5000;

    /// A ledger on the given file, loaded from it before this returns.
    explicit UsageStore(QString location, QObject* parent = nullptr);
    /// A ledger on the given file whose records are read on a worker thread: empty until they
    /// arrive (isLoaded(), eventsChanged); answers recorded meanwhile follow them.
    static std::unique_ptr<UsageStore> loadingInBackground(QString location);

    /// The process's ledger, on `usage.jsonl` of the application data folder, read in the
    /// background: a large file never holds up the main thread.
    static UsageStore& shared();

    /// False while the records of the file are still being read.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    [[nodiscard]] const QList<UsageEvent>& events() const { return m_events; }
    [[nodiscard]] const QHash<QString, qint64>& lastPromptTokens() const {
        return m_lastPromptTokens;
    }
    [[nodiscard]] QString location() const { return m_location; }
    /// What went wrong with the file, for the views: it could not be read (and where its bytes
    /// are kept), a line could not be added; empty when nothing did.
    [[nodiscard]] QString problem() const;

    /// Records one answer (nothing when both counts are 0) and appends its line to the file.
    void record(const QString& project, const QString& model, const StreamStats& stats,
                double seconds);

    /// The last 5000 readable records of the file, in file order; never fails. With `upTo`,
    /// only its first bytes are read.
    static QList<UsageEvent> load(const QString& location, qint64 upTo = -1);
    /// One line of the file, line feed included.
    static std::optional<QString> encodeLine(const UsageEvent& event);
    static std::optional<UsageEvent> decodeLine(QByteArrayView line);
    static UsageTotals totals(const QList<UsageEvent>& events);
    /// Sums by key, the largest prompt + generated sum first.
    static QList<std::pair<QString, UsageTotals>>
    grouped(const QList<UsageEvent>& events, const std::function<QString(const UsageEvent&)>& key);
    /// "950", "12.4 k", "2.50 M".
    static QString formatTokens(qint64 count);

signals:
    void eventsChanged();
    void lastPromptTokensChanged();
    void problemChanged();

private:
    struct Background {};
    // The file's records, and whether something there could not be read.
    struct Read {
        QList<UsageEvent> events;
        bool unreadable = false;
    };
    static Read read(const QString& location, qint64 upTo);
    UsageStore(QString location, Background);
    void append(const QByteArray& line);
    // The file's records arrived: they come before the answers recorded meanwhile.
    void loadedInBackground(Read read);
    // A file that could not be read is kept aside before a line is added: the answers recorded
    // since start a new file. Said, with where its bytes are.
    void judge(bool unreadable, const QList<UsageEvent>& meanwhile);
    void rememberLastPrompts();

    QString m_location;
    QList<UsageEvent> m_events;
    QHash<QString, qint64> m_lastPromptTokens;
    bool m_loaded = true;
    QString m_unreadable;
    QString m_appendFailure;
};
