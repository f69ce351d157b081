#include "agent/ToolCall.h"

#include <QJsonDocument>

ToolCall toolCallFromNative(const OllamaToolCall& native) {
    const OllamaToolCall::FunctionCall& function = native.function;
    QJsonObject object;
    if (function.arguments) {
        const QJsonValue arguments = function.arguments->any();
        if (arguments.isObject()) object = arguments.toObject();
    }
    object.insert(QStringLiteral("tool"), function.name);
    // Going through the serialised text keeps one decoding path for every form of call.
    const QByteArray serialised = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (std::optional<ToolCall> call = ToolCall::fromJsonText(serialised)) return *call;
    ToolCall call;
    call.tool = function.name;
    return call;
}
