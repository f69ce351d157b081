#include "store/ChatMessage.h"
#include "store/Conversation.h"
#include "store/FileNode.h"
#include "store/Project.h"
#include "store/ProjectFile.h"
#include "store/ToolInvocation.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QString messageId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QJsonObject minimalMessage() {
    return {{"id", messageId}, {"role", "assistant"}, {"content", "Bonjour"}};
}

QJsonObject minimalCard() {
    return {{"id", messageId},
            {"tool", "read"},
            {"label", "index.html"},
            {"output", "ok"},
            {"isError", false}};
}

// One change to a valid object: a member removed (undefined value) or set to `value`.
struct DecodeCase {
    const char* name;
    const char* key;
    QJsonValue value;
    bool decodes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

QJsonObject applied(QJsonObject object, const DecodeCase& change) {
    if (change.value.isUndefined())
        object.remove(QLatin1String(change.key));
    else
        object.insert(QLatin1String(change.key), change.value);
    return object;
}

std::string caseName(const testing::TestParamInfo<DecodeCase>& info) {
    return info.param.name;
}

const QJsonValue missing(QJsonValue::Undefined);
const QJsonValue null(QJsonValue::Null);

} // namespace

// ---- ChatMessage JSON ----

TEST(ChatMessageJson, BareMessageHasOnlyItsThreeKeysAndRoundTrips) {
    ChatMessage message;
    message.role = QStringLiteral("user");
    message.content = QStringLiteral("Salut");
    const QJsonObject json = message.toJson();

    EXPECT_EQ(json.keys(), (QStringList{"content", "id", "role"}));
    EXPECT_EQ(json.value("id").toString(), message.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("id").toString().size(), 36);
    EXPECT_EQ(ChatMessage::fromJson(json), message);
}

TEST(ChatMessageJson, FullMessageRoundTripsThroughText) {
    ToolInvocation plan;
    plan.tool = QStringLiteral("plan");
    plan.label = QStringLiteral("Plan");
    plan.output = QStringLiteral("3 etapes");
    plan.steps = QStringList{"Lire", "Ecrire", "Verifier"};
    plan.currentStep = 2;
    ToolInvocation failed;
    failed.tool = QStringLiteral("edit");
    failed.isError = true;
    failed.diff = QStringLiteral("-a\n+b");
    failed.screenshot = QStringLiteral("iVBORw0KGgo=");

    ChatMessage message;
    message.role = QStringLiteral("assistant");
    message.content = QStringLiteral("Voilà — «fait»");
    message.image = QStringLiteral("AAAA");
    message.images = QStringList{"BBBB", "CCCC"};
    message.tools = QList<ToolInvocation>{plan, failed};
    message.elapsed = 12.75;

    const QByteArray text = QJsonDocument(message.toJson()).toJson();
    EXPECT_EQ(ChatMessage::fromJson(QJsonDocument::fromJson(text).object()), message);
}

TEST(ChatMessageJson, NullOptionalsDecodeAsAbsent) {
    QJsonObject json = minimalMessage();
    for (const char* key : {"image", "images", "tools", "elapsed"})
        json.insert(QLatin1String(key), null);
    const std::optional<ChatMessage> message = ChatMessage::fromJson(json);
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->image);
    EXPECT_FALSE(message->images);
    EXPECT_FALSE(message->tools);
    EXPECT_FALSE(message->elapsed);
}

TEST(ChatMessageJson, LowerCaseIdIsReadAndWrittenBackUpperCase) {
    QJsonObject json = minimalMessage();
    json.insert("id", messageId.toLower());
    const std::optional<ChatMessage> message = ChatMessage::fromJson(json);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, QUuid::fromString(messageId));
    EXPECT_EQ(message->toJson().value("id").toString(), messageId);
}

class ChatMessageDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(ChatMessageDecoding, AcceptsOrRefusesTheWholeMessage) {
    EXPECT_EQ(ChatMessage::fromJson(applied(minimalMessage(), GetParam())).has_value(),
              GetParam().decodes);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ChatMessageDecoding,
    testing::Values(
        DecodeCase{"IdMissing", "id", missing, false}, DecodeCase{"IdNull", "id", null, false},
        DecodeCase{"IdNumber", "id", 42, false},
        DecodeCase{"IdWithBraces", "id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", false},
        DecodeCase{"IdWithoutDashes", "id", "6F9619FF8B86D011B42D00C04FC964FF", false},
        DecodeCase{"IdNotHex", "id", "6F9619FF-8B86-D011-B42D-00C04FC964FG", false},
        DecodeCase{"RoleMissing", "role", missing, false},
        DecodeCase{"RoleNull", "role", null, false}, DecodeCase{"RoleNumber", "role", 1, false},
        DecodeCase{"ContentMissing", "content", missing, false},
        DecodeCase{"ContentNull", "content", null, false},
        DecodeCase{"ContentArray", "content", QJsonArray{"a"}, false},
        DecodeCase{"ImageString", "image", "AAAA", true},
        DecodeCase{"ImageNumber", "image", 7, false},
        DecodeCase{"ImagesNull", "images", null, true},
        DecodeCase{"ImagesEmpty", "images", QJsonArray{}, true},
        DecodeCase{"ImagesString", "images", "AAAA", false},
        DecodeCase{"ImagesWithNumber", "images", QJsonArray{"AAAA", 3}, false},
        DecodeCase{"ImagesWithNull", "images", QJsonArray{"AAAA", null}, false},
        DecodeCase{"ToolsObject", "tools", QJsonObject{}, false},
        DecodeCase{"ToolsWithString", "tools", QJsonArray{"read"}, false},
        DecodeCase{"ToolsWithBrokenCard", "tools", QJsonArray{QJsonObject{{"tool", "read"}}},
                   false},
        DecodeCase{"ToolsWithGoodCard", "tools", QJsonArray{minimalCard()}, true},
        DecodeCase{"ElapsedWhole", "elapsed", 3, true},
        DecodeCase{"ElapsedString", "elapsed", "3.5", false},
        DecodeCase{"ElapsedBool", "elapsed", true, false},
        DecodeCase{"UnknownKeyIgnored", "extra", QJsonObject{{"x", 1}}, true}),
    caseName);

// ---- ToolInvocation JSON ----

TEST(ToolInvocationJson, FiveRequiredKeysGiveACardWithoutOptionals) {
    const std::optional<ToolInvocation> card = ToolInvocation::fromJson(minimalCard());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->tool, "read");
    EXPECT_EQ(card->label, "index.html");
    EXPECT_EQ(card->output, "ok");
    EXPECT_FALSE(card->isError);
    EXPECT_FALSE(card->diff);
    EXPECT_FALSE(card->steps);
    EXPECT_FALSE(card->currentStep);
    EXPECT_FALSE(card->screenshot);
    EXPECT_EQ(card->toJson(), minimalCard());
}

TEST(ToolInvocationJson, NewCardsGetDistinctIds) {
    EXPECT_NE(ToolInvocation().id, ToolInvocation().id);
    EXPECT_FALSE(ToolInvocation().id.isNull());
}

class ToolInvocationDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(ToolInvocationDecoding, AcceptsOrRefusesTheWholeCard) {
    EXPECT_EQ(ToolInvocation::fromJson(applied(minimalCard(), GetParam())).has_value(),
              GetParam().decodes);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ToolInvocationDecoding,
    testing::Values(DecodeCase{"IdMissing", "id", missing, false},
                    DecodeCase{"IdEmpty", "id", "", false},
                    DecodeCase{"ToolMissing", "tool", missing, false},
                    DecodeCase{"ToolNull", "tool", null, false},
                    DecodeCase{"LabelMissing", "label", missing, false},
                    DecodeCase{"LabelNumber", "label", 2, false},
                    DecodeCase{"OutputMissing", "output", missing, false},
                    DecodeCase{"OutputNull", "output", null, false},
                    DecodeCase{"IsErrorMissing", "isError", missing, false},
                    DecodeCase{"IsErrorNull", "isError", null, false},
                    DecodeCase{"IsErrorNumber", "isError", 0, false},
                    DecodeCase{"IsErrorString", "isError", "false", false},
                    DecodeCase{"DiffNull", "diff", null, true},
                    DecodeCase{"DiffNumber", "diff", 1, false},
                    DecodeCase{"StepsList", "steps", QJsonArray{"a", "b"}, true},
                    DecodeCase{"StepsString", "steps", "a", false},
                    DecodeCase{"StepsWithNull", "steps", QJsonArray{"a", null}, false},
                    DecodeCase{"CurrentStepWhole", "currentStep", 3, true},
                    DecodeCase{"CurrentStepFraction", "currentStep", 2.5, false},
                    DecodeCase{"CurrentStepString", "currentStep", "2", false},
                    DecodeCase{"CurrentStepTooBig", "currentStep", 1e12, false},
                    DecodeCase{"ScreenshotNull", "screenshot", null, true},
                    DecodeCase{"ScreenshotBool", "screenshot", false, false},
                    DecodeCase{"UnknownKeyIgnored", "couleur", "vert", true}),
    caseName);

