/*
 * Pins down how JSON tool calls become ToolCall records, which label and consent answer a record
 * gives, and which names and schemas the tool catalogue publishes. Two decoding routes are
 * covered: ToolCall::fromJsonText on raw text, where one bad field means no record, and
 * OllamaToolCall::fromJson followed by toolCallFromNative, where bad arguments are dropped but the
 * tool name stays. The larger checks are tables: a case struct holds input and expectation,
 * INSTANTIATE_TEST_SUITE_P lists the rows, and the TEST_P body reads one row through GetParam().
 * Schema rows are JSON text assembled by string macros, then compared with what schemaNamed finds
 * in AGENT_NATIVE_TOOLS(). The code here keeps no mutable state between tests, so they can run
 * singly or in any order.
 */
#include "agent/ToolCall.h"

#include "agent/AgentPrinters.h"
#include "agent/ToolCatalogue.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Decodes text that is expected to be valid. A failure is recorded with the offending JSON, and a
// default ToolCall is returned so that the caller's comparison still runs instead of dereferencing
// an empty optional.
ToolCall decoded(const char* json) {
    const std::optional<ToolCall> call = ToolCall::fromJsonText(QByteArray(json));
    // EXPECT rather than ASSERT, because ASSERT_* returns without a value and so cannot be used in
    // a function that returns one. The check must stay: the fallback below equals the record for
    // {"tool":""}, so a failed decode could otherwise pass as a correct empty one.
    EXPECT_TRUE(call.has_value()) << json;
    return call.value_or(ToolCall{});
}

// Decoding: exact keys, no conversion, whole-or-nothing.

struct DecodingFailure {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // has to be unique within the table and made of ASCII letters, digits or underscores, as
    // googletest demands. The other case structs follow the same rule.
    const char* name;
    const char* json;
};

// googletest finds PrintTo by argument-dependent lookup, so it has to live in the same namespace
// as the struct. It keeps failure messages to the case name; without it the parameter would be
// shown as raw bytes. The later PrintTo overloads serve the same purpose.
void PrintTo(const DecodingFailure& c, std::ostream* os) {
    *os << c.name;
}

// Adds nothing to the googletest base class; it exists to bind the parameter type and to give
// TEST_P and the table a common suite name.
class ToolCallDecodingFailure : public testing::TestWithParam<DecodingFailure> {};

TEST_P(ToolCallDecodingFailure, GivesNoRecord) {
    // Only the absence of a record is checked, not the reason for it. A row should therefore hold
    // a single defect, or it may pass because of a different one.
    EXPECT_FALSE(ToolCall::fromJsonText(QByteArray(GetParam().json)).has_value());
}

// Rows with a wrong type also carry a valid tool, so the refusal comes from the bad field alone.
// 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. "\d" sits in a raw
// literal so that the backslash reaches the decoder, while the line break and tab rows use
// ordinary literals so that the real control character does. Keys are case-sensitive: "Tool"
// counts as no tool at all. The last row is refused for its trailing comma.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallDecodingFailure,
    testing::Values(
        DecodingFailure{"NoTool", R"({"path":"a.js"})"},
        DecodingFailure{"NullTool", R"({"tool":null})"},
        DecodingFailure{"NumberTool", R"({"tool":5})"},
        DecodingFailure{"CapitalisedKey", R"({"Tool":"read"})"},
        DecodingFailure{"IntegerWrittenAsText", R"({"tool":"plan","etape":"2"})"},
        DecodingFailure{"MinutesWrittenAsText",
                        R"({"tool":"execute","command":"ls","minutes":"5"})"},
        DecodingFailure{"FractionalInteger", R"({"tool":"plan","etape":2.5})"},
        DecodingFailure{"IntegerBeyond64Bits", R"({"tool":"plan","etape":9223372036854775808})"},
        DecodingFailure{"TextWhereListExpected",
                        R"({"tool":"question","content":"?","options":"A"})"},
        DecodingFailure{"ListWithNumber", R"({"tool":"question","options":["A",2]})"},
        DecodingFailure{"NumberWhereTextExpected", R"({"tool":"read","path":3})"},
        DecodingFailure{"BooleanWrittenAsText", R"({"tool":"question","multiple":"true"})"},
        DecodingFailure{"NumberWhereBooleanExpected", R"({"tool":"question","multiple":1})"},
        DecodingFailure{"UnknownEscape", R"({"tool":"grep","pattern":"\d"})"},
        DecodingFailure{"RawLineBreakInString", "{\"tool\":\"write\",\"content\":\"a\nb\"}"},
        DecodingFailure{"RawTabInString", "{\"tool\":\"write\",\"content\":\"a\tb\"}"},
        DecodingFailure{"NumberEndingInDot", R"({"tool":"plan","etape":1.})"},
        DecodingFailure{"NumberStartingWithDot", R"({"tool":"plan","etape":.5})"},
        DecodingFailure{"LoneSurrogateEscape", R"({"tool":"read","path":"\ud800"})"},
        DecodingFailure{"ArrayAtTop", R"([{"tool":"read"}])"},
        DecodingFailure{"NotJson", R"({"tool":"read",})"}),
    [](const testing::TestParamInfo<DecodingFailure>& info) { return info.param.name; });

