#pragma once

#include "core/RecordFile.h"

#include <QByteArray>
#include <QString>
#include <optional>

/// A JSON record kept as a value of the settings file, read back on the terms of `RecordFile`
/// from the file's own bytes: a value that is not UTF-8 throughout, holds a NUL, does not parse or
/// holds the wrong kind of record is unreadable, never empty. Its bytes are kept aside, as a file
/// beside the settings file ("<settings file>.<key>.illisible-<ms>"), before anything is written
/// under the key.
namespace SettingsRecord {

/// The value's JSON document; missing when the key holds nothing.
[[nodiscard]] RecordFile::Json readJson(const QString& key);

/// The record `decode` makes of the value's JSON: unreadable when it gives nothing.
template <typename T, typename Decode>
[[nodiscard]] RecordFile::Record<T> readRecord(const QString& key, Decode decode) {
    RecordFile::Json json = readJson(key);
    if (json.state != RecordFile::State::read) return {json.state, T{}};
    std::optional<T> value = decode(json.document);
    if (!value) return {RecordFile::State::unreadable, T{}};
    return {RecordFile::State::read, std::move(*value)};
}

/// The bytes stored under `key`, as the settings file holds them (never as the settings reader
/// decodes them).
[[nodiscard]] QByteArray storedBytes(const QString& key);

/// Keeps the value stored under `key` aside; its copy's path, or nothing when it could not be
/// written (then nothing may be written under the key).
[[nodiscard]] std::optional<QString> keepAside(const QString& key);

/// The newest copy kept of a value of `key`, if any.
[[nodiscard]] std::optional<QString> lastCopy(const QString& key);

} // namespace SettingsRecord
