/*
 * Turns a tool call's card into JSON and back, and hashes it. Writing leaves out the optional
 * fields that are unset, and reading rejects the whole object if any field fails its check, so a
 * caller gets a complete card or nothing. A field added to the struct has to be added to both
 * directions and to the hash.
 */
#include "store/ToolInvocation.h"

#include "core/StrictJson.h"
#include "store/RecordHash.h"

#include <QJsonArray>

QJsonObject ToolInvocation::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StrictJson::uuidText(id)},
        {QStringLiteral("tool"), tool},
        {QStringLiteral("label"), label},
        {QStringLiteral("output"), output},
        {QStringLiteral("isError"), isError},
    };
    // An unset optional gets no key at all, while a set but empty one is still written: an empty
    // step list becomes [].
    if (diff) object.insert(QStringLiteral("diff"), *diff);
    if (steps) object.insert(QStringLiteral("steps"), QJsonArray::fromStringList(*steps));
    if (currentStep) object.insert(QStringLiteral("currentStep"), *currentStep);
    if (screenshot) object.insert(QStringLiteral("screenshot"), *screenshot);
    return object;
}

std::optional<ToolInvocation> ToolInvocation::fromJson(const QJsonObject& object) {
    using namespace StrictJson;
    const auto id = requiredUuid(object, QStringLiteral("id"));
    const auto tool = requiredString(object, QStringLiteral("tool"));
    const auto label = requiredString(object, QStringLiteral("label"));
    const auto output = requiredString(object, QStringLiteral("output"));
    const auto isError = requiredBool(object, QStringLiteral("isError"));
    if (!id || !tool || !label || !output || !isError) return std::nullopt;

    ToolInvocation card;
    // Replaces the random id the default constructor gave, so a reloaded card keeps its identity.
    card.id = *id;
    card.tool = *tool;
    card.label = *label;
    card.output = *output;
    card.isError = *isError;
    // Each helper fills the card directly; one refusal drops the card, so a half-filled one is
    // never returned.
    if (!optionalString(object, QStringLiteral("diff"), card.diff) ||
        !optionalStringList(object, QStringLiteral("steps"), card.steps) ||
        !optionalInt(object, QStringLiteral("currentStep"), card.currentStep) ||
        !optionalString(object, QStringLiteral("screenshot"), card.screenshot))
        return std::nullopt;
    return card;
}

size_t qHash(const ToolInvocation& card, size_t seed) {
    // Covers the same nine fields as the defaulted equality, so equal cards hash alike.
    seed = qHashMulti(seed, card.id, card.tool, card.label, card.output, card.isError);
    seed = qHashOptional(card.diff, seed);
    seed = qHashOptional(card.steps, seed);
    seed = qHashOptional(card.currentStep, seed);
    return qHashOptional(card.screenshot, seed);
}