TEST(ToolCallDecoding, IgnoresUnknownKeysAndKeepsKnownOnes) {
    const ToolCall call = decoded(R"({"tool":"read","path":"a.js","extra":1})");
    EXPECT_EQ(call.tool, "read");
    EXPECT_EQ(call.path, "a.js");
    // Comparing the whole record also proves that "extra" did not leak into some other field,
    // which the two checks above cannot show.
    EXPECT_EQ(call, (ToolCall{.tool = "read", .path = "a.js"}));
}

// Null is treated differently by field: here a null "minutes" equals a record that never set it,
// whereas a null "tool" is refused in the failure table. The tool has to be present as text, but
// that text may be empty.
TEST(ToolCallDecoding, NullLeavesFieldAbsentAndEmptyToolIsAccepted) {
    EXPECT_EQ(decoded(R"({"tool":"execute","command":"ls","minutes":null})"),
              (ToolCall{.tool = "execute", .command = "ls"}));
    EXPECT_EQ(decoded(R"({"tool":""})"), ToolCall{});
}

TEST(ToolCallDecoding, ReadsEveryFieldOfItsType) {
    // The line breaks inside this raw literal fall between members, where JSON allows white space.
    // Moving one inside a quoted value would make the whole text undecodable, as the
    // RawLineBreakInString row shows.
    const ToolCall call = decoded(R"({"tool":"x","command":"c","path":"p","content":"b",
        "pattern":"*","old":"o","new":"n","to":"t","steps":["a","b"],"etape":2,"name":"m",
        "url":"u","objectif":"g","query":"q","options":[],"recommande":"r","multiple":false,
        "arguments":[1],"minutes":15})");
    // Designated initialisers must follow the declaration order of the members, so a new field
    // goes in at its declared place. The JSON key "new" lands in new_, since new is a C++ keyword.
    // The empty options list and the false multiple are spelled out to show that such values are
    // read as given. The number inside arguments is compared as the double 1.0, unlike etape and
    // minutes, which are integers.
    const ToolCall expected{.tool = "x",
                            .command = "c",
                            .path = "p",
                            .content = "b",
                            .pattern = "*",
                            .old = "o",
                            .new_ = "n",
                            .to = "t",
                            .steps = QStringList{"a", "b"},
                            .etape = 2,
                            .name = "m",
                            .url = "u",
                            .objectif = "g",
                            .query = "q",
                            .options = QStringList{},
                            .recommande = "r",
                            .multiple = false,
                            .arguments = JSONValue(JSONValue::Array{JSONValue(1.0)}),
                            .minutes = 15};
    EXPECT_EQ(call, expected);
}

TEST(ToolCallDecoding, EscapesAreResolved) {
    EXPECT_EQ(decoded(R"({"tool":"write","content":"a\n\"b\"\u00e9\ud83d\ude42\/"})").content,
              QString::fromUtf8("a\n\"b\"é🙂/"));
    EXPECT_EQ(decoded(R"({"t\u006fol":"read","etape":-0,"minutes":1e2})"),
              (ToolCall{.tool = "read", .etape = 0, .minutes = 100}));
}

TEST(ToolCallDecoding, IntegersKeepAll64Bits) {
    // 2^63 - 1 has no exact double; going through one would round it up to 2^63. This line
    // therefore fails if integers are ever read by way of a floating-point number.
    EXPECT_EQ(decoded(R"({"tool":"plan","etape":9223372036854775807})").etape,
              std::numeric_limits<qint64>::max());
    // The range is not symmetric: -2^63 fits, while +2^63 is the value refused in the failure
    // table. Parsing the digits first and negating afterwards would overflow here.
    EXPECT_EQ(decoded(R"({"tool":"plan","etape":-9223372036854775808})").etape,
              std::numeric_limits<qint64>::min());
    // A fraction part is accepted when it is zero. 2.0 gives 2, while 2.5 makes the whole record
    // fail.
    EXPECT_EQ(decoded(R"({"tool":"plan","etape":2.0})").etape, 2);
    EXPECT_EQ(decoded(R"({"tool":"plan","etape":2})"), (ToolCall{.tool = "plan", .etape = 2}));
}

// Unlike the typed fields, "arguments" takes whatever JSON value it is given and keeps its
// structure, so that nested lists, objects and booleans survive decoding.
TEST(ToolCallDecoding, ArgumentsKeepAnyJsonValue) {
    const ToolCall nested = decoded(
        R"({"tool":"mcp","name":"serveur/outil","arguments":{"q":"x","n":[1,2],"o":{"k":true}}})");
    const JSONValue expected(JSONValue::Object{
        {"q", JSONValue("x")},
        {"n", JSONValue(JSONValue::Array{JSONValue(1.0), JSONValue(2.0)})},
        {"o", JSONValue(JSONValue::Object{{"k", JSONValue(true)}})},
    });
    EXPECT_EQ(nested.arguments, expected);
    // A null directly under "arguments" means absent. A null deeper inside is kept as a value, as
    // the McpArgumentsKeptWhole row shows for "z".
    EXPECT_EQ(decoded(R"({"tool":"mcp","arguments":null})").arguments, std::nullopt);
    // A bare string is kept as a string value; arguments need not be an object on this route. In a
    // native call, by contrast, an outer argument list that is not an object is discarded.
    EXPECT_EQ(decoded(R"({"tool":"mcp","arguments":"texte"})").arguments, JSONValue("texte"));
}

