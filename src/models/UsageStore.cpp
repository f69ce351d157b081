/*
 * Keeps a ledger of model usage both as a list in memory and as a file with one JSON object per
 * line. record() adds an event to memory first, then appends its line to the file. At start the
 * file is read back, directly or on a worker thread, and judge() turns the outcome into a message
 * and sets an unreadable file aside. The maxEvents cap trims the list in memory, not the file. The
 * totals, groups and formatted counts are computed from event lists passed in, without touching
 * the store's state.
 */
#include "models/UsageStore.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

QString UsagePeriod::rawValue(Value value) {
    switch (value) {
    case today:
        return QStringLiteral("today");
    case week:
        return QStringLiteral("week");
    case all:
        break;
    }
    return QStringLiteral("all");
}

// The match is exact and case-sensitive; "Today" gives nothing.
std::optional<UsagePeriod::Value> UsagePeriod::fromRawValue(const QString& text) {
    for (const Value value : allCases()) {
        if (rawValue(value) == text) return value;
    }
    return std::nullopt;
}

UsageStore::UsageStore(QString location, QObject* parent)
    : QObject(parent)
    , m_location(std::move(location)) {
    // The negative limit reads the whole file. Signals emitted by judge() from here reach nobody,
    // since nothing can be connected yet; problem() still holds the message.
    Read read = UsageStore::read(m_location, -1);
    m_events = std::move(read.events);
    rememberLastPrompts();
    judge(read.unreadable, {});
}

UsageStore::UsageStore(QString location, Background)
    : m_location(std::move(location))
    , m_loaded(false) {
    // Only what the file holds now: a line this process appends meanwhile is also in memory.
    const qint64 upTo = QFileInfo(m_location).size();
    // The watcher delivers the result on the thread of this object, so the members need no lock.
    // As a child it goes away with the store, and the callback cannot run on a destroyed one.
    auto* watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        loadedInBackground(watcher->result());
        watcher->deleteLater();
    });
    // The location is captured by value and read() is given no store, so the worker touches no
    // member. The watcher is connected first so that an early finish is not missed.
    watcher->setFuture(
        QtConcurrent::run([location = m_location, upTo] { return read(location, upTo); }));
}

std::unique_ptr<UsageStore> UsageStore::loadingInBackground(QString location) {
    return std::unique_ptr<UsageStore>(new UsageStore(std::move(location), Background{}));
}

// The first call starts the background load. Its result arrives through the event loop of the
// calling thread, so that thread must run one.
UsageStore& UsageStore::shared() {
    // Never destroyed: it lives until the process ends, past the application object.
    static UsageStore* const instance =
        loadingInBackground(QDir(AppPaths::dataDir()).filePath(QStringLiteral("usage.jsonl")))
            .release();
    return *instance;
}

void UsageStore::loadedInBackground(Read read) {
    // Copied before the merge, because judge() may have to write just these events again. If the
    // file was 500 bytes long at construction, a line recorded since lies past that limit and is
    // not in read.events, so appending the two lists counts no event twice.
    const QList<UsageEvent> meanwhile = m_events;
    QList<UsageEvent> events = std::move(read.events);
    events.append(m_events);
    if (events.size() > maxEvents) events.remove(0, events.size() - maxEvents);
    m_events = std::move(events);
    m_loaded = true;
    // The prompt sizes are rebuilt before the signals go out, so listeners already see the merged
    // state.
    rememberLastPrompts();
    emit eventsChanged();
    emit lastPromptTokensChanged();
    judge(read.unreadable, meanwhile);
}

void UsageStore::judge(bool unreadable, const QList<UsageEvent>& meanwhile) {
    const QString head = QStringLiteral("Le journal d'utilisation n'a pas pu etre lu : ");
    if (!unreadable) {
        // Said again after a restart, as long as the copy is there.
        const QStringList copies = RecordFile::keptCopies(m_location);
        if (!copies.isEmpty())
            m_unreadable =
                head + QStringLiteral("sa copie est gardee dans ") + copies.last() + u'.';
        if (!m_unreadable.isEmpty()) emit problemChanged();
        return;
    }
    // Without a copy the function returns before the loop that writes events again: record() has
    // already passed their lines to append(), and a second pass could double them.
    const std::optional<QString> copy = RecordFile::keepAside(m_location);
    if (!copy) {
        const QFileInfo info(m_location);
        m_unreadable = head + m_location +
                       (info.exists() && !info.isFile()
                            ? QStringLiteral(" n'est pas un fichier, rien n'y est ajoute.")
                            : QStringLiteral(" reste tel quel."));
        emit problemChanged();
        return;
    }
    m_unreadable = head + QStringLiteral("sa copie est gardee dans ") + *copy + u'.';
    emit problemChanged();
    // Recorded while the file was read, they went aside with it: the new file has them too.
    for (const UsageEvent& event : meanwhile)
        if (const std::optional<QString> line = encodeLine(event)) append(line->toUtf8());
}

