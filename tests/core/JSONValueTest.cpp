/*
 * Checks JSONValue against Qt's JSON types: the kind a text decodes to, the trip to text and back,
 * the number form that any() picks, and equality with hashing. Most tests go through small helpers
 * that turn text into a QJsonValue and back, and tables hold the cases that share one check. Two
 * distinctions return throughout: a boolean is never a number, and a null is not the same as a
 * missing value.
 */
#include "core/JSONValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Parses one JSON text of any kind (the document parser only takes arrays and objects at the
// top, so the text is wrapped in an array).
QJsonValue parse(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    // A bad text is recorded as a failure without stopping the test. The document is then empty,
    // and at(0) gives an undefined value, which fromJson refuses.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.array().at(0);
}

QString serialize(const QJsonValue& value) {
    // The value is written inside an array and the brackets are cut off again: "[2]" becomes "2".
    // This needs the compact form, which adds no line break after the closing bracket.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .chopped(1)
        .mid(1);
}

std::optional<JSONValue> decode(const QString& text) {
    return JSONValue::fromJson(parse(text));
}

// NaN is not equal even to itself, which both the equality table and the check of any() have to
// allow for.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

} // namespace

// Stands outside the unnamed namespace, next to JSONValue's own, so that GoogleTest finds it by
// argument-dependent lookup. JSON has no NaN or infinity and Qt writes them as null, so a message
// may show null for such a number.
void PrintTo(const JSONValue& value, std::ostream* out) {
    *out << serialize(value.toJson()).toStdString();
}

struct DecodeCase {
    const char* name;
    const char* text;
    JSONValue::Kind kind;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class JSONValueDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(JSONValueDecodeTest, TextGivesItsKind) {
    const auto value = decode(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind(), GetParam().kind);
}

// The rows for 0 and 1 guard against numbers being read as booleans, and the empty containers show
// that the kind does not depend on having content.
INSTANTIATE_TEST_SUITE_P(Texts, JSONValueDecodeTest,
                         testing::Values(DecodeCase{"null", "null", JSONValue::Kind::null},
                                         DecodeCase{"true", "true", JSONValue::Kind::boolean},
                                         DecodeCase{"false", "false", JSONValue::Kind::boolean},
                                         DecodeCase{"zero", "0", JSONValue::Kind::number},
                                         DecodeCase{"one", "1", JSONValue::Kind::number},
                                         DecodeCase{"fraction", "1.5", JSONValue::Kind::number},
                                         DecodeCase{"string", "\"a\"", JSONValue::Kind::string},
                                         DecodeCase{"emptyArray", "[]", JSONValue::Kind::array},
                                         DecodeCase{"emptyObject", "{}", JSONValue::Kind::object}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JSONValueTest, BooleansAndNumbersNeverMix) {
    EXPECT_EQ(*decode("true"), JSONValue(true));
    // C++ itself would convert between true and 1, so the comparison has to look at the kind
    // before the payload.
    EXPECT_NE(*decode("1"), JSONValue(true));
    EXPECT_NE(*decode("true"), JSONValue(1.0));
    EXPECT_EQ(decode("0")->toDouble(), 0.0);
    EXPECT_FALSE(decode("0")->toBool());
}

TEST(JSONValueTest, UndefinedDoesNotDecode) {
    EXPECT_FALSE(JSONValue::fromJson(QJsonValue(QJsonValue::Undefined)).has_value());
    // Looking up a key that is not there gives an undefined QJsonValue, so a missing member yields
    // no value, while a member set to null decodes to a null one.
    EXPECT_FALSE(JSONValue::fromJson(QJsonObject().value(QStringLiteral("missing"))).has_value());
}

TEST(JSONValueTest, NestedValueSurvivesEncodingAndDecoding) {
    // In a raw literal the backslashes reach the JSON parser as they are, and it is the parser
    // that turns them into a line break and quotes.
    const QString text = QStringLiteral(R"({"list":[3.25,{"empty":null,"s":"é\n\"x\""}],"n":-7})");
    const auto decoded = decode(text);
    ASSERT_TRUE(decoded.has_value());

    const JSONValue::Object object = decoded->toObject();
    const JSONValue::Array list = object.value(QStringLiteral("list")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0), JSONValue(3.25));
    const JSONValue::Object inner = list.at(1).toObject();
    // Checked before the value is read, so that a dropped member is not mistaken for one that is
    // null.
    ASSERT_TRUE(inner.contains(QStringLiteral("empty")));
    EXPECT_TRUE(inner.value(QStringLiteral("empty")).isNull());
    EXPECT_EQ(inner.value(QStringLiteral("s")).toString(), QStringLiteral("é\n\"x\""));

    // toJson and any may store a number such as -7 in different forms, but both must decode to the
    // same value.
    for (const QJsonValue& encoded : {decoded->toJson(), decoded->any()}) {
        const auto again = decode(serialize(encoded));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *decoded) << serialize(encoded).toStdString();
    }
}

