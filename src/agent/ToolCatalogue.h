#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// The tool catalogue shared by the prompts, the parser, the executor and the engine.

/// The names of the 35 tools, in catalogue order. Built once, on first use.
const QStringList& TOOL_NAMES();

/// One function-tool schema as the model server expects it: {"type": "function", "function":
/// {"name", "description", "parameters": {"type": "object", "properties", "required"}}}.
QJsonObject toolSchema(const QString& name, const QString& description, const QStringList& required,
                       const QJsonObject& properties);

/// The native schemas of the 34 tools the model may call natively (every tool but "mcp"), in
/// catalogue order. Built once, on first use.
const QJsonArray& AGENT_NATIVE_TOOLS();

/// While true, the open tool shows nothing on the user's screen, whatever it opens (self-tests);
/// it answers as if it had.
/// Only touched from the main thread.
extern bool suppressExternalOpen;
