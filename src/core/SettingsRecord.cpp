#include "core/SettingsRecord.h"

#include "core/SettingsFileBytes.h"

#include <QSettings>
#include <QStringList>

namespace {

// Where the copies of the key's values are named from.
QString copyBase(const QString& key) {
    return QSettings().fileName() + u'.' + key;
}

} // namespace

namespace SettingsRecord {

QByteArray storedBytes(const QString& key) {
    const QSettings settings;
    // The file's own bytes: the settings reader gives bytes that are not UTF-8 as "?".
    if (const auto held = SettingsFileBytes::read(settings.fileName()))
        if (const auto found = held->constFind(key); found != held->cend()) return *found;
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',').toUtf8();
    return value.toString().toUtf8();
}

RecordFile::Json readJson(const QString& key) {
    const QVariant value = QSettings().value(key);
    if (!value.isValid()) return {RecordFile::State::missing, {}};
    // A list or a number stored under a key that holds a record is the wrong kind of value.
    if (value.typeId() != QMetaType::QByteArray && value.typeId() != QMetaType::QString)
        return {RecordFile::State::unreadable, {}};
    return RecordFile::decodeJson(storedBytes(key));
}

std::optional<QString> keepAside(const QString& key) {
    return RecordFile::keepCopy(copyBase(key), storedBytes(key));
}

std::optional<QString> lastCopy(const QString& key) {
    const QStringList copies = RecordFile::keptCopies(copyBase(key));
    if (copies.isEmpty()) return std::nullopt;
    return copies.last();
}

} // namespace SettingsRecord