// Labels and the permission rule.

struct LabelCase {
    const char* name;
    // Rows name only the fields that matter and leave the rest at their defaults. The difference
    // between a field left out and one set to "" is deliberate, because label() can answer
    // differently for the two.
    ToolCall call;
    QString label;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolCallLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(ToolCallLabel, IsTheToolsSummary) {
    EXPECT_EQ(GetParam().call.label(), GetParam().label);
}

// Two different letters make the cut visible: the first 40 characters are ten a's and thirty b's,
// whereas the last 40 would be b's throughout.
const QString fiftyCharacters = QString(10, u'a') + QString(40, u'b');

// A read with no path shows ".", but an empty path stays empty. Cuts count characters, not UTF-16
// units: 🙂 takes two units, so a cut at 70 units would leave 35 of them where 70 are expected. The
// plan step is clamped to the list: with three steps, 7 gives "etape 3/3", while 0 or no step
// gives "etape 1/3"; with no steps the label is empty. Where several fields could serve, the order
// is fixed: grep shows pattern before query, chercher shows name before query, naviguer shows url
// before path.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallLabel,
    testing::Values(
        LabelCase{"ExecuteCommand", {.tool = "execute", .command = "npm test"}, "npm test"},
        LabelCase{"LancerWithoutCommand", {.tool = "lancer"}, ""},
        LabelCase{"WebUrl", {.tool = "web", .url = "https://a.fr"}, "https://a.fr"},
        LabelCase{"SoustacheCutAt70",
                  {.tool = "soustache", .objectif = QString(80, u'x')},
                  QString(70, u'x')},
        LabelCase{"SoustacheCountsCharactersNotCodeUnits",
                  {.tool = "soustache", .objectif = QString("🙂").repeated(80)},
                  QString("🙂").repeated(70)},
        LabelCase{"ReadWithoutPath", {.tool = "read"}, "."},
        LabelCase{"ReadWithEmptyPath", {.tool = "read", .path = ""}, ""},
        LabelCase{"HistoriqueWithoutPath", {.tool = "historique"}, "."},
        LabelCase{"EditWithoutPath", {.tool = "edit"}, ""},
        LabelCase{"MoveWithoutTo", {.tool = "move", .path = "a.js"}, "a.js -> "},
        LabelCase{"MoveWhole", {.tool = "move", .path = "a", .to = "b"}, "a -> b"},
        LabelCase{"DocumentDefaultsToPdf", {.tool = "document", .path = "r.html"}, "r.html -> pdf"},
        LabelCase{"DocumentFormat",
                  {.tool = "document", .path = "r.html", .to = "docx"},
                  "r.html -> docx"},
        LabelCase{"BlenderWithoutPath", {.tool = "blender"}, "scene.py"},
        LabelCase{"BaseWithoutPath", {.tool = "base"}, "style.css"},
        LabelCase{"GrepPattern", {.tool = "grep", .pattern = "todo", .query = "q"}, "todo"},
        LabelCase{"ChercherFallsBackToName", {.tool = "chercher", .name = "n", .query = "q"}, "n"},
        LabelCase{"ChercherQuery", {.tool = "chercher", .query = "q"}, "q"},
        LabelCase{"SkillName", {.tool = "skill", .name = "design-web"}, "design-web"},
        LabelCase{"McpWithoutName", {.tool = "mcp"}, ""},
        LabelCase{
            "MemoireCutAt60", {.tool = "memoire", .content = QString(61, u'm')}, QString(60, u'm')},
        LabelCase{"NaviguerPath", {.tool = "naviguer", .path = "index.html"}, "index.html"},
        LabelCase{"NaviguerUrlFirst",
                  {.tool = "naviguer", .path = "i.html", .url = "http://x"},
                  "http://x"},
        LabelCase{"RemplirCutsContentAt40",
                  {.tool = "remplir", .content = fiftyCharacters, .name = "Nom"},
                  "Nom ← " + fiftyCharacters.left(40)},
        LabelCase{"PlanBeyondLastStep",
                  {.tool = "plan", .steps = QStringList{"a", "b", "c"}, .etape = 7},
                  "etape 3/3"},
        LabelCase{"PlanStepZero",
                  {.tool = "plan", .steps = QStringList{"a", "b", "c"}, .etape = 0},
                  "etape 1/3"},
        LabelCase{
            "PlanWithoutStep", {.tool = "plan", .steps = QStringList{"a", "b", "c"}}, "etape 1/3"},
        LabelCase{"PlanWithoutSteps", {.tool = "plan", .etape = 2}, ""},
        LabelCase{"JournalIsEmpty", {.tool = "journal"}, ""},
        LabelCase{"UnknownTool", {.tool = "danser", .path = "x"}, ""}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

struct ConsentCase {
    const char* name;
    ToolCall call;
    // Expected both from needsPermission() and from requiresConsent with strictWorkspace false;
    // the two must agree on every row.
    bool needsPermission;
    bool strictConsent; // requiresConsent with strictWorkspace true
};

void PrintTo(const ConsentCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolCallConsent : public testing::TestWithParam<ConsentCase> {};

// Runs each call through the three questions that can be asked about it. In this table the strict
// answer differs from the plain one for write, edit and move alone: they go ahead freely in the
// normal mode and ask first in the strict one. No row needs consent normally but not under strict.
TEST_P(ToolCallConsent, FollowsThePermissionRule) {
    const ConsentCase& c = GetParam();
    EXPECT_EQ(c.call.needsPermission(), c.needsPermission);
    EXPECT_EQ(requiresConsent(c.call, false), c.needsPermission);
    EXPECT_EQ(requiresConsent(c.call, true), c.strictConsent);
}

// Puts the target in url, which takes precedence over path for this tool. Rows that need a path,
// or both fields, build the record by hand.
ToolCall naviguer(const QString& url) {
    return ToolCall{.tool = "naviguer", .url = url};
}

// The page tool check carries its target in path, even when that target is a full address, so the
// rows below can put the same kinds of address through the other field.
ToolCall check(const QString& path) {
    return ToolCall{.tool = "check", .path = path};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallConsent,
    testing::Values(
        ConsentCase{"Execute", {.tool = "execute", .command = "ls"}, true, true},
        ConsentCase{"Delete", {.tool = "delete", .path = "a"}, true, true},
        ConsentCase{"Lancer", {.tool = "lancer"}, true, true},
        ConsentCase{"Mcp", {.tool = "mcp"}, true, true},
        ConsentCase{"Blender", {.tool = "blender", .path = "scene.py"}, true, true},
        ConsentCase{"Write", {.tool = "write", .path = "a"}, false, true},
        ConsentCase{"Edit", {.tool = "edit", .path = "a"}, false, true},
        ConsentCase{"Move", {.tool = "move", .path = "a", .to = "b"}, false, true},
        ConsentCase{"Read", {.tool = "read", .path = "a"}, false, false},
        ConsentCase{"List", {.tool = "list"}, false, false},
        ConsentCase{"Mkdir", {.tool = "mkdir", .path = "d"}, false, false},
        ConsentCase{"HistoriqueList", {.tool = "historique"}, false, false},
        ConsentCase{
            "HistoriqueVoir", {.tool = "historique", .path = "a", .to = "voir"}, false, false},
        ConsentCase{
            "HistoriqueRestore", {.tool = "historique", .path = "a", .name = "p"}, true, true},
        ConsentCase{
            "HistoriqueOtherTo", {.tool = "historique", .path = "a", .to = "Voir"}, true, true},
        ConsentCase{"NaviguerLocalhost", naviguer("http://localhost:5173/app/index.html"), false,
                    false},
        ConsentCase{"NaviguerLoopback", naviguer("http://127.0.0.1:8000/"), false, false},
        ConsentCase{"NaviguerAnyAddress", naviguer("http://0.0.0.0:3000"), false, false},
        ConsentCase{"NaviguerCapitalisedLocalHost", naviguer("http://LocalHost:3000/"), false,
                    false},
        ConsentCase{"NaviguerLoopbackShortForm", naviguer("http://127.1:8000/"), false, false},
        ConsentCase{"NaviguerRemote", naviguer("https://example.com/page"), true, true},
        ConsentCase{"NaviguerOtherLoopbackIsNotListed", naviguer("http://127.0.0.2/"), true, true},
        ConsentCase{"NaviguerUserInfoBeforeRemoteHost", naviguer("http://localhost@example.com/"),
                    true, true},
        ConsentCase{
            "NaviguerWorkspacePath", {.tool = "naviguer", .path = "index.html"}, false, false},
        ConsentCase{"NaviguerUrlBeforePath",
                    {.tool = "naviguer", .path = "index.html", .url = "https://example.com"},
                    true,
                    true},
        ConsentCase{"NaviguerWithoutTarget", {.tool = "naviguer"}, false, false},
        // Targets that do not begin with "http://" or "https://" are resolved the way the
        // page tools resolve them, so a capitalised scheme or a network path still reaches
        // the remote host.
        ConsentCase{"NaviguerCapitalisedScheme", naviguer("HTTPS://example.com"), true, true},
        ConsentCase{"NaviguerMixedCaseScheme", naviguer("Http://example.com/x"), true, true},
        ConsentCase{"NaviguerCapitalisedSchemeLocal", naviguer("HTTP://localhost:8000/"), false,
                    false},
        ConsentCase{"NaviguerTripleSlash", naviguer("///example.com"), true, true},
        // One leading slash is dropped before resolving, so two slashes stay a local path.
        ConsentCase{"NaviguerTwoSlashesStayLocal", naviguer("//example.com/a"), false, false},
        ConsentCase{"NaviguerSchemeWithoutSlashes", naviguer("http:example.com"), true, true},
        ConsentCase{"NaviguerSourceView", naviguer("view-source:https://example.com"), true, true},
        ConsentCase{
            "NaviguerManySourceViews",
            naviguer(QStringLiteral("view-source:").repeated(50'000) + "https://example.com"), true,
            true},
        ConsentCase{"NaviguerManySourceViewsOfPreview",
                    naviguer(QStringLiteral("VIEW-SOURCE:view-source:").repeated(25'000) +
                             "http://localhost:8000/"),
                    false, false},
        ConsentCase{"NaviguerFileAddress", naviguer("file:///etc/hosts"), false, false},
        ConsentCase{"NaviguerRootedWorkspacePath", naviguer("/site/index.html"), false, false},
        ConsentCase{"CheckWorkspacePage", check("index.html"), false, false},
        ConsentCase{"CheckWithoutPath", {.tool = "check"}, false, false},
        ConsentCase{"CheckRemote", check("https://example.com"), true, true},
        ConsentCase{"CheckCapitalisedScheme", check("HTTPS://example.com"), true, true},
        ConsentCase{"CheckPreviewAddress", check("http://localhost:41234/index.html"), false,
                    false},
        ConsentCase{
            "OpenIsShownNotLoaded", {.tool = "open", .path = "https://example.com"}, false, false}),
    [](const testing::TestParamInfo<ConsentCase>& info) { return info.param.name; });

// The catalogue.

TEST(ToolCatalogue, HoldsTheToolNamesInOrder) {
    // The order is part of the expectation because the lists are compared element by element. A
    // new tool has to be added here at the same place as in the catalogue.
    const QStringList expected{
        "execute", "read",        "write",    "edit",    "glob",       "grep",     "list",
        "mkdir",   "delete",      "move",     "open",    "plan",       "check",    "skill",
        "base",    "paquet",      "lancer",   "journal", "arreter",    "web",      "soustache",
        "mcp",     "chronologie", "naviguer", "cliquer", "remplir",    "lirepage", "chercher",
        "carte",   "question",    "document", "projet",  "historique", "blender",  "memoire"};
    EXPECT_EQ(TOOL_NAMES(), expected);
    // Guards against a name listed twice. The check is made on the expected list, but since the
    // line above found both lists equal, it holds for TOOL_NAMES() as well.
    EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), expected.size());
}

// Scans the native schemas in order and returns the first whose function name matches. An unknown
// name gives an empty object rather than a failure, so callers must compare the result with
// something that is not empty.
QJsonObject schemaNamed(const QString& name) {
    for (const QJsonValue& schema : AGENT_NATIVE_TOOLS()) {
        if (schema["function"]["name"] == name) return schema.toObject();
    }
    return {};
}

// The schemas come in an order of their own, different from TOOL_NAMES(). They cover 34 of its 35
// names; mcp is the one without a schema.
TEST(ToolCatalogue, NativeSchemasFollowTheCatalogueWithoutMcp) {
    QStringList names;
    for (const QJsonValue& schema : AGENT_NATIVE_TOOLS())
        names.append(schema["function"]["name"].toString());
    const QStringList expected{
        "list",    "read",       "write",    "edit",        "mkdir",    "delete",   "move",
        "glob",    "grep",       "execute",  "open",        "plan",     "check",    "skill",
        "base",    "paquet",     "lancer",   "journal",     "arreter",  "web",      "chercher",
        "carte",   "historique", "projet",   "memoire",     "document", "question", "naviguer",
        "cliquer", "remplir",    "lirepage", "chronologie", "blender",  "soustache"};
    EXPECT_EQ(names, expected);
    // Ties the two catalogues together: a schema whose name is not a known tool would offer the
    // model something that the tool list does not contain.
    for (const QString& name : names)
        EXPECT_TRUE(TOOL_NAMES().contains(name)) << name.toStdString();
}

// The schemas whose texts are fixed word for word, as the JSON the model server receives.
struct SchemaCase {
    const char* name;
    // The whole expected schema as text. The name to look up is taken from inside this text, so
    // the case name above serves only for reporting.
    const char* json;
};

void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeSchema : public testing::TestWithParam<SchemaCase> {};

TEST_P(NativeSchema, SerialisesAsGiven) {
    const QJsonObject expected = QJsonDocument::fromJson(GetParam().json).object();
    // Stops on a row whose text is not valid JSON. Without this, the expectation would be an empty
    // object with an empty name, schemaNamed would find nothing and return an empty object too,
    // and the comparison would pass on two blanks.
    ASSERT_FALSE(expected.isEmpty()) << "bad expectation";
    const QString name = expected["function"]["name"].toString();
    // If the catalogue lacks this name the result is empty, and the comparison below fails because
    // the expectation is known to have content. Arrays keep their order when serialised, so the
    // order of "required" is checked as well.
    const QJsonObject actual = schemaNamed(name);
    // Compare the serialised bytes: the key order is the serializer's, the same on both sides.
    EXPECT_EQ(QJsonDocument(actual).toJson(QJsonDocument::Compact).toStdString(),
              QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());
}

// Builds one complete schema at compile time by joining adjacent string literals, so every
// argument must itself be a literal. Properties and required are pasted between braces and
// brackets as they stand: pass "" for none, or R"("path","to")" to get "required":["path","to"].
// Nothing is escaped, so a double quote or backslash in a description has to be written as JSON
// would need it.
#define FN(name, description, properties, required)                                                \
    R"({"type":"function","function":{"name":")" name R"(","description":")" description           \
    R"(","parameters":{"type":"object","properties":{)" properties R"(},"required":[)" required    \
    R"(]}}})"
// One text property without a trailing comma: STR("path", "chemin relatif") gives
// "path":{"type":"string","description":"chemin relatif"}. Neighbouring properties are joined by
// writing "," between the macros.
#define STR(key, description) R"(")" key R"(":{"type":"string","description":")" description R"("})"
#define INT(key, description)                                                                      \
    R"(")" key R"(":{"type":"integer","description":")" description R"("})"
// A list property whose items are declared as strings, matching the decoder, which refuses a list
// holding a number.
#define ARR(key, description)                                                                      \
    R"(")" key R"(":{"type":"array","description":")" description R"(","items":{"type":"string"}})"

// Holds 29 of the 34 native schemas; the other five are in the LongNativeSchema table.
// Descriptions split over several literals are joined without any separator, so the space between
// two pieces has to be inside one of them. The wording is compared to the letter, which means that
// any change to a text in the catalogue needs the same change here.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeSchema,
    testing::Values(
        SchemaCase{"list", FN("list", "Lister un dossier du workspace",
                              STR("path", "chemin relatif, '.' pour la racine"), "")},
        SchemaCase{"read",
                   FN("read", "Lire un fichier du workspace (texte, image, video, audio, PDF)",
                      STR("path", "chemin relatif du fichier"), R"("path")")},
        SchemaCase{"write", FN("write",
                               "Creer ou REMPLACER ENTIEREMENT un fichier. N'omets jamais un "
                               "passage : ce que tu n'ecris pas est efface.",
                               STR("path", "chemin relatif") "," STR("content",
                                                                     "contenu complet du fichier"),
                               R"("path","content")")},
        SchemaCase{
            "edit",
            FN("edit",
               "Remplacer un passage precis d'un fichier deja lu. 'old' doit apparaitre UNE "
               "SEULE fois.",
               STR("path", "chemin relatif") "," STR(
                   "old", "texte exact a remplacer, avec assez "
                          "de contexte pour etre unique") "," STR("new", "texte de remplacement"),
               R"("path","old")")},
        SchemaCase{"mkdir",
                   FN("mkdir", "Creer un dossier", STR("path", "chemin relatif"), R"("path")")},
        SchemaCase{"delete", FN("delete", "Supprimer un fichier ou dossier",
                                STR("path", "chemin relatif"), R"("path")")},
        SchemaCase{"move", FN("move", "Deplacer ou renommer",
                              STR("path", "chemin actuel") "," STR("to", "nouveau chemin"),
                              R"("path","to")")},
        SchemaCase{"glob", FN("glob", "Chercher des fichiers par motif",
                              STR("pattern", "motif, ex : *.js"), R"("pattern")")},
        SchemaCase{"grep", FN("grep", "Chercher du texte dans les fichiers",
                              STR("pattern", "texte ou regex"), R"("pattern")")},
        SchemaCase{"execute",
                   FN("execute",
                      "Commande shell dans le workspace ; attend la fin (PAS pour un serveur : "
                      "utilise lancer)",
                      STR("command", "la commande") "," INT(
                          "minutes", "duree maximale en minutes pour une commande longue (demucs, "
                                     "rendu ffmpeg, build) — defaut 2, max 15"),
                      R"("command")")},
        SchemaCase{"open", FN("open", "Ouvrir un fichier ou un site A L'ECRAN de l'utilisateur",
                              STR("path", "chemin du workspace ou URL https") "," STR(
                                  "name", "app precise (optionnel), ex : Safari"),
                              R"("path")")},
        SchemaCase{"plan", FN("plan", "Poser ou faire avancer ton plan d'etapes",
                              ARR("steps", "les etapes (une fois ; memorisees ensuite)") "," INT(
                                  "etape", "numero de l'etape en cours, 1-indexe"),
                              "")},
        SchemaCase{"check",
                   FN("check",
                      "OBLIGATOIRE apres avoir cree ou modifie une page : la charge dans un vrai "
                      "navigateur et renvoie erreurs JS, ressources mortes, capture",
                      STR("path", "page du workspace (index.html) ou URL complete"), "")},
        SchemaCase{"skill", FN("skill", "Charger une competence ou une fiche avant de commencer",
                               STR("name", "ex : design-web, three-js/controles"), R"("name")")},
        SchemaCase{"base", FN("base", "Ecrire la feuille de style de base du projet",
                              STR("path", "defaut : style.css"), "")},
        SchemaCase{"paquet", FN("paquet",
                                "Version reelle et URLs CDN d'une dependance npm dont la tache a "
                                "BESOIN (jamais au cas ou)",
                                STR("name", "nom npm exact"), R"("name")")},
        SchemaCase{"lancer", FN("lancer", "Demarrer un serveur en arriere-plan",
                                STR("command", "ex : npm run dev"), R"("command")")},
        SchemaCase{"journal", FN("journal", "Relire la sortie du serveur en cours", "", "")},
        SchemaCase{"arreter", FN("arreter", "Arreter le serveur en cours", "", "")},
        SchemaCase{"web", FN("web",
                             "Telecharger une page web POUR TOI (rien ne s'affiche chez "
                             "l'utilisateur). URL prise dans des resultats de chercher, jamais "
                             "devinee.",
                             STR("url", "URL complete"), R"("url")")},
        SchemaCase{"chercher", FN("chercher", "Recherche internet : titres, URLs, resumes",
                                  STR("pattern", "les mots a chercher"), R"("pattern")")},
        SchemaCase{"carte", FN("carte",
                               "Carte du code : toutes les declarations (fonctions, classes, ids) "
                               "du projet en un appel. Ideal pour s'orienter dans un projet "
                               "existant AVANT de lire des fichiers.",
                               "", "")},
        SchemaCase{
            "document",
            FN("document",
               "Convertir une page HTML du workspace en vrai document : pdf (fidele a la "
               "mise en page), docx (Word), rtf ou txt. Le livrable des dossiers de "
               "recherche et presentations.",
               STR("path", "la page HTML source") "," STR("to", "pdf (defaut), docx, rtf ou txt"),
               R"("path")")},
        SchemaCase{"naviguer",
                   FN("naviguer", "Ouvrir une page dans le navigateur invisible persistant",
                      STR("url", "page du workspace ou URL"), R"("url")")},
        SchemaCase{"cliquer",
                   FN("cliquer", "Cliquer l'element qui porte ce texte (page ouverte par naviguer)",
                      STR("name", "texte exact visible"), R"("name")")},
        SchemaCase{"remplir", FN("remplir", "Remplir le champ qui porte ce libelle",
                                 STR("name", "libelle du champ") "," STR("content", "valeur"),
                                 R"("name","content")")},
        SchemaCase{"lirepage",
                   FN("lirepage", "Relire le texte et les elements de la page ouverte", "", "")},
        SchemaCase{"chronologie", FN("chronologie", "Deroule horodate d'une video ou d'un audio",
                                     STR("path", "chemin du media"), R"("path")")},
        SchemaCase{"soustache",
                   FN("soustache",
                      "Deleguer un morceau bien delimite a un agent separe. Plusieurs appels dans "
                      "le MEME tour s'executent EN PARALLELE (jamais deux sur le meme fichier).",
                      STR("objectif", "la sous-tache complete"), R"("objectif")")}),
    [](const testing::TestParamInfo<SchemaCase>& info) { return info.param.name; });

// The five long descriptions are worded freely around fixed phrases; their properties are fixed.
struct LongSchemaCase {
    // Here the case name is also the key handed to schemaNamed, so it must be exactly the tool's
    // name.
    const char* name;
    // Fragments that must appear somewhere in the description, compared with case and punctuation.
    // Their order and the text around them are left free.
    QStringList phrases;
    // The inside of the "properties" object, without its braces; required below is likewise the
    // inside of its array, with "" standing for an empty one.
    const char* properties;
    const char* required;
};

void PrintTo(const LongSchemaCase& c, std::ostream* os) {
    *os << c.name;
}

class LongNativeSchema : public testing::TestWithParam<LongSchemaCase> {};

TEST_P(LongNativeSchema, KeepsItsPhrasesAndProperties) {
    const LongSchemaCase& c = GetParam();
    // For a name without a schema this ends up as an empty object, so the description is empty and
    // each phrase check fails with its own message.
    const QJsonObject function = schemaNamed(c.name)["function"].toObject();
    const QString description = function["description"].toString();
    for (const QString& phrase : c.phrases)
        EXPECT_TRUE(description.contains(phrase)) << phrase.toStdString();
    const QJsonObject parameters = function["parameters"].toObject();
    // Rebuilds the parameters object around the row's two fragments. For projet the end reads
    // "required":["name"]. Parsing and serialising it again below puts its keys in the same order
    // as the catalogue's side, so the order in which they are typed here does not matter.
    const QByteArray expected = QByteArray("{\"type\":\"object\",\"properties\":{") + c.properties +
                                "},\"required\":[" + c.required + "]}";
    EXPECT_EQ(QJsonDocument(parameters).toJson(QJsonDocument::Compact).toStdString(),
              QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact).toStdString());
}

// historique and memoire require nothing, in line with their phrase "Sans parametre", which gives
// the bare call a meaning of its own. The "multiple" property of question is written out in full,
// with its leading comma inside the literal, because the macros cover strings, integers and string
// lists but not booleans.
INSTANTIATE_TEST_SUITE_P(
    Table, LongNativeSchema,
    testing::Values(
        LongSchemaCase{
            "historique",
            {"instantanes pris par l'app avant/apres chaque tache, MEME sans depot git "
             "visible",
             "Sans parametre : liste", "voir", "pour fusionner", "restaure"},
            STR("path", "fichier a voir ou restaurer (optionnel)") "," STR(
                "name", "identifiant du point, obtenu par la liste") "," STR("to", "'voir' "
                                                                                   "pour lire "
                                                                                   "sans "
                                                                                   "restaurer"),
            ""},
        LongSchemaCase{"projet",
                       {"NOUVEAU projet", "objectif, contraintes, style", "question"},
                       STR("name", "nom court du projet, ex : robotique") "," STR(
                           "content", "instructions permanentes du projet (2-6 lignes)"),
                       R"("name")"},
        LongSchemaCase{
            "memoire",
            {"TA memoire utilisateur", "Sans parametre : la lire", "la REMPLACER ENTIEREMENT"},
            STR("content", "nouvelle memoire complete, quelques lignes"),
            ""},
        LongSchemaCase{
            "question",
            {"UN vrai choix", "SE MET EN PAUSE", "2 a 4"},
            STR("content", "la question, une phrase directe") "," ARR(
                "options",
                "2 a 4 choix "
                "courts et "
                "concrets") "," STR("recommande",
                                    "l'option que tu "
                                    "recommandes "
                                    "(texte exact)") R"(,"multiple":{"type":"boolean","description":"true si plusieurs choix sont combinables"})",
            R"("content","options")"},
        LongSchemaCase{"blender",
                       {"MODELISER EN 3D avec Blender", "rendu PNG, export .glb",
                        "appelle l'outil, il te le dira", "bpy"},
                       STR("path", "le script Python du workspace, ex : scene.py"),
                       R"("path")"}),
    [](const testing::TestParamInfo<LongSchemaCase>& info) { return info.param.name; });

// Writes the document out by hand, without FN. The journal row of the schema table depends on that
// macro for its outer shape; this test checks the same schema independently of it. Values are
// compared instead of bytes, so the spaces and line breaks in the literal have no effect.
TEST(ToolCatalogue, JournalSchemaIsTheExactDocument) {
    const QByteArray expected = R"({"type": "function", "function": {"name": "journal",
        "description": "Relire la sortie du serveur en cours", "parameters": {"type": "object",
        "properties": {}, "required": []}}})";
    EXPECT_EQ(QJsonValue(schemaNamed("journal")),
              QJsonValue(QJsonDocument::fromJson(expected).object()));
}

} // namespace