QString UsageStore::problem() const {
    if (m_appendFailure.isEmpty()) return m_unreadable;
    if (m_unreadable.isEmpty()) return m_appendFailure;
    return m_unreadable + u'\n' + m_appendFailure;
}

// Events run in the order they were recorded, so the last insert for a model wins and gives its
// latest prompt size.
void UsageStore::rememberLastPrompts() {
    m_lastPromptTokens.clear();
    for (const UsageEvent& event : m_events)
        m_lastPromptTokens.insert(event.model, event.promptTokens);
}

namespace {

// An internet date-time to the second, with Z or an hours-and-minutes offset; no fraction.
std::optional<QDateTime> parseDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    // The pattern fixes the form and the conversion below rejects impossible dates such as month
    // 13. "2024-05-01T10:00:00+02:00" becomes 08:00:00 UTC.
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    // The bound lies below the qint64 limit of about 9.22e18, so a count that passes can be
    // converted without overflow. 3.0 passes, 3.5 does not.
    return number == std::trunc(number) && std::abs(number) <= 9.0e18;
}

} // namespace

// One missing or mistyped field, or a bad date, rejects the whole line; unknown keys are ignored.
std::optional<UsageEvent> UsageStore::decodeLine(QByteArrayView line) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue date = object.value(QStringLiteral("date"));
    const QJsonValue project = object.value(QStringLiteral("project"));
    const QJsonValue model = object.value(QStringLiteral("model"));
    const QJsonValue prompt = object.value(QStringLiteral("promptTokens"));
    const QJsonValue generated = object.value(QStringLiteral("generatedTokens"));
    const QJsonValue seconds = object.value(QStringLiteral("seconds"));
    if (!date.isString() || !project.isString() || !model.isString() || !isWholeNumber(prompt) ||
        !isWholeNumber(generated) || !seconds.isDouble())
        return std::nullopt;
    const std::optional<QDateTime> when = parseDate(date.toString());
    if (!when) return std::nullopt;
    // toInteger() keeps a count stored as an integer exact, where going through a double would
    // round beyond 2^53.
    return UsageEvent{*when,
                      project.toString(),
                      model.toString(),
                      prompt.toInteger(qint64(prompt.toDouble())),
                      generated.toInteger(qint64(generated.toDouble())),
                      seconds.toDouble()};
}

// Drops the unreadable flag: a damaged ledger looks like an empty one here, and only read() tells
// them apart.
QList<UsageEvent> UsageStore::load(const QString& location, qint64 upTo) {
    return read(location, upTo).events;
}

UsageStore::Read UsageStore::read(const QString& location, qint64 upTo) {
    const QFileInfo info(location);
    // Nothing there yet is no damage; something there that is no file, or cannot be read, is.
    if (!info.exists() && !info.isSymLink()) return {};
    QFile file(location);
    // A dangling link also ends here: it does not exist as a file, but the check above lets links
    // through.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return {{}, true};
    // A limit of 0, the size noted for a missing file, reads nothing; only a negative one means
    // everything.
    const QByteArray bytes = upTo < 0 ? file.readAll() : file.read(upTo);
    // Checked in place: a ledger of many megabytes is never held twice as a text.
    if (!QByteArrayView(bytes).isValidUtf8()) return {{}, true};

    QList<UsageEvent> events;
    qsizetype start = 0;
    // A last line without a line break is still decoded. A line that cannot be decoded is skipped
    // without marking the ledger unreadable.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        const QByteArrayView line(bytes.constData() + start, end - start);
        if (!line.isEmpty()) {
            if (std::optional<UsageEvent> event = decodeLine(line)) events << *event;
        }
        start = end + 1;
    }
    // Trims from the front, so the latest lines stay: three events over the cap drop the first
    // three.
    if (events.size() > maxEvents) events.remove(0, events.size() - maxEvents);
    return {std::move(events), false};
}

