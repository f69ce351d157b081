#include "core/PathText.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PathText, RefusesEveryControlCharacter) {
    for (const char16_t c : {u'\0', u'\x01', u'\t', u'\n', u'\r', u'\x1b', u'\x7f', u'\x85'}) {
        const QString path = QStringLiteral("a/") + QChar(c) + QStringLiteral("b");
        EXPECT_TRUE(PathText::hasControlCharacter(path)) << int(c);
    }
}

TEST(PathText, AcceptsOrdinaryNames) {
    for (const char* path : {"", "/", "a b/c.txt", "été/日本/🙂.md", "..", "a\\b"})
        EXPECT_FALSE(PathText::hasControlCharacter(QString::fromUtf8(path))) << path;
}

// Names as the disk holds them come back as the same bytes, whether UTF-8 or not.
TEST(PathText, NamesKeepEveryByte) {
    for (const QByteArray& bytes :
         {QByteArray("plain.txt"), QByteArray("\xc3\xa9t\xc3\xa9"), QByteArray("caf\xe9.txt"),
          QByteArray("\xff\xfe"), QByteArray("a\xc3"), QByteArray("\xed\xa0\x80"),
          QByteArray("\xc0\xaf"), QByteArray("\xf0\x9f\x99\x82\x80"), QByteArray("a\nb")}) {
        const QString text = PathText::decodeName(bytes);
        EXPECT_EQ(PathText::encodeName(text), bytes) << bytes.toHex().constData();
        EXPECT_EQ(PathText::hasUndecodedByte(text), QString::fromUtf8(bytes).toUtf8() != bytes)
            << bytes.toHex().constData();
    }
    EXPECT_EQ(PathText::decodeName("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("été"));
    // A character beyond the first plane is no byte kept.
    EXPECT_FALSE(PathText::hasUndecodedByte(QString::fromUtf8("🙂")));
}

TEST(PathText, ShowsNamesOnOneLine) {
    EXPECT_EQ(PathText::shown(QStringLiteral("a\nb\tc")), QString::fromUtf8("a␊b␉c"));
    EXPECT_EQ(PathText::shown(PathText::decodeName("caf\xe9")), QString::fromUtf8("caf\uFFFD"));
    EXPECT_EQ(PathText::shown(QString::fromUtf8("été 🙂")), QString::fromUtf8("été 🙂"));
}

// The data folder is kept between calls, but follows a change of HOME or of the folder that
// holds the user's folder settings, as a test or a new session makes it.
TEST(AppPaths, TheDataFolderFollowsHomeAndTheUsersFolderSettings) {
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString first = root.filePath("un");
    const QString second = root.filePath("deux");
    const QString settings = root.filePath("reglages");
    QDir().mkpath(first + "/Documents");
    QDir().mkpath(second + "/Documents");
    QDir().mkpath(settings);
    QDir().mkpath(root.filePath("ailleurs"));
    QFile dirs(settings + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + root.filePath("ailleurs").toUtf8() + "\"\n");
    dirs.close();
    const QString settingsNowhere = root.filePath("sans-reglages");

    const struct {
        QString home;
        QString config;
        QString data;
    } cases[]{
        {first, settingsNowhere, first + "/Documents/ChatGPT/model/Korvu"},
        {second, settingsNowhere, second + "/Documents/ChatGPT/model/Korvu"},
        {second, settings, root.filePath("ailleurs") + "/ChatGPT/model/Korvu"},
        {first, settingsNowhere, first + "/Documents/ChatGPT/model/Korvu"},
    };
    for (const auto& c : cases) {
        qputenv("HOME", c.home.toUtf8());
        qputenv("XDG_CONFIG_HOME", c.config.toUtf8());
        EXPECT_EQ(AppPaths::dataDir(), c.data);
        EXPECT_EQ(AppPaths::dataDir(), c.data);
        EXPECT_EQ(AppPaths::projectsDir(), c.data + "/projects");
    }
    qputenv("HOME", savedHome);
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

} // namespace
