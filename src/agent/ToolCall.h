#pragma once

#include "core/JSONValue.h"
#include "models/OllamaToolCall.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

/// One request of the model to run a tool, whatever form the model wrote it in (a JSON object
/// in its text, a write block, or a native tool call). Only `tool` is always set; the other
/// fields are the tools' parameters, absent unless the model gave them. The record is decoded
/// from JSON (keys exactly the field names) and never encoded.
struct ToolCall {
    QString tool;
    std::optional<QString> command;
    std::optional<QString> path;
    std::optional<QString> content;
    std::optional<QString> pattern;
    std::optional<QString> old;
    std::optional<QString> new_; // JSON key "new"
    std::optional<QString> to;
    std::optional<QStringList> steps;
    std::optional<qint64> etape;
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> objectif;
    std::optional<QString> query;
    std::optional<QStringList> options;
    std::optional<QString> recommande;
    std::optional<bool> multiple;
    std::optional<JSONValue> arguments;
    std::optional<qint64> minutes;

    /// Decodes a call from a JSON object: "tool" must be a string; every other known key may be
    /// absent or null, and otherwise must hold exactly its type (no conversion). Unknown keys
    /// are ignored; any mismatch fails the whole decoding.
    static std::optional<ToolCall> fromJson(const QJsonObject& object);
    /// Decodes a call from JSON text (UTF-8); text that is not a JSON object fails.
    static std::optional<ToolCall> fromJsonText(const QByteArray& utf8);

    /// The one-line summary of the call shown in the transcript and the permission sheet.
    QString label() const;
    /// Whether the call needs the user's permission whatever the workspace.
    bool needsPermission() const;

    bool operator==(const ToolCall&) const = default;
};

/// A native tool call of the model server as a call: its arguments object (an empty one when
/// absent or not an object) with "tool" set to the function's name, decoded like a call written
/// in text. When that decoding fails, the call holds only its tool, and the tool then reports
/// its missing parameters itself.
ToolCall toolCallFromNative(const OllamaToolCall& native);

/// Whether the engine must ask the user before running the call; `strictWorkspace` is true
/// when the project works in a folder of the user's own.
bool requiresConsent(const ToolCall& call, bool strictWorkspace);

/// The name a file manager or launcher judges a file by: the last component of `path`, its
/// trailing dots and blanks dropped, in lower case.
QString desktopFileName(const QString& path);
/// Whether `path` names, by its type, a document the desktop only shows (a page, a picture, a
/// text...), never a program, script or launcher it could run.
bool namesADocument(const QString& path);

/// Whether loading a page target of "naviguer" or "check" (an address or a workspace path)
/// reaches a host other than the local machine. The target is judged by the address the page
/// tools will really load: a workspace path is resolved against the local preview server.
bool pageTargetIsRemote(const QString& target);
