/*
 * Prints the agent's records field by field, so a failed expectation shows their contents. The
 * functions are inline because several sources may include the header, and sit in the records' own
 * namespace, where gtest finds them by argument lookup.
 */
#pragma once

// Readable gtest output for the agent's records.

#include "agent/ToolCall.h"
#include "agent/ToolCallParser.h"

#include <QJsonDocument>
#include <ostream>

inline void PrintTo(const ToolCall& call, std::ostream* out) {
    *out << "ToolCall{tool=\"" << call.tool.toStdString() << '"';
    // A field without a value prints nothing, so an absent path and an empty one, shown as
    // path="", can be told apart.
    const auto text = [out](const char* key, const std::optional<QString>& value) {
        if (value) *out << ", " << key << "=\"" << value->toStdString() << '"';
    };
    text("command", call.command);
    text("path", call.path);
    text("content", call.content);
    text("pattern", call.pattern);
    text("old", call.old);
    text("new", call.new_);
    text("to", call.to);
    text("name", call.name);
    text("url", call.url);
    text("objectif", call.objectif);
    text("query", call.query);
    text("recommande", call.recommande);
    // Items are joined by a bar: "a" and "b" print as steps=[a|b], as does a single item "a|b".
    if (call.steps) *out << ", steps=[" << call.steps->join(u'|').toStdString() << ']';
    if (call.options) *out << ", options=[" << call.options->join(u'|').toStdString() << ']';
    if (call.etape) *out << ", etape=" << *call.etape;
    if (call.minutes) *out << ", minutes=" << *call.minutes;
    if (call.multiple) *out << ", multiple=" << *call.multiple;
    if (call.arguments)
        *out << ", arguments="
             << QJsonDocument::fromVariant(call.arguments->toJson().toVariant())
                    .toJson(QJsonDocument::Compact)
                    .toStdString();
    *out << '}';
}

inline void PrintTo(const ToolHint& hint, std::ostream* out) {
    *out << "ToolHint{\"" << hint.tool.toStdString() << "\", \"" << hint.target.toStdString()
         << "\"}";
}