TEST(JSONValueTest, NumbersKeepTheirValueThroughText) {
    // The values cover very small and very large exponents and an integer beyond 2^53, where a
    // double no longer holds each integer exactly. As -0.0 compares equal to 0.0, the sign of zero
    // is not part of this check.
    for (const double number : {0.1, -2.5e-300, 1e300, 123456789012345678.0, 1e15, -0.0}) {
        const auto again = decode(serialize(JSONValue(number).toJson()));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->toDouble(), number);
    }
}

struct AnyCase {
    const char* name;
    double number;
    // Integral and below 1e15 in magnitude: an integer. A fraction, an infinity or NaN: a
    // double. The limits themselves are integral doubles, which a QJsonValue stores as
    // integers whatever asks for them, so only their value is checked.
    enum Form {
        integer,
        floating,
        valueOnly
    } form;
};

void PrintTo(const AnyCase& c, std::ostream* out) {
    *out << c.name;
}

class JSONValueAnyTest : public testing::TestWithParam<AnyCase> {};

TEST_P(JSONValueAnyTest, IntegralBelowTenToTheFifteenthBecomesAnInteger) {
    const auto& [name, number, form] = GetParam();
    const QJsonValue any = JSONValue(number).any();
    switch (form) {
    case AnyCase::integer:
        // QJsonValue reports integers and doubles as the same type, so the check goes through
        // QVariant, where the stored form shows as LongLong or Double.
        EXPECT_EQ(any.toVariant().typeId(), QMetaType::LongLong);
        EXPECT_EQ(any.toInteger(), qint64(number));
        // An integer is written with plain digits, without fraction or exponent: 999999999999999
        // comes out as its 15 digits.
        EXPECT_EQ(serialize(any), QString::number(qint64(number)));
        break;
    case AnyCase::floating:
        EXPECT_EQ(any.toVariant().typeId(), QMetaType::Double);
        // Comparing NaN with EXPECT_EQ would fail even when the result is right.
        if (std::isnan(number))
            EXPECT_TRUE(std::isnan(any.toDouble()));
        else
            EXPECT_EQ(any.toDouble(), number);
        break;
    case AnyCase::valueOnly:
        EXPECT_EQ(any.toDouble(), number);
        break;
    }
}

// Just below 1e15 doubles are 0.125 apart, so 999999999999999.5 is held exactly and really has a
// fraction: being under the limit is not enough to become an integer. For -0.0 the integer is
// plain 0, and the sign is dropped.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JSONValueAnyTest,
    testing::Values(AnyCase{"fortyTwo", 42.0, AnyCase::integer},
                    AnyCase{"fortyTwoAndAHalf", 42.5, AnyCase::floating},
                    AnyCase{"minusThree", -3.0, AnyCase::integer},
                    AnyCase{"minusZero", -0.0, AnyCase::integer},
                    AnyCase{"largestBelowLimit", 999999999999999.0, AnyCase::integer},
                    AnyCase{"smallestAboveMinusLimit", -999999999999999.0, AnyCase::integer},
                    AnyCase{"limit", 1e15, AnyCase::valueOnly},
                    AnyCase{"minusLimit", -1e15, AnyCase::valueOnly},
                    AnyCase{"fractionBelowLimit", 999999999999999.5, AnyCase::floating},
                    AnyCase{"infinity", infinity, AnyCase::floating},
                    AnyCase{"minusInfinity", -infinity, AnyCase::floating},
                    AnyCase{"nan", notANumber, AnyCase::floating}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JSONValueTest, AnyKeepsNullMembersAndConvertsNestedNumbers) {
    const JSONValue value(JSONValue::Object{
        {QStringLiteral("gone"), JSONValue()},
        {QStringLiteral("list"), JSONValue::Array{JSONValue(2.0), JSONValue(true), "t"}}});
    const QJsonObject any = value.any().toObject();
    ASSERT_TRUE(any.contains(QStringLiteral("gone")));
    EXPECT_TRUE(any.value(QStringLiteral("gone")).isNull());
    // QJsonObject keeps its keys sorted, so the whole text can be compared. 2.0 is written as 2
    // even inside the array, which shows that nested numbers are converted too.
    EXPECT_EQ(serialize(value.any()), QStringLiteral(R"({"gone":null,"list":[2,true,"t"]})"));
}

struct EqualityCase {
    const char* name;
    JSONValue a;
    JSONValue b;
    bool equal;
};

void PrintTo(const EqualityCase& c, std::ostream* out) {
    *out << c.name;
}

class JSONValueEqualityTest : public testing::TestWithParam<EqualityCase> {};

TEST_P(JSONValueEqualityTest, ComparesAndHashesConsistently) {
    const auto& [name, a, b, equal] = GetParam();
    EXPECT_EQ(a == b, equal);
    EXPECT_EQ(b == a, equal);
    EXPECT_EQ(a != b, !equal);
    if (equal) {
        // Hashes are compared only for equal values, as unequal ones may share a hash. The second
        // seed checks that the agreement does not hang on the default one.
        EXPECT_EQ(qHash(a), qHash(b));
        EXPECT_EQ(qHash(a, 42), qHash(b, 42));
    }
}

