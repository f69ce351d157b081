#include "core/PathText.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>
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
          QByteArray("\xc0\xaf"), QByteArray("\xf0\x9f\x99\x82\x80"), QByteArray("a\nb"),
          QByteArray("\xef\xbb\xbf"
                     "bom.txt"),
          QByteArray("\xef\xbb\xbf"
                     "caf\xe9"),
          QByteArray("a\xef\xbb\xbf")}) {
        const QString text = PathText::decodeName(bytes);
        EXPECT_EQ(PathText::encodeName(text), bytes) << bytes.toHex().constData();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        (void)QString(utf8.decode(bytes));
        EXPECT_EQ(PathText::hasUndecodedByte(text), utf8.hasError()) << bytes.toHex().constData();
    }
    EXPECT_EQ(PathText::decodeName("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("été"));
    // A character beyond the first plane is no byte kept.
    EXPECT_FALSE(PathText::hasUndecodedByte(QString::fromUtf8("🙂")));
}

TEST(PathText, ShowsNamesOnOneLine) {
    EXPECT_EQ(PathText::shown(QStringLiteral("a\nb\tc\rd")), QStringLiteral("a\\nb\\tc\\rd"));
    EXPECT_EQ(PathText::shown(PathText::decodeName("caf\xe9")), QStringLiteral("caf\\xE9"));
    EXPECT_EQ(PathText::shown(PathText::decodeName("\xef\xbb\xbf"
                                                   "bom.txt")),
              QStringLiteral("\\u{FEFF}bom.txt"));
    EXPECT_EQ(PathText::shown(QString::fromUtf8("été 🙂")), QString::fromUtf8("été 🙂"));
    EXPECT_EQ(PathText::shown(QStringLiteral("mon espace ")), QStringLiteral("mon espace\\u{20}"));
    EXPECT_EQ(PathText::shown(QStringLiteral("  deux")), QStringLiteral("\\u{20}\\u{20}deux"));
    EXPECT_EQ(PathText::shown(QString::fromUtf8("\u212Aelvin.txt")),
              QStringLiteral("\\u{212A}elvin.txt"));
    // What normalizing leaves as it is shows as it is.
    EXPECT_EQ(PathText::shown(QString::fromUtf8("Ångström œuvre ° ñ 日本")),
              QString::fromUtf8("Ångström œuvre ° ñ 日本"));
}

// Two names that differ never show alike: each pair holds a name with an odd part and an
// ordinary name drawn as that part is, or as it would be without it.
TEST(PathText, NoTwoNamesShowAlike) {
    const QList<std::pair<QByteArray, QByteArray>> pairs = {
        {"\xef\xbb\xbf"
         "bom.txt",
         "bom.txt"},
        {"ligne\nnouvelle.txt", "ligne\xe2\x90\x8anouvelle.txt"},
        {"ligne\nnouvelle.txt", "ligne\\nnouvelle.txt"},
        {"octet\xff.txt", "octet\xef\xbf\xbd.txt"},
        {"octet\xff.txt", "octet\\xFF.txt"},
        {"a\x1b.txt", "a\\u{1B}.txt"},
        {"a\\n.txt", "a\\\\n.txt"},
        {"a\xc2\xa0"
         "b.txt",
         "a b.txt"},
        {"a\xe2\x80\x8b.txt", "a.txt"},
        {"\xe2\x80\xaetxt.exe", "txt.exe"},
        {"cafe\xcc\x81.txt", "caf\xc3\xa9.txt"},
        {"a\xc2\x85.txt", "a\xe2\x80\xa8.txt"},
        // The Kelvin and angstrom signs, a ligature, a full-width letter, a superscript.
        {"\xe2\x84\xaa"
         "elvin.txt",
         "Kelvin.txt"},
        {"\xe2\x84\xab"
         "ngstrom.txt",
         "\xc3\x85ngstrom.txt"},
        {"\xef\xac\x81"
         "chier.txt",
         "fichier.txt"},
        {"\xef\xbd\x86ile.txt", "file.txt"},
        {"m\xc2\xb2.txt", "m2.txt"},
        // Plain spaces at either end.
        {"espace ", "espace"},
        {" espace", "espace"},
        {"espace  ", "espace "},
    };
    for (const auto& [odd, plain] : pairs) {
        const QString oddShown = PathText::shown(PathText::decodeName(odd));
        EXPECT_NE(oddShown, PathText::shown(PathText::decodeName(plain)))
            << odd.toHex().constData() << " " << plain.toHex().constData();
        for (const QChar c : oddShown)
            EXPECT_FALSE(c.category() == QChar::Other_Control ||
                         c.category() == QChar::Other_Format)
                << oddShown.toStdString();
    }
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
        {first, settingsNowhere, first + "/Documents/Korvu"},
        {second, settingsNowhere, second + "/Documents/Korvu"},
        {second, settings, root.filePath("ailleurs") + "/Korvu"},
        {first, settingsNowhere, first + "/Documents/Korvu"},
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