namespace {

// Native calls of the model server.

struct NativeCase {
    const char* name;
    const char* json; // the native call as the model server streams it
    // The complete record, so a field that should have been dropped shows up as a difference.
    ToolCall expected;
};

void PrintTo(const NativeCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolCallFromNative : public testing::TestWithParam<NativeCase> {};

// Follows the two steps of a native call: the JSON object is first read as an OllamaToolCall, then
// its name and arguments are turned into a ToolCall.
TEST_P(ToolCallFromNative, DecodesItsArguments) {
    const std::optional<OllamaToolCall> native =
        OllamaToolCall::fromJson(QJsonDocument::fromJson(GetParam().json).object());
    // ASSERT is needed because the next line dereferences the optional, which is undefined when it
    // is empty. Even the rows with unusable arguments must get past this point: the call itself is
    // still readable.
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(toolCallFromNative(*native), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallFromNative,
    testing::Values(
        NativeCase{"ToolKeyAmongArgumentsIsReplaced",
                   R"({"function":{"name":"read","arguments":{"path":"a.js","tool":"write"}}})",
                   {.tool = "read", .path = "a.js"}},
        NativeCase{"WholeNumberBecomesInteger",
                   R"({"function":{"name":"plan","arguments":{"etape":2.0}}})",
                   {.tool = "plan", .etape = 2}},
        NativeCase{"ListsAndIntegers",
                   R"({"function":{"name":"plan","arguments":{"steps":["a","b"],"etape":2}}})",
                   {.tool = "plan", .steps = QStringList{"a", "b"}, .etape = 2}},
        NativeCase{"IntegerAsTextLosesEveryArgument",
                   R"({"function":{"name":"plan","arguments":{"steps":["a"],"etape":"2"}}})",
                   {.tool = "plan"}},
        NativeCase{"PathAsNumberLosesEveryArgument",
                   R"({"function":{"name":"read","arguments":{"path":3,"content":"x"}}})",
                   {.tool = "read"}},
        NativeCase{"FractionalInteger",
                   R"({"function":{"name":"execute","arguments":{"command":"ls","minutes":2.5}}})",
                   {.tool = "execute"}},
        NativeCase{"WithoutArguments", R"({"function":{"name":"write"}})", {.tool = "write"}},
        NativeCase{"NullArguments",
                   R"({"function":{"name":"write","arguments":null}})",
                   {.tool = "write"}},
        NativeCase{"ArrayArguments",
                   R"({"function":{"name":"read","arguments":["a.js"]}})",
                   {.tool = "read"}},
        NativeCase{"TextArguments",
                   R"({"function":{"name":"read","arguments":"{\"path\":\"a.js\"}"}})",
                   {.tool = "read"}},
        NativeCase{
            "McpArgumentsKeptWhole",
            R"({"function":{"name":"mcp","arguments":{"name":"s/o","arguments":{"n":[1,2.5],"z":null}}}})",
            {.tool = "mcp",
             .name = "s/o",
             .arguments = JSONValue(JSONValue::Object{
                 {"n", JSONValue(JSONValue::Array{JSONValue(1.0), JSONValue(2.5)})},
                 {"z", JSONValue()}})}}),
    [](const testing::TestParamInfo<NativeCase>& info) { return info.param.name; });

} // namespace