namespace {

// One JSON value in its compact, escaped text form.
QByteArray jsonText(const QJsonValue& value) {
    // A JSON document holds only an array or an object at its top, so the value is wrapped in an
    // array and the two brackets are cut off: ["a\"b"] gives "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

// Writes the form decodeLine() reads. The date goes out in whole seconds, so an event loaded again
// has lost the milliseconds it had in memory.
std::optional<QString> UsageStore::encodeLine(const UsageEvent& event) {
    // JSON has no form for infinity or NaN, so such an event gets no line.
    if (!event.date.isValid() || !std::isfinite(event.seconds)) return std::nullopt;
    // The keys keep this order, which a JSON object would not.
    const QByteArray line =
        "{\"date\":" +
        jsonText(event.date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))) +
        ",\"project\":" + jsonText(event.project) + ",\"model\":" + jsonText(event.model) +
        ",\"promptTokens\":" + QByteArray::number(event.promptTokens) +
        ",\"generatedTokens\":" + QByteArray::number(event.generatedTokens) +
        ",\"seconds\":" + jsonText(event.seconds) + "}\n";
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void UsageStore::record(const QString& project, const QString& model, const StreamStats& stats,
                        double seconds) {
    // An answer without any token counts leaves no trace; one positive count is enough to record
    // it.
    if (stats.promptTokens <= 0 && stats.generated <= 0) return;
    // The comparison is false for NaN as well, so both a negative and a NaN duration become 0.
    UsageEvent event{
        QDateTime::currentDateTimeUtc(), project, model, stats.promptTokens, stats.generated,
        seconds >= 0 ? seconds : 0.0};
    m_events.append(event);
    if (m_events.size() > maxEvents) m_events.remove(0, m_events.size() - maxEvents);
    m_lastPromptTokens.insert(model, event.promptTokens);
    emit eventsChanged();
    emit lastPromptTokensChanged();

    // Memory is already updated, so a failed write or an event without a line still counts until
    // the process ends.
    if (const std::optional<QString> line = encodeLine(event)) append(line->toUtf8());
}

void UsageStore::append(const QByteArray& line) {
    // One write at the end of the file, made the same way when missing: another process's
    // line written at the same moment is never overwritten, and the history is never replaced.
    const std::optional<QString> failure = DurableFile::appendLine(m_location, line);
    const QString said =
        failure ? QStringLiteral("Une utilisation n'a pas ete enregistree : ") + *failure + u'.'
                : QString();
    // A success gives an empty text and so clears an earlier failure. The signal is sent only on a
    // change, not for each line that fails the same way.
    if (said == m_appendFailure) return;
    m_appendFailure = said;
    emit problemChanged();
}

namespace {

void add(UsageTotals& sum, const UsageEvent& event) {
    ++sum.count;
    sum.promptTokens += event.promptTokens;
    sum.generatedTokens += event.generatedTokens;
    sum.seconds += event.seconds;
}

} // namespace

UsageTotals UsageStore::totals(const QList<UsageEvent>& events) {
    UsageTotals sum;
    for (const UsageEvent& event : events)
        add(sum, event);
    return sum;
}

QList<std::pair<QString, UsageTotals>>
UsageStore::grouped(const QList<UsageEvent>& events,
                    const std::function<QString(const UsageEvent&)>& key) {
    QList<std::pair<QString, UsageTotals>> groups;
    // Maps each name to its position in the list. Positions stay right when append() reallocates
    // the list, which pointers to its elements would not.
    QHash<QString, qsizetype> indexOf;
    for (const UsageEvent& event : events) {
        const QString name = key(event);
        auto found = indexOf.constFind(name);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(name, groups.size());
            groups.append({name, UsageTotals{}});
        }
        add(groups[*found].second, event);
    }
    // Largest token sum first; groups with equal sums keep the order in which their names first
    // appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second.promptTokens + a.second.generatedTokens >
               b.second.promptTokens + b.second.generatedTokens;
    });
    return groups;
}

// 999 stays "999", 1500 gives "1.5 k" and 2500000 gives "2.50 M".
QString UsageStore::formatTokens(qint64 count) {
    if (count <= 999) return QString::number(count);
    // printf-style rounding with a point, whatever the locale.
    if (count <= 999999) return QString::asprintf("%.1f k", double(count) / 1000.0);
    return QString::asprintf("%.2f M", double(count) / 1000000.0);
}
