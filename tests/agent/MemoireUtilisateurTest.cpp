/*
 * Checks how the user notes are read, written and turned into a prompt block, working on real
 * files below the home directory. Reading trims the text, refuses invalid UTF-8 and cuts at 2000
 * visible characters; writing replaces the whole file or leaves the old one as it was. The prompt
 * block has three forms, for no notes, unreadable notes and present notes, and the tests keep them
 * apart because an unreadable file must not pass for a first exchange. Many tests share the
 * default path, so those that expect no file need it absent when they start.
 */
#include "agent/MemoireUtilisateur.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Compared as a whole, so a change to the wording or line breaks of the prompt has to be made here
// too.
const QString emptyBlock = QStringLiteral(
    "MEMOIRE UTILISATEUR — vide : c'est probablement votre premier echange. Bien\n"
    "communiquer compte autant que bien coder : apprends a connaitre la personne,\n"
    "NATURELLEMENT dans la conversation (pas un interrogatoire) — son prenom, ce\n"
    "qu'elle fait, comment elle prefere que tu repondes (style, niveau de detail,\n"
    "formalite), ce qu'elle attend de toi. Note ensuite l'ESSENTIEL en quelques\n"
    "lignes avec {\"tool\":\"memoire\",\"content\":\"...\"} : cette memoire te sera relue\n"
    "a chaque tour, sur tous ses projets. Garde-la courte et factuelle.");

// Gives empty bytes both for an empty file and for one that cannot be opened, so only a comparison
// with non-empty bytes proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes bytes, not text, so that invalid UTF-8 can be stored. ASSERT_TRUE needs a void function
// and leaves only this helper: after a failed open the calling test goes on. The file is flushed
// and closed when the helper returns, before anything reads it.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(MemoireUtilisateur, DefaultFileLiesBesideTheProjectsRoot) {
    EXPECT_EQ(MemoireUtilisateur::cheminParDefaut(),
              QDir::homePath() + QStringLiteral("/Documents/Korvu/Memoire.md"));
}

struct ReadCase {
    const char* name;
    QByteArray stored;
    // nullopt means no notes; a blank file and an undecodable one both give it.
    std::optional<QString> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoireRead : public testing::TestWithParam<ReadCase> {};

// Reads once with the path given and once with the default, which must agree.
TEST_P(MemoireRead, ReadsTrimmedNotes) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    writeRaw(path, GetParam().stored);
    EXPECT_EQ(MemoireUtilisateur::lire(path), GetParam().expected);
    EXPECT_EQ(MemoireUtilisateur::lire(), GetParam().expected);
}

// "e" followed by a combining acute accent: two UTF-16 units, one character.
const QString combined = QStringLiteral("e\u0301");

// One bad byte refuses the whole file: in the cut sequence the last byte, 0xC3, opens a two-byte
// character that never ends. The limit counts visible characters, not UTF-16 units: 2500 accented
// pairs are 5000 units, and 2000 pairs, or 4000 units, are kept. In the emoji case 1999 letters
// plus one joined sequence make 2000, so the sequence stays whole and "tail" is dropped.
INSTANTIATE_TEST_SUITE_P(
    MemoireUtilisateur, MemoireRead,
    testing::Values(
        ReadCase{"NameBetweenSpacesAndLineFeeds", "  Camille\n\n", QStringLiteral("Camille")},
        ReadCase{"OnlyWhiteSpace", " \n\t\n", std::nullopt},
        ReadCase{"EmptyFile", "", std::nullopt},
        ReadCase{"NotUtf8", "Cl\xe9ment\xff", std::nullopt},
        ReadCase{"CutUtf8SequenceAtTheEnd", "Cl\xc3\xa9ment \xc3", std::nullopt},
        ReadCase{"InnerLinesKept", "\nprenom : Lea\nprefere tutoyer\n",
                 QStringLiteral("prenom : Lea\nprefere tutoyer")},
        ReadCase{"LongFileCutAt2000", QByteArray(3000, 'a'), QString(2000, QLatin1Char('a'))},
        ReadCase{"CombiningAccentCountsOnce", QString(combined).repeated(2500).toUtf8(),
                 QString(combined).repeated(2000)},
        ReadCase{"EmojiSequenceCountsOnce",
                 (QString(1999, QLatin1Char('x')) + QStringLiteral("👩‍💻") +
                  QStringLiteral("tail"))
                     .toUtf8(),
                 QString(1999, QLatin1Char('x')) + QStringLiteral("👩‍💻")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoireUtilisateur, MissingFileGivesNothingAndTheEmptyBlock) {
    EXPECT_EQ(MemoireUtilisateur::lire(), std::nullopt);
    EXPECT_EQ(MemoireUtilisateur::blocPourPrompt(), emptyBlock);
}

// Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
// blocking open would hang the test.
TEST(MemoireUtilisateur, NamedPipeIsReadAsNoNotesWithoutBlocking) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(MemoireUtilisateur::lire(), std::nullopt);
    // Something is there that is not the notes: never told as a first exchange.
    EXPECT_TRUE(MemoireUtilisateur::illisible());
    EXPECT_NE(MemoireUtilisateur::blocPourPrompt(), emptyBlock);
}

TEST(MemoireUtilisateur, UnreadableNotesAreSaidAndKeptAsideBeforeAWrite) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    // 0xE9 followed by an ASCII letter is not valid UTF-8, so these bytes are refused on reading.
    writeRaw(path, "Pr\xe9nom : Cl\xe9ment\n");
    EXPECT_EQ(MemoireUtilisateur::lire(), std::nullopt);
    EXPECT_EQ(MemoireUtilisateur::blocPourPrompt(),
              QStringLiteral("MEMOIRE UTILISATEUR — illisible : ") + path +
                  QStringLiteral(
                      " n'a pas pu etre lu (pas du texte UTF-8). Tes notes sur la personne y "
                      "sont\npeut-etre : ne fais pas comme si c'etait ton premier echange. Une "
                      "note ecrite avec\n{\"tool\":\"memoire\",\"content\":\"...\"} garde "
                      "d'abord l'ancien fichier a part."));

    QString copie;
    // The write succeeds although the old notes were unreadable, and copie receives the path where
    // they were kept. Only the start of that name is checked, then its bytes, which must be the
    // old ones unchanged.
    EXPECT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("Prénom : Clément"), path, &copie),
              std::nullopt);
    EXPECT_TRUE(copie.startsWith(path + QStringLiteral(".illisible-"))) << copie.toStdString();
    EXPECT_EQ(readAll(copie), QByteArray("Pr\xe9nom : Cl\xe9ment\n"));
    EXPECT_EQ(MemoireUtilisateur::lire(), QStringLiteral("Prénom : Clément"));

    // A readable file is replaced with nothing kept aside.
    copie.clear();
    EXPECT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("Autre"), path, &copie), std::nullopt);
    EXPECT_TRUE(copie.isEmpty());
}

