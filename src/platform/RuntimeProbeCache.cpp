/*
 * Answers which runtimes are installed from a stored entry when it can, and runs the probes when
 * it cannot. Each request builds a key from the search path and the programs found on it, loads
 * the JSON file if that has not been tried yet, and compares the two keys. A finished probe
 * replaces the entry in memory, writes it to disk and then signals those waiting. The m_probing
 * flag keeps a second probe from starting while one runs.
 */
#include "platform/RuntimeProbeCache.h"

#include "core/SignalOnce.h"
#include "platform/RuntimeProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

namespace {

// The search path of the probe's shell, which puts /usr/local/bin first.
QString probeSearchPath() {
    return QStringLiteral("/usr/local/bin:") + qEnvironmentVariable("PATH");
}

RuntimeProbeCache::Program identify(const QString& name, const QStringList& folders) {
    // A program found nowhere keeps an empty path and zeros, so its absence is part of the key:
    // installing it later changes the key and leads to a new probe.
    RuntimeProbeCache::Program program{name, QString(), 0, 0};
    for (const QString& folder : folders) {
        // An empty entry is the current folder, as for the shell.
        const QFileInfo info(QDir(folder.isEmpty() ? QDir::currentPath() : folder), name);
        // A folder or a file without execute permission does not end the search; a later folder
        // may still hold the program.
        if (!info.isFile() || !info.isExecutable()) continue;
        program.path = info.absoluteFilePath();
        program.size = info.size();
        program.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        break;
    }
    return program;
}

QJsonObject toJson(const RuntimeProbeCache::Entry& entry) {
    QJsonArray programs;
    for (const RuntimeProbeCache::Program& program : entry.key.programs)
        programs.append(QJsonObject{{"name", program.name},
                                    {"path", program.path},
                                    {"size", program.size},
                                    {"modified", program.modifiedMs}});
    return {{"searchPath", entry.key.searchPath},
            {"programs", programs},
            {"probedAt", entry.probedAt.toUTC().toString(Qt::ISODateWithMs)},
            {"runtimes", entry.runtimes}};
}

// One malformed field rejects the whole entry, since a partly read key could not be compared
// reliably. The caller then sees the same result as for a missing file.
std::optional<RuntimeProbeCache::Entry> fromJson(const QJsonObject& object) {
    const QJsonValue searchPath = object.value("searchPath");
    const QJsonValue programs = object.value("programs");
    const QJsonValue runtimes = object.value("runtimes");
    if (!searchPath.isString() || !programs.isArray() || !runtimes.isString()) return std::nullopt;
    RuntimeProbeCache::Entry entry;
    entry.key.searchPath = searchPath.toString();
    entry.runtimes = runtimes.toString();
    entry.probedAt = QDateTime::fromString(object.value("probedAt").toString(), Qt::ISODateWithMs);
    // An empty answer is refused because even a probe that finds nothing yields a sentence.
    if (!entry.probedAt.isValid() || entry.runtimes.isEmpty()) return std::nullopt;
    for (const QJsonValue& value : programs.toArray()) {
        const QJsonObject program = value.toObject();
        if (!program.value("name").isString() || !program.value("path").isString() ||
            !program.value("size").isDouble() || !program.value("modified").isDouble())
            return std::nullopt;
        entry.key.programs.append(
            {program.value("name").toString(), program.value("path").toString(),
             program.value("size").toInteger(), program.value("modified").toInteger()});
    }
    return entry;
}

} // namespace

RuntimeProbeCache::Key RuntimeProbeCache::currentKey() {
    Key key;
    key.searchPath = probeSearchPath();
    const QStringList folders = key.searchPath.split(u':');
    for (const QString& name : RuntimeProbe::programs())
        key.programs.append(identify(name, folders));
    return key;
}

QString RuntimeProbeCache::defaultLocation() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG convention asks; it would otherwise make
    // the location depend on the current folder.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Korvu/runtime-probe.json");
}

std::optional<RuntimeProbeCache::Entry> RuntimeProbeCache::read(const QString& location) {
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error;
    // Reads at most 1 << 20 = 1,048,576 bytes, which bounds the memory an oversized file can take;
    // JSON cut off there fails to parse and counts as no entry.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}

bool RuntimeProbeCache::write(const QString& location, const Entry& entry) {
    // QSaveFile does not create missing folders, so the parent has to exist before it opens.
    if (!QDir().mkpath(QFileInfo(location).path())) return false;
    QSaveFile file(location);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The new content replaces the old file only here, so a failure before this point leaves the
    // previous entry readable.
    return file.commit();
}

RuntimeProbeCache::RuntimeProbeCache(QString location, QObject* parent)
    : QObject(parent)
    , m_location(std::move(location)) {}

QCoro::Task<QString> RuntimeProbeCache::runtimes() {
    const Key key = currentKey();
    if (!m_loaded) {
        // Set before reading, so a missing or invalid file is not tried again on later calls.
        m_loaded = true;
        m_entry = read(m_location);
    }
    const bool matches = m_entry && m_entry->key == key;
    // A changed key is tolerated only after this object has answered once. On the first call a
    // mismatch falls through to the awaited probe below; on a later call the old entry is returned
    // while a new probe runs.
    if (matches || (m_entry && m_answered)) {
        // maxAge is 86,400 seconds, and an entry exactly that old already counts as old. A time in
        // the future, as after the clock was set back, counts too: its negative age would
        // otherwise pass as fresh.
        const bool old = m_entry->probedAt.secsTo(QDateTime::currentDateTimeUtc()) >=
                             std::chrono::seconds(maxAge).count() ||
                         m_entry->probedAt > QDateTime::currentDateTimeUtc();
        if (!matches || old) probeInBackground(key);
        m_answered = true;
        // A copy: QCoro moves from an lvalue given to co_return.
        QString answer = m_entry->runtimes;
        co_return answer;
    }

    // No answer to trust: this turn waits for the probe, or for the one already running.
    QPointer<RuntimeProbeCache> self(this);
    if (!m_probing) {
        co_await probe(key);
    } else {
        co_await SignalOnce(this, &RuntimeProbeCache::probed, {.owner = this});
    }
    // This object may have been destroyed during either wait, so self is tested before any member
    // is touched.
    if (!self || !m_entry) co_return QStringLiteral("aucun runtime detecte");
    m_answered = true;
    QString answer = m_entry->runtimes;
    co_return answer;
}

void RuntimeProbeCache::probeInBackground(Key key) {
    if (m_probing) return;
    // The returned task is dropped on purpose: a QCoro task starts when called and keeps running
    // without its handle.
    probe(std::move(key));
}

// The key is taken by value because the coroutine can outlive its caller's frame. It describes the
// programs as they were before the probe, so one replaced meanwhile gives a mismatch at the next
// request.
QCoro::Task<> RuntimeProbeCache::probe(Key key) {
    m_probing = true;
    QPointer<RuntimeProbeCache> self(this);
    const QString runtimes = co_await RuntimeProbe::runAll();
    if (!self) co_return;
    m_probing = false;
    m_entry = Entry{std::move(key), QDateTime::currentDateTimeUtc(), runtimes};
    // A file that cannot be written only costs the next run a probe.
    write(m_location, *m_entry);
    // Emitted last, so that a resumed waiter finds the new entry in place and m_probing already
    // cleared.
    emit probed();
}