// ---- Equality and hashing ----

namespace {

template <typename T>
void expectDifferent(const T& a, const T& b) {
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

template <typename T>
void expectSame(const T& a, const T& b) {
    EXPECT_TRUE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
}

Conversation sampleConversation() {
    ChatMessage question;
    question.role = QStringLiteral("user");
    question.content = QStringLiteral("Fais un site");
    ChatMessage answer;
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("Fait");
    answer.tools = QList<ToolInvocation>{ToolInvocation{}};
    return Conversation{QStringLiteral("chat_1700000000000"),
                        QStringLiteral("Site"),
                        {question, answer},
                        QDateTime::fromSecsSinceEpoch(1700000000),
                        std::nullopt};
}

} // namespace

TEST(RecordEquality, CopiesAreEqualAndHashEqually) {
    const Conversation conversation = sampleConversation();
    expectSame(conversation, Conversation(conversation));
    expectSame(conversation.messages[1], ChatMessage(conversation.messages[1]));

    FileNode tree{"src", "src", true, 0, QList<FileNode>{{"a.js", "src/a.js", false, 12, {}}}};
    expectSame(tree, FileNode(tree));

    Project project{"Site",
                    "Site",
                    "Fais propre",
                    "gemma4:12b",
                    "vert",
                    QDateTime::fromSecsSinceEpoch(1700000000),
                    {{"a.pdf", "a.pdf", false, 3}}};
    expectSame(project, Project(project));
}

TEST(RecordEquality, ConversationsDifferingInOneFieldDiffer) {
    const Conversation base = sampleConversation();

    Conversation titled = base;
    titled.titre = QStringLiteral("Site vitrine");
    expectDifferent(base, titled);

    Conversation emptyTitle = base;
    emptyTitle.titre = QString();
    expectDifferent(base, emptyTitle);

    Conversation later = base;
    later.modified = base.modified.addMSecs(1);
    expectDifferent(base, later);

    Conversation reordered = base;
    std::swap(reordered.messages[0], reordered.messages[1]);
    expectDifferent(base, reordered);

    Conversation deepChange = base;
    (*deepChange.messages[1].tools)[0].currentStep = 1;
    expectDifferent(base, deepChange);
}

TEST(RecordEquality, SameIdentityIsNotEnoughForEquality) {
    const FileNode small{"a.js", "src/a.js", false, 12, std::nullopt};
    FileNode bigger = small;
    bigger.size = 13;
    expectDifferent(small, bigger);

    const FileNode emptyFolder{"src", "src", true, 0, QList<FileNode>{}};
    FileNode noChildren = emptyFolder;
    noChildren.children.reset();
    expectDifferent(emptyFolder, noChildren);

    ChatMessage message;
    message.content = QStringLiteral("x");
    ChatMessage noTools = message;
    message.tools = QList<ToolInvocation>{};
    expectDifferent(message, noTools);

    Project project{"Site", "Site", "", "m", std::nullopt, QDateTime::fromSecsSinceEpoch(1), {}};
    Project coloured = project;
    coloured.couleur = QString();
    expectDifferent(project, coloured);

    const ProjectFile file{"a.pdf", "a.pdf", false, 10};
    expectDifferent(file, ProjectFile{"a.pdf", "a.pdf", true, 10});
}
