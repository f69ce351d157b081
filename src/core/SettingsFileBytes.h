#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

/// The values of the settings file as the bytes it holds. The settings reader decodes a value's
/// text as UTF-8 and a byte array's through Latin-1: bytes that are not UTF-8 come back from it
/// as U+FFFD, then as "?", and the next write of any key stores them so. Read here on the same
/// terms of quoting and escapes, a value keeps the file's own bytes.
namespace SettingsFileBytes {

/// Every value of the settings file at `path` that is one text or one byte array, under its key
/// as the settings reader names it ("group/key" outside the general section): the text's bytes
/// as the file holds them, the array's bytes. Lists and other kinds of values are left out.
/// Nothing when the file cannot be read.
[[nodiscard]] std::optional<QHash<QString, QByteArray>> read(const QString& path);

/// The bytes of the values of the settings file that the settings reader gives otherwise, by
/// key; written back as byte arrays before any other write, they keep their bytes.
[[nodiscard]] QHash<QString, QByteArray> altered();

} // namespace SettingsFileBytes
