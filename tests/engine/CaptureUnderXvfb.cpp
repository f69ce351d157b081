// Capture mode on a real X display (run under xvfb-run): the screen is captured into a private
// file that is gone afterwards, added to the request and sent to the model.

#include "EngineTestSupport.h"

#include <QDir>

namespace {

using CaptureTest = EngineTest;

TEST_F(CaptureTest, TheScreenGoesToTheModelWithTheRequest) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    models.queueChat(ModelStandin::stream({token("Un bureau vide."), done()}));

    sendAndWait(QString(), ChatMode::screenshot, {QStringLiteral("dXNlcg==")});

    ASSERT_EQ(engine->messages().size(), 2);
    const QStringList images = engine->messages().first().images.value_or(QStringList());
    ASSERT_EQ(images.size(), 2);
    const QByteArray png = QByteArray::fromBase64(images.at(1).toLatin1());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(engine->messages().last().content, QStringLiteral("Un bureau vide."));

    const QJsonObject sent = streamedChats().last().json()["messages"].toArray().last().toObject();
    EXPECT_EQ(sent["content"].toString(), QStringLiteral("Analyse cet ecran."));
    EXPECT_EQ(sent["images"].toArray(), QJsonArray{images.at(1)});
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"korvu_shot*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(stored()->messages.first().images.has_value());
}

} // namespace
