/*
 * Follows a tool result's screenshot, frames and audio clip along two routes. In the first, a
 * scripted tool is called through JSON in the model's answer, and the second chat request is
 * searched for the images and the wording it carries. In the second, AgentTurn::mediaFollowUp gets
 * a result directly, with or without an installed model that listens. Both tables describe their
 * input with the same Media struct; the first hands it to the tool through a static object, which
 * must be filled before the turn is sent.
 */
#include "AgentTurnSupport.h"

// What travels with a result to the model: the images and the audio of a call read from the
// answer's text, and the follow-up message of a native call for a model that cannot hear.

namespace {

// In the tables below this wording goes with a capture from check; the one from document is sent
// without it.
const QString captureText = QStringLiteral(
    "L'image jointe est la page telle qu'elle s'affiche. Regarde-la : si la mise en page est "
    "ratee, corrige-la.");
// Stops just before the name of the listening model, which report adds together with its reply.
const QString proxyHead = QStringLiteral(
    "ECOUTE PAR PROCURATION — ce modele n'entend pas, la bande-son a ete ecoutee par ");

// The media the scripted tool of a test gives back with its result.
struct Media {
    // The values are plain markers such as "cap" or "f1", compared as strings, so the tests need
    // no real image or sound.
    std::optional<QString> screenshot;
    std::optional<QStringList> frames;
    std::optional<QString> audio;
};

// The registry receives the tool as a function that can capture nothing, so a case reaches it
// through this static. The value stays from one test to the next, and each case has to assign it
// before its turn runs.
Media& scriptedMedia() {
    static Media media;
    return media;
}

// Registered under the tool name of each case, so a difference between check, document and read
// comes from the turn and not from the tool.
QCoro::Task<ToolResult> mediaTool(ToolCall call, ToolContext) {
    ToolResult result = ToolFrame::ok(call, QStringLiteral("Rendu."));
    result.screenshot = scriptedMedia().screenshot;
    result.frames = scriptedMedia().frames;
    result.audioClip = scriptedMedia().audio;
    co_return result;
}

struct TextMediaCase {
    // Also used as the gtest parameter name: letters, digits and underscores only, and unique
    // within the table.
    const char* name;
    QString tool;
    Media media;
    // True installs a model with the audio capability and makes it the project's; false leaves the
    // project on the fixture's model.
    bool modelHears;
    // In the order they are sent. The clip travels in this same array, after the frames.
    QStringList images;
    // What follows the fixed result text and its line about continuing; empty when the media add
    // no words.
    QString tail;
};

// gtest finds this overload through the argument's type; without it a failure would print the
// struct as raw bytes.
void PrintTo(const TextMediaCase& c, std::ostream* out) {
    *out << c.name;
}

class TextCallMediaTest : public AgentTurnTest,
                          public ::testing::WithParamInterface<TextMediaCase> {};

TEST_P(TextCallMediaTest, TheResultMessageCarriesItsMedia) {
    const TextMediaCase& c = GetParam();
    if (c.modelHears) {
        models.addModel(QStringLiteral("oreille:8b"), {"completion", "tools", "vision", "audio"},
                        32768);
        project.model = QStringLiteral("oreille:8b");
    }
    scriptedMedia() = c.media;
    ToolRegistry::shared().add(c.tool, &mediaTool);
    queueText(QStringLiteral("{\"tool\":\"%1\",\"path\":\"index.html\"}").arg(c.tool));
    // A plain answer without a call ends the turn, hence exactly two chats below.
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("montre"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    // The second request is the one made after the tool ran, and its last message brings the
    // result.
    const QJsonObject result = requestJson(1).last().toObject();
    EXPECT_EQ(result["content"].toString(),
              QStringLiteral("RESULTAT ") + c.tool +
                  QStringLiteral(" (ok):\nRendu.\n\nContinue la tache, ou reponds en texte si elle "
                                 "est terminee.") +
                  c.tail);
    // A missing "images" key reads as an empty array, so a message without media equals an empty
    // list.
    QStringList images;
    for (const QJsonValue& image : result["images"].toArray())
        images.append(image.toString());
    EXPECT_EQ(images, c.images);
    // The transcript keeps the capture, never the frames nor the clip.
    const ToolInvocation& card = engine->messages().at(1).tools->first();
    // Message 0 is the user's and message 1 the answer that held the call. Even where the model
    // got only f1 and f2, the card must still hold "cap".
    EXPECT_EQ(card.screenshot, c.media.screenshot);
}

// Frames, or a clip the model can hear, push the capture out, and the sentence about it goes too:
// check with "cap" and a clip sends only "clip" and an empty tail. When no model listens, the clip
// is replaced by a line saying so.
INSTANTIATE_TEST_SUITE_P(
    Results, TextCallMediaTest,
    ::testing::Values(
        TextMediaCase{"CheckCapture",
                      "check",
                      {"cap", std::nullopt, std::nullopt},
                      false,
                      {"cap"},
                      QStringLiteral("\n\n") + captureText},
        TextMediaCase{"OtherToolCapture",
                      "document",
                      {"cap", std::nullopt, std::nullopt},
                      false,
                      {"cap"},
                      ""},
        TextMediaCase{"FramesLeaveTheCaptureOut",
                      "check",
                      {"cap", QStringList{"f1", "f2"}, std::nullopt},
                      false,
                      {"f1", "f2"},
                      ""},
        TextMediaCase{"AHearingModelGetsTheClip",
                      "read",
                      {"cap", QStringList{"f1"}, "clip"},
                      true,
                      {"f1", "clip"},
                      ""},
        TextMediaCase{"TheClipLeavesTheCaptureOut",
                      "check",
                      {"cap", std::nullopt, "clip"},
                      true,
                      {"clip"},
                      ""},
        TextMediaCase{"NobodyListens",
                      "read",
                      {std::nullopt, std::nullopt, "clip"},
                      false,
                      {},
                      QStringLiteral(
                          "\n[bande-son non transmise : aucun modele installe n'ecoute l'audio]")}),
    [](const ::testing::TestParamInfo<TextMediaCase>& info) {
        return std::string(info.param.name);
    });

struct FollowUpCase {
    const char* name;
    QString receiver;
    // Whether a second model, one with audio, is installed to listen in the receiver's place.
    bool listener;
    QString tool;
    Media media;
    std::optional<QStringList> images; // no message when absent
    // Not compared when images is absent, since the test returns before.
    QString text;
};

void PrintTo(const FollowUpCase& c, std::ostream* out) {
    *out << c.name;
}

// No turn runs here, so the plain engine fixture is enough: mediaFollowUp is called on the class
// itself.
class DeafFollowUpTest : public EngineTest, public ::testing::WithParamInterface<FollowUpCase> {};

TEST_P(DeafFollowUpTest, GivesTheReportInsteadOfTheClip) {
    const FollowUpCase& c = GetParam();
    models.addModel(QStringLiteral("sourd:1b"), {"completion", "vision"});
    if (c.listener) models.addModel(QStringLiteral("oreille:1b"), {"completion", "audio"});
    ToolResult result;
    result.tool = c.tool;
    result.screenshot = c.media.screenshot;
    result.frames = c.media.frames;
    result.audioClip = c.media.audio;
    // Can include a chat with the listening model, whose reply ends up in the text, so the
    // coroutine is run to its end first.
    const std::optional<OllamaMessage> follow = run(AgentTurn::mediaFollowUp(result, c.receiver));
    ASSERT_EQ(follow.has_value(), c.images.has_value());
    if (!follow) return;
    // A message without an image list counts as one with an empty list, which is what ReportAlone
    // expects.
    EXPECT_EQ(follow->images.value_or(QStringList()), *c.images);
    EXPECT_EQ(follow->content, c.text);
}

// The listening model answers the stand-in's whole reply, "ok".
const QString report = proxyHead + QStringLiteral("oreille:1b, compte-rendu fidele :\nok\n");

// A clip nobody can hear gives no message when it is alone, while frames still get one with the
// generic sentence. With a listener the report replaces that sentence, and a capture from check
// adds its own text after it. For absent:1b, which is not installed, the clip itself is sent
// although a listener is there.
INSTANTIATE_TEST_SUITE_P(
    Results, DeafFollowUpTest,
    ::testing::Values(FollowUpCase{"ReportAlone",
                                   "sourd:1b",
                                   true,
                                   "read",
                                   {std::nullopt, std::nullopt, "clip"},
                                   QStringList{},
                                   report},
                      FollowUpCase{"ReportThenCapture",
                                   "sourd:1b",
                                   true,
                                   "check",
                                   {"cap", std::nullopt, "clip"},
                                   QStringList{"cap"},
                                   report + captureText},
                      FollowUpCase{"NobodyListens",
                                   "sourd:1b",
                                   false,
                                   "read",
                                   {std::nullopt, std::nullopt, "clip"},
                                   std::nullopt,
                                   ""},
                      FollowUpCase{"NobodyListensFramesStay",
                                   "sourd:1b",
                                   false,
                                   "lirevideo",
                                   {std::nullopt, QStringList{"f1"}, "clip"},
                                   QStringList{"f1"},
                                   "Document joint : le rendu produit par l'outil lirevideo."},
                      FollowUpCase{"UnknownModelGetsTheClip",
                                   "absent:1b",
                                   true,
                                   "read",
                                   {std::nullopt, std::nullopt, "clip"},
                                   QStringList{"clip"},
                                   "Document joint : le rendu produit par l'outil read."}),
    [](const ::testing::TestParamInfo<FollowUpCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
