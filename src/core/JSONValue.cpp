/*
 * Converts between QJsonValue trees and JSONValue, and compares and hashes the latter. Decoding
 * walks the source recursively and builds each container completely before it is wrapped in a
 * shared pointer to const. Both ways back to QJsonValue use one recursive function that differs
 * only in how it writes a number. Equality and hashing follow the same kinds and must change
 * together, or equal values could land in different hash buckets.
 */
#include "core/JSONValue.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

JSONValue::JSONValue(bool value)
    : m_value(value) {}

JSONValue::JSONValue(double value)
    : m_value(value) {}

JSONValue::JSONValue(QString value)
    : m_value(std::move(value)) {}

// The pointer made here is never null, so the accessors and operator== dereference it without a
// test. The same holds for objects.
JSONValue::JSONValue(Array value)
    : m_value(std::make_shared<const Array>(std::move(value))) {}

JSONValue::JSONValue(Object value)
    : m_value(std::make_shared<const Object>(std::move(value))) {}

bool JSONValue::toBool() const {
    const auto* value = std::get_if<bool>(&m_value);
    return value && *value;
}

// Nothing is converted between kinds: get_if gives null for another alternative, so the string "3"
// reads as 0.0 here, and the number 1 reads as false in toBool().
double JSONValue::toDouble() const {
    const auto* value = std::get_if<double>(&m_value);
    return value ? *value : 0.0;
}

QString JSONValue::toString() const {
    const auto* value = std::get_if<QString>(&m_value);
    return value ? *value : QString();
}

// The list is returned by value, but QList shares its data until one copy is changed, so the
// elements are not copied here.
JSONValue::Array JSONValue::toArray() const {
    const auto* value = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return value ? **value : Array();
}

JSONValue::Object JSONValue::toObject() const {
    const auto* value = std::get_if<std::shared_ptr<const Object>>(&m_value);
    return value ? **value : Object();
}

// One undefined value at any depth fails the whole document: the inner nullopt is passed up and
// the part already built is dropped. The recursion goes as deep as the nesting of the source.
std::optional<JSONValue> JSONValue::fromJson(const QJsonValue& json) {
    switch (json.type()) {
    case QJsonValue::Null:
        // JSON null is a decoded value, an optional holding a null JSONValue; the empty optional
        // stands for failure alone.
        return JSONValue();
    case QJsonValue::Bool:
        return JSONValue(json.toBool());
    case QJsonValue::Double:
        return JSONValue(json.toDouble());
    case QJsonValue::String:
        return JSONValue(json.toString());
    case QJsonValue::Array: {
        const QJsonArray source = json.toArray();
        Array array;
        array.reserve(source.size());
        for (const QJsonValue& element : source) {
            auto decoded = fromJson(element);
            if (!decoded) return std::nullopt;
            array.append(std::move(*decoded));
        }
        return JSONValue(std::move(array));
    }
    case QJsonValue::Object: {
        const QJsonObject source = json.toObject();
        Object object;
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto decoded = fromJson(it.value());
            if (!decoded) return std::nullopt;
            object.insert(it.key(), std::move(*decoded));
        }
        return JSONValue(std::move(object));
    }
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

namespace {

// `number` is handed down through every level, so numbers inside nested arrays and objects follow
// the same rule as one at the top.
template <typename Convert>
QJsonValue convert(const JSONValue& value, Convert number) {
    switch (value.kind()) {
    case JSONValue::Kind::null:
        return QJsonValue(QJsonValue::Null);
    case JSONValue::Kind::boolean:
        return value.toBool();
    case JSONValue::Kind::number:
        return number(value.toDouble());
    case JSONValue::Kind::string:
        return value.toString();
    case JSONValue::Kind::array: {
        QJsonArray array;
        for (const JSONValue& element : value.toArray())
            array.append(convert(element, number));
        return array;
    }
    case JSONValue::Kind::object: {
        QJsonObject object;
        // toObject() returns by value: the map needs a name so that begin() and end() come from
        // the same one and it outlives the loop.
        const JSONValue::Object source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), convert(it.value(), number));
        return object;
    }
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonValue JSONValue::toJson() const {
    return convert(*this, [](double number) { return QJsonValue(number); });
}

// 3.0 becomes the integer 3, while 2.5 and 1e15 stay doubles. The magnitude is tested before the
// cast, which keeps the number well inside the range of qint64.
QJsonValue JSONValue::any() const {
    return convert(*this, [](double number) {
        // NaN and infinities fail both tests and stay doubles; -0 becomes the integer 0.
        if (std::fabs(number) < 1e15 && std::trunc(number) == number)
            return QJsonValue(qint64(number));
        return QJsonValue(number);
    });
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Kinds are compared first, so null, false and 0 all differ from each other, and the accessors
    // and std::get below read the alternative that is really there. The indexes 4 and 5 follow the
    // order of the variant.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::boolean:
        return a.toBool() == b.toBool();
    case JSONValue::Kind::number:
        return a.toDouble() == b.toDouble();
    case JSONValue::Kind::string:
        return a.toString() == b.toString();
    // No shortcut on shared payloads: an array holding NaN is not equal to itself.
    case JSONValue::Kind::array:
        return *std::get<4>(a.m_value) == *std::get<4>(b.m_value);
    case JSONValue::Kind::object:
        return *std::get<5>(a.m_value) == *std::get<5>(b.m_value);
    }
    return false;
}

size_t qHash(const JSONValue& value, size_t seed) {
    // The kind goes into each hash, so that null, an empty array and an empty object do not start
    // from the same input.
    const size_t kind = size_t(value.kind());
    switch (value.kind()) {
    case JSONValue::Kind::null:
        return qHashMulti(seed, kind);
    case JSONValue::Kind::boolean:
        return qHashMulti(seed, kind, value.toBool());
    case JSONValue::Kind::number: {
        const double number = value.toDouble();
        return qHashMulti(seed, kind, number == 0.0 ? 0.0 : number);
    }
    case JSONValue::Kind::string:
        return qHashMulti(seed, kind, value.toString());
    case JSONValue::Kind::array: {
        // Each element's hash is the seed of the next, which makes the order count: [1,2] and
        // [2,1] are hashed along different chains, as they are unequal.
        size_t hash = qHashMulti(seed, kind);
        for (const JSONValue& element : value.toArray())
            hash = qHash(element, hash);
        return hash;
    }
    case JSONValue::Kind::object: {
        // A sum of per-entry hashes does not depend on the order the entries are visited in.
        size_t entries = 0;
        const JSONValue::Object object = value.toObject();
        // The key's hash seeds its value's hash, tying the two together: {"a":1,"b":2} and
        // {"a":2,"b":1} add up different terms. The sum may wrap around, which is well defined for
        // size_t.
        for (auto it = object.begin(); it != object.end(); ++it)
            entries += qHash(it.value(), qHash(it.key(), seed));
        return qHashMulti(seed, kind, entries);
    }
    }
    return seed;
}
