#pragma once

#include "agent/ToolCall.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace WorkspaceCallDetail {

inline void addFields(QJsonObject&) {}

template <typename Value, typename... Rest>
void addFields(QJsonObject& object, const char* key, const Value& value, const Rest&... rest) {
    object.insert(QLatin1String(key), QJsonValue(value));
    addFields(object, rest...);
}

} // namespace WorkspaceCallDetail

/// A call of `tool` with exactly the given fields set, each a key as a model writes it followed
/// by its value: workspaceCall("write", "path", path, "content", text). No braced lists, which
/// GCC 12 mishandles inside coroutines.
template <typename... Fields>
ToolCall workspaceCall(const QString& tool, const Fields&... fields) {
    QJsonObject object;
    WorkspaceCallDetail::addFields(object, fields...);
    object.insert(QStringLiteral("tool"), tool);
    if (std::optional<ToolCall> call = ToolCall::fromJson(object)) return *call;
    // A field of the wrong type: the tool alone, which then reports what it misses.
    ToolCall bare;
    bare.tool = tool;
    return bare;
}

// The calls most checks make, built field by field.
namespace WorkspaceCalls {

inline ToolCall tool(const QString& name) {
    ToolCall call;
    call.tool = name;
    return call;
}

inline ToolCall onPath(const QString& name, const QString& path) {
    ToolCall call = tool(name);
    call.path = path;
    return call;
}

inline ToolCall write(const QString& path, const QString& content) {
    ToolCall call = onPath(QStringLiteral("write"), path);
    call.content = content;
    return call;
}

inline ToolCall edit(const QString& path, const QString& old, const QString& replacement) {
    ToolCall call = onPath(QStringLiteral("edit"), path);
    call.old = old;
    call.new_ = replacement;
    return call;
}

} // namespace WorkspaceCalls