namespace {

// Lets the table below write nested objects inline; the filled JSONValue::Object turns into a
// JSONValue on return.
JSONValue object(std::initializer_list<std::pair<const char*, JSONValue>> entries) {
    JSONValue::Object result;
    for (const auto& [key, value] : entries)
        result.insert(QString::fromUtf8(key), value);
    return result;
}

} // namespace

// Since 0.0 equals -0.0, a hash taken from the raw bits of the double would break the rule that
// equal values hash equally. An array holding NaN differs from another one built the same way,
// because items are compared by value. Integer literals become numbers, so 1 and 1.0 match. A null
// member counts as a member: {"a":1} differs from {"a":1,"b":null}.
INSTANTIATE_TEST_SUITE_P(
    Values, JSONValueEqualityTest,
    testing::Values(
        EqualityCase{"nulls", JSONValue(), JSONValue(), true},
        EqualityCase{"zeroAndMinusZero", 0.0, -0.0, true},
        EqualityCase{"nanAndNan", notANumber, notANumber, false},
        EqualityCase{"arraysHoldingNan", JSONValue::Array{notANumber}, JSONValue::Array{notANumber},
                     false},
        EqualityCase{"oneAndTrue", 1.0, true, false},
        EqualityCase{"zeroAndFalse", 0.0, false, false},
        EqualityCase{"nullAndFalse", JSONValue(), false, false},
        EqualityCase{"textAndNumber", "1", 1.0, false},
        EqualityCase{"emptyTextAndNull", "", JSONValue(), false},
        EqualityCase{"sameTexts", "héllo", QStringLiteral("héllo"), true},
        EqualityCase{"emptyArrayAndEmptyObject", JSONValue::Array{}, JSONValue::Object{}, false},
        EqualityCase{"sameArrays", JSONValue::Array{1, "a"}, JSONValue::Array{1.0, "a"}, true},
        EqualityCase{"arrayOrderMatters", JSONValue::Array{1, 2}, JSONValue::Array{2, 1}, false},
        EqualityCase{"arrayLengthMatters", JSONValue::Array{1}, JSONValue::Array{1, 1}, false},
        EqualityCase{"objectKeyOrderIgnored", object({{"a", 1}, {"b", -0.0}}),
                     object({{"b", 0.0}, {"a", 1}}), true},
        EqualityCase{"objectNullMemberCounts", object({{"a", 1}}),
                     object({{"a", 1}, {"b", JSONValue()}}), false},
        EqualityCase{"objectKeysMatter", object({{"a", 1}}), object({{"b", 1}}), false},
        EqualityCase{"objectValuesMatter", object({{"a", 1}}), object({{"a", 2}}), false},
        EqualityCase{"nestedEqual", object({{"x", JSONValue::Array{object({{"y", "z"}})}}}),
                     object({{"x", JSONValue::Array{object({{"y", "z"}})}}}), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JSONValueTest, ObjectsDecodedInAnyKeyOrderAreEqualAndHashEqually) {
    const auto first = decode(QStringLiteral(R"({"a":1,"b":[true,null],"c":{"d":"e","f":0}})"));
    // Keys are in another order at both levels and "f" is -0 instead of 0. None of this may change
    // the result, so a hash must not depend on the order in which members were read.
    const auto second = decode(QStringLiteral(R"({"c":{"f":-0,"d":"e"},"b":[true,null],"a":1})"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(qHash(*first), qHash(*second));
}

TEST(JSONValueTest, HashSeparatesKindsWithTheSamePayload) {
    // Not required by equality, but a hash that ignored the kind would make these collide.
    EXPECT_NE(qHash(JSONValue(JSONValue::Array{})), qHash(JSONValue(JSONValue::Object{})));
    // Both payloads stand for one, so only the kind can separate them. A change to the hash
    // function can fail this test while equality and hashed containers still work.
    EXPECT_NE(qHash(JSONValue(true)), qHash(JSONValue(1.0)));
}

TEST(JSONValueTest, AccessorsOfAnotherKindAreEmpty) {
    // In overload resolution a string literal converts to bool more readily than to QString, so
    // this line also relies on JSONValue taking a const char* as text.
    const JSONValue text("x");
    EXPECT_FALSE(text.toBool());
    // Reading as the wrong kind gives an empty value and no error, so a caller who must tell a
    // real 0 or an empty text from a mismatch has to look at kind() first.
    EXPECT_EQ(text.toDouble(), 0.0);
    EXPECT_TRUE(text.toArray().isEmpty());
    EXPECT_TRUE(text.toObject().isEmpty());
    EXPECT_TRUE(JSONValue(2.0).toString().isEmpty());
}
