#include "EngineTestSupport.h"
#include "models/UsageStore.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using ModesTest = EngineTest;

struct DiscussionCase {
    const char* name;
    // The raw stream the server plays; text is what must stand in the transcript afterwards, which
    // may be a replacement message.
    QList<QByteArray> lines;
    QString text;
    friend void PrintTo(const DiscussionCase& c, std::ostream* os) { *os << c.name; }
};

class DiscussionTest : public EngineTest, public testing::WithParamInterface<DiscussionCase> {};

TEST_P(DiscussionTest, TheAnswerOrItsReplacementIsShownWithItsTime) {
    models.queueChat(ModelStandin::stream(GetParam().lines));
    // Created before the send, since a signal spy records just what is emitted during its
    // lifetime.
    QSignalSpy status(engine.get(), &ChatViewModel::statusLineChanged);
    sendAndWait(QStringLiteral("Bonjour"), ChatMode::chat);
    // The user's request and one answer; a warning takes the answer's place and is not added as a
    // third message.
    ASSERT_EQ(engine->messages().size(), 2);
    EXPECT_EQ(engine->messages().last().content, GetParam().text);
    EXPECT_TRUE(engine->messages().last().elapsed.has_value());
    EXPECT_GE(status.size(), 1);
}

// doneLine takes the reason, the generated tokens and the context tokens. Thinking with no answer
// is shown in its place, trimmed. With 5 tokens generated but no text the general warning appears;
// with 0 generated the warning names the reason and the 12 context tokens. The case cut at the
// limit takes its expected text from explanation() itself.
INSTANTIATE_TEST_SUITE_P(
    Answers, DiscussionTest,
    testing::Values(
        DiscussionCase{
            "plainAnswer", {ModelStandin::tokenLine("Salut"), ModelStandin::doneLine()}, "Salut"},
        DiscussionCase{"onlyThinking",
                       {ModelStandin::thinkingLine("  Je reflechis  "), ModelStandin::doneLine()},
                       "Je reflechis"},
        DiscussionCase{"nothingWithoutExplanation",
                       {ModelStandin::doneLine("stop", 5, 10)},
                       "⚠︎ Le modele n'a rien renvoye."},
        DiscussionCase{"nothingGenerated",
                       {ModelStandin::doneLine("stop", 0, 12)},
                       "⚠︎ Le modele a termine sans generer un seul token (raison : stop, 12 "
                       "tokens de contexte)."},
        DiscussionCase{"cutAtTheLimit",
                       {ModelStandin::doneLine("length", 4096, 10)},
                       "⚠︎ " +
                           StreamStats{QStringLiteral("length"), 4096, 10}.explanation().value_or(
                               QStringLiteral("Le modele n'a rien renvoye."))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModesTest, AFailedDiscussionShowsTheFailureWithTheWarningSign) {
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne du serveur")));
    sendAndWait(QStringLiteral("Bonjour"), ChatMode::chat);
    const QString text = engine->messages().last().content;
    EXPECT_TRUE(text.startsWith(QStringLiteral("⚠︎ "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("panne du serveur"))) << text.toStdString();
}

TEST_F(ModesTest, ReferenceImagesGoWithTheNewestRequestOnly) {
    QTemporaryDir dir;
    QList<QUrl> files;
    for (const char* name : {"a.png", "b.png"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two files differ in content, so they cannot be taken for one and the same picture.
        file.write(QByteArray("image ") + name);
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    ASSERT_EQ(pm().importReferenceFiles(project.id, files), 2);

    sendAndWait(QStringLiteral("Compare"), ChatMode::chat, {QStringLiteral("dXNlcg==")});

    const QJsonArray sent = streamedChats().last().json()["messages"].toArray();
    const QJsonArray images = sent.last().toObject()["images"].toArray();
    // One picture from the user and two references; the user's comes first.
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images.at(0).toString(), QStringLiteral("dXNlcg=="));
    // The transcript keeps just the user's picture: the references are added to the request and
    // not to the message, so they do not pile up in later turns.
    EXPECT_EQ(engine->messages().first().images, QStringList{QStringLiteral("dXNlcg==")});
}

TEST_F(ModesTest, EveryAnswerAddsOneLineToTheLedger) {
    models.queueChat(ModelStandin::stream({token("Un"), done(2, 5)}));
    sendAndWait(QStringLiteral("Premier"), ChatMode::chat);
    // The title is filled in after the first answer. Waiting for it before queuing the next reply
    // keeps leftover work of the first turn from mixing with the second.
    ASSERT_TRUE(waitUntil([&] { return stored()->titre.has_value(); }));
    models.queueChat(ModelStandin::stream({token("Deux"), done(4, 9)}));
    sendAndWait(QStringLiteral("Second"), ChatMode::chat);

    QFile ledger(UsageStore::shared().location());
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = ledger.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the final line feed
    // The duration varies from run to run, so its value is taken from the line itself; the check
    // fixes the order of the fields and the counts given by done(4, 9).
    EXPECT_TRUE(lines.at(1).endsWith(",\"promptTokens\":9,\"generatedTokens\":4,\"seconds\":" +
                                     lines.at(1).split(':').last()));
    EXPECT_FALSE(lines.at(1).contains(' '));
    // The latest count for the model, 9, and not the 5 of the first answer or their sum.
    EXPECT_EQ(UsageStore::shared().lastPromptTokens().value(QString::fromLatin1(model)), 9);
}

TEST_F(ModesTest, AnAnswerWithoutAProjectIsRecordedWithAnEmptyProject) {
    const auto unbound = ChatViewModel::create();
    ChatMessage answer = message(QStringLiteral("assistant"), QString());
    // streamInto is given an id, so the message has to be in the transcript before the call.
    unbound->appendMessage(answer);
    models.queueChat(ModelStandin::stream({token("x"), done(1, 1)}));
    run(unbound->streamInto(answer.id, QStringLiteral("S"), {}, QString::fromLatin1(model), false,
                            std::nullopt, std::make_shared<CancellationToken>()));
    ASSERT_EQ(UsageStore::shared().events().size(), 1);
    EXPECT_EQ(UsageStore::shared().events().first().project, QString());
}

TEST_F(ModesTest, ACaptureWithoutPictureAsksNoModel) {
    // The offscreen platform of the tests has a screen but gives no picture of it.
    sendAndWait(QStringLiteral("Que vois-tu ?"), ChatMode::screenshot);
    // The outcome depends on the platform: with an empty capture the turn must end in the warning
    // without a request, otherwise one request goes out.
    if (engine->messages().last().content.startsWith(QStringLiteral("⚠︎ Capture vide"))) {
        EXPECT_EQ(engine->messages().last().content,
                  QStringLiteral("⚠︎ Capture vide. Le bureau refuse la capture de l'ecran a "
                                 "Korvu : sous Wayland, ouvre une session X11 pour l'autoriser."));
        EXPECT_TRUE(streamedChats().isEmpty());
    } else {
        EXPECT_EQ(streamedChats().size(), 1);
    }
    // Holds on both paths: no temporary capture file may stay behind.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"korvu_shot*"}, QDir::Files).isEmpty());
}

} // namespace
