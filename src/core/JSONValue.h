#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

/// A JSON document of any shape held as a plain, immutable value: the free-form arguments of
/// tool calls. Every number is a double. Copies share their nested arrays and objects, which
/// is safe because a value never changes after it is built.
class JSONValue {
public:
    enum class Kind {
        null,
        boolean,
        number,
        string,
        array,
        object
    };
    using Array = QList<JSONValue>;
    using Object = QMap<QString, JSONValue>;

    JSONValue() = default;
    JSONValue(bool value);
    JSONValue(double value);
    // Integers and C strings would otherwise convert to bool.
    JSONValue(int value)
        : JSONValue(double(value)) {}
    JSONValue(qint64 value)
        : JSONValue(double(value)) {}
    JSONValue(QString value);
    JSONValue(const char* utf8)
        : JSONValue(QString::fromUtf8(utf8)) {}
    JSONValue(Array value);
    JSONValue(Object value);

    [[nodiscard]] Kind kind() const { return Kind(m_value.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    // Each accessor gives an empty value (false, 0, empty) for a value of another kind.
    [[nodiscard]] bool toBool() const;
    [[nodiscard]] double toDouble() const;
    [[nodiscard]] QString toString() const;
    [[nodiscard]] Array toArray() const;
    [[nodiscard]] Object toObject() const;

    /// Decodes any defined JSON value; an undefined one fails.
    [[nodiscard]] static std::optional<JSONValue> fromJson(const QJsonValue& json);
    /// Numbers are written as doubles.
    [[nodiscard]] QJsonValue toJson() const;
    /// Like toJson(), but an integral number below 1e15 in magnitude becomes an integer, so a
    /// serializer writes 3 rather than 3.0.
    [[nodiscard]] QJsonValue any() const;

    /// Same kind and equal payloads; numbers compare as doubles (0 equals -0, NaN equals
    /// nothing), objects by key set and values.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    friend bool operator!=(const JSONValue& a, const JSONValue& b) { return !(a == b); }

private:
    // The index of each alternative is the Kind with the same number.
    std::variant<std::monostate, bool, double, QString, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>>
        m_value;
};

/// Equal values hash equally: -0 hashes as 0 and an object's entries count independently of
/// their order.
size_t qHash(const JSONValue& value, size_t seed = 0);
