/*
 * Turns one line of the chat stream into a response object. fromLine() tries the quick reader for
 * usual lines first and falls back to the full JSON parser, which passes its object to fromJson().
 * Fields are all optional, but one of the wrong type rejects the whole line.
 */
#include "models/OllamaStreamResponse.h"

#include "platform/TextDecoding.h"

#include <QJsonDocument>
#include <cmath>

namespace {

// Absent and null are no value; a value of another type fails the whole line.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const char* key, std::optional<T>& into, Read read) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    into = read(value);
    // The reader returns no value on a type mismatch, so an empty result here means failure, not
    // absence.
    return into.has_value();
}

std::optional<QString> readString(const QJsonValue& value) {
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> readBool(const QJsonValue& value) {
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

// An integer; a number with a fractional part is not one.
std::optional<qint64> readInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold each whole number exactly up to 2^53, about 9.007e15; the limit stays just
    // below, so the cast is exact. 12.0 gives 12, while 12.5 and 1e16 are refused.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

} // namespace

std::optional<OllamaStreamResponse> OllamaStreamResponse::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    OllamaStreamResponse response;
    // Reading stops at the first field that fails. An empty object passes, giving a response with
    // no field set.
    const bool read =
        readOptional(object, "model", response.model, readString) &&
        readOptional(object, "message", response.message, &OllamaMessage::fromJson) &&
        readOptional(object, "done", response.done, readBool) &&
        readOptional(object, "error", response.error, readString) &&
        readOptional(object, "done_reason", response.doneReason, readString) &&
        readOptional(object, "eval_count", response.evalCount, readInteger) &&
        readOptional(object, "prompt_eval_count", response.promptEvalCount, readInteger);
    if (!read) return std::nullopt;
    return response;
}

std::optional<OllamaStreamResponse> OllamaStreamResponse::fromLine(const QByteArray& line) {
    // An empty result from the quick reader is not an error yet: the full parser decides.
    if (std::optional<OllamaStreamResponse> usual = fromUsualLine(line)) return usual;
    return fromJsonLine(line);
}

std::optional<OllamaStreamResponse> OllamaStreamResponse::fromJsonLine(const QByteArray& line) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // A stray invalid byte must not cost the user the whole line's text.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(TextDecoding::lenientUtf8(line).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}
