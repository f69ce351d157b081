/*
 * Builds the JSON-RPC messages that the transports send and interprets what comes back. The
 * builders return plain objects, which compact turns into bytes. Replies are read without trusting
 * their shape: each level is checked for its JSON type, and a mismatch leads to an empty optional,
 * a skipped entry or a failure sentence, never to an exception.
 */
#include "backends/mcp/MCPMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace MCPMessages {

QJsonObject request(qint64 id, const QString& method, const QJsonObject& params) {
    return QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

QJsonObject initializedNotification() {
    return QJsonObject{
        {"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", QJsonObject()}};
}

QJsonObject initializeParams() {
    return QJsonObject{{"protocolVersion", "2024-11-05"},
                       {"clientInfo", QJsonObject{{"name", "Korvu"}, {"version", "2.0"}}},
                       {"capabilities", QJsonObject()}};
}

QJsonObject callParams(const QString& tool, const QJsonObject& arguments) {
    return QJsonObject{{"name", tool}, {"arguments", arguments}};
}

QByteArray compact(const QJsonObject& message) {
    // Line feeds inside strings are escaped by the JSON writer, so the message stays on a single
    // line.
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<qint64> integerId(const QJsonValue& value) {
    // A string is refused even if it holds digits: 7 and 7.0 give 7, while "7" and 7.5 give
    // nothing. The range test below also keeps the cast within qint64.
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Beyond 2^53 a double no longer names one integer.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QList<MCPTool>> readToolList(const QJsonObject& reply) {
    const QJsonValue result = reply.value(u"result");
    if (!result.isObject()) return std::nullopt;
    const QJsonValue entries = result.toObject().value(u"tools");
    if (!entries.isArray()) return std::nullopt;
    const QJsonArray array = entries.toArray();
    // Checked before any tool is read, so one entry that is no object rejects the whole list. An
    // object without a name costs only itself: [{"name":"a"}, {}] gives one tool, [{"name":"a"},
    // 3] gives nothing.
    for (const QJsonValue& entry : array) {
        if (!entry.isObject()) return std::nullopt;
    }
    QList<MCPTool> tools;
    for (const QJsonValue& entry : array) {
        const QJsonObject tool = entry.toObject();
        const QJsonValue name = tool.value(u"name");
        if (!name.isString()) continue;
        const QJsonValue description = tool.value(u"description");
        tools.append(
            MCPTool{name.toString(), description.isString() ? description.toString() : QString()});
    }
    return tools;
}

MCPCallResult readCallReply(const QJsonObject& reply) {
    const QJsonValue error = reply.value(u"error");
    // An error takes precedence over a result. Without a text message, the whole error object is
    // shown so that the detail is not lost.
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(u"message");
        const QString detail =
            message.isString() ? message.toString() : QString::fromUtf8(compact(error.toObject()));
        return {false, QStringLiteral("Erreur du serveur : ") + detail};
    }
    const QJsonValue resultValue = reply.value(u"result");
    if (!resultValue.isObject()) return {false, QStringLiteral("Reponse MCP sans resultat.")};
    const QJsonObject result = resultValue.toObject();
    // Only the boolean true marks a failure; a missing isError, or the string "true", counts as
    // success.
    const bool ok = result.value(u"isError") != QJsonValue(true);

    QStringList texts;
    const QJsonValue content = result.value(u"content");
    if (content.isArray()) {
        const QJsonArray items = content.toArray();
        const bool allObjects = std::all_of(items.begin(), items.end(),
                                            [](const QJsonValue& item) { return item.isObject(); });
        // A single item that is no object discards the texts of all the others. Objects without a
        // text, such as images, are merely skipped.
        if (allObjects) {
            for (const QJsonValue& item : items) {
                const QJsonValue text = item.toObject().value(u"text");
                if (text.isString()) texts.append(text.toString());
            }
        }
    }
    // The sentence stands in for missing text but keeps the outcome: a tool that failed silently
    // is still a failure.
    if (texts.isEmpty()) return {ok, QStringLiteral("(reponse vide)")};
    return {ok, texts.join(QLatin1Char('\n'))};
}

QString noReplyText(const QString& serverName) {
    return QStringLiteral("Le serveur MCP « ") + serverName + QStringLiteral(" » ne repond pas.");
}

} // namespace MCPMessages
