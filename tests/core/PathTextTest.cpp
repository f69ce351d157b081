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