TEST(MemoireUtilisateur, WriteStoresTrimmedTextAndOneLineFeed) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    // The folder is made first because ecrire() reports an error when it is missing, as the
    // "nowhere" test below expects.
    QDir().mkpath(QFileInfo(path).path());

    EXPECT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("  Prenom : Noé \n\n")), std::nullopt);
    EXPECT_EQ(readAll(path), QStringLiteral("Prenom : Noé\n").toUtf8());
    EXPECT_EQ(MemoireUtilisateur::lire(), QStringLiteral("Prenom : Noé"));

    // An empty text leaves a single line feed, read back as no notes.
    EXPECT_EQ(MemoireUtilisateur::ecrire(QString()), std::nullopt);
    EXPECT_EQ(readAll(path), QByteArray("\n"));
    EXPECT_EQ(MemoireUtilisateur::blocPourPrompt(), emptyBlock);
}

TEST(MemoireUtilisateur, WriteReplacesTheWholeFileWithoutLeftovers) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    // The old content is far longer than the new, so 5000 bytes must shrink to the 6 of "court\n";
    // any leftover tail would show.
    writeRaw(path, QByteArray(5000, 'z'));
    EXPECT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("court")), std::nullopt);
    EXPECT_EQ(readAll(path), QByteArray("court\n"));
    // Nothing is left beside the file by the atomic write.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Memoire.md")});
}

TEST(MemoireUtilisateur, WriteFailureIsReportedAndKeepsNothingHalfWritten) {
    const QString path = QDir::homePath() + QStringLiteral("/nowhere/Memoire.md");
    const std::optional<QString> error = MemoireUtilisateur::ecrire(QStringLiteral("x"), path);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(MemoireUtilisateur, WriteTheDiskCannotTakeKeepsThePreviousNotesAndGivesTheCause) {
    const QString path = MemoireUtilisateur::cheminParDefaut();
    QDir().mkpath(QFileInfo(path).path());
    // The rest of the test means nothing without earlier notes to preserve, hence ASSERT.
    ASSERT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("Prenom : Noé")), std::nullopt);
    std::optional<QString> error;
    {
        // The note needs 1001 bytes with its line feed, well over 100. The inner block confines
        // the limit to this single write, so that it is gone before the checks below run.
        const FileSizeLimit full(100);
        error = MemoireUtilisateur::ecrire(QString(1000, u'x'));
    }
    // The error must be the system's own text for "file too large", not a general message.
    EXPECT_EQ(error, qt_error_string(EFBIG));
    EXPECT_EQ(readAll(path), QStringLiteral("Prenom : Noé\n").toUtf8());
}

TEST(MemoireUtilisateur, BlockWithNotesIsExact) {
    // The blank space around the stored note must vanish: the block puts exactly one line feed
    // before it and one after.
    writeRaw(MemoireUtilisateur::cheminParDefaut(), "\n  Alix, graphiste ; reponses courtes\n\n");
    EXPECT_EQ(MemoireUtilisateur::blocPourPrompt(),
              QStringLiteral("MEMOIRE UTILISATEUR — tes notes sur la personne, relues a chaque "
                             "tour, sur tous ses projets :\n"
                             "Alix, graphiste ; reponses courtes\n"
                             "Garde-la courte et factuelle ; mets-la a jour quand tu apprends "
                             "quelque chose\n"
                             "qui resservira ({\"tool\":\"memoire\",\"content\":\"...\"} remplace "
                             "TOUT le fichier)."));
}
