#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <optional>

/// How the application reads back a file it keeps, before it may write there again. A file that
/// is not a regular file, cannot be read, does not decode as UTF-8, holds a NUL (binary), is
/// empty where a record is expected, does not parse or holds the wrong kind of record is
/// unreadable, never empty: it is said, and kept aside under "<name>.illisible-<ms>" before
/// anything is written at its place.
namespace RecordFile {

enum class State {
    missing,   // nothing there
    read,      // read and decoded
    unreadable // something there that could not be read as what it should hold
};

/// The file's text, on the terms above (an empty file is an empty text).
struct Text {
    State state = State::missing;
    QString text;
};
[[nodiscard]] Text readText(const QString& path);

/// The file's JSON document: unreadable also when the file is empty or does not parse.
struct Json {
    State state = State::missing;
    QJsonDocument document;
};
[[nodiscard]] Json readJson(const QString& path);
/// Bytes kept inside another file (a value of the settings file), on the same terms: unreadable
/// when they are not UTF-8 throughout, hold a NUL, are empty or do not parse.
[[nodiscard]] Json decodeJson(const QByteArray& bytes);

/// The record `decode` makes of the file's JSON: unreadable when it gives nothing.
template <typename T>
struct Record {
    State state = State::missing;
    T value{};
};
template <typename T, typename Decode>
[[nodiscard]] Record<T> readRecord(const QString& path, Decode decode) {
    Json json = readJson(path);
    if (json.state != State::read) return {json.state, T{}};
    std::optional<T> value = decode(json.document);
    if (!value) return {State::unreadable, T{}};
    return {State::read, std::move(*value)};
}

/// Moves the unreadable file at `path` aside, beside it, as "<name>.illisible-<ms>", before
/// anything is written there. Its new path; nothing when it could not be moved, or is a folder
/// (then nothing may be written at `path` either).
[[nodiscard]] std::optional<QString> keepAside(const QString& path);

/// Keeps `bytes`, an unreadable record held inside another file, as a file of its own named like
/// a copy of `path` ("<path>.illisible-<ms>"), on the disk before the record may be written over.
/// Its path; nothing when it could not be written (then nothing may be written over it).
[[nodiscard]] std::optional<QString> keepCopy(const QString& path, const QByteArray& bytes);

/// The copies of `path` kept aside, oldest first.
[[nodiscard]] QStringList keptCopies(const QString& path);

/// Whether a file name is that of a kept copy.
[[nodiscard]] bool isKeptCopy(const QString& fileName);

} // namespace RecordFile
