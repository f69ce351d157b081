/*
 * Drives the "memoire" tool through executeTool and compares its answers with the file at the
 * default path. The content field chooses the action: absent or empty reads the notes, blank text
 * is refused, and other text replaces the whole file. Tests prepare the file directly, so each
 * answer can be checked against known bytes.
 */
#include "agent/MemoireUtilisateur.h"
#include "agent/ToolFrame.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// A default ToolContext is enough, as this tool is run here without any backend. Waiting on the
// coroutine means the file can be inspected as soon as this returns.
ToolResult memoire(const std::optional<QString>& content) {
    ToolCall call;
    call.tool = QStringLiteral("memoire");
    call.content = content;
    return QCoro::waitFor(executeTool(call, ToolContext{}));
}

const QString readHead =
    QStringLiteral("MEMOIRE UTILISATEUR ACTUELLE (tes notes sur la personne) :\n");
const QString readTail = QStringLiteral(
    "\n\nMise a jour par {\"tool\":\"memoire\",\"content\":\"...\"} — content remplace TOUT le "
    "fichier ; garde quelques lignes, courtes et factuelles.");

} // namespace

TEST(MemoryTool, ReadsTheNotesOrSaysThereAreNone) {
    const ToolResult none = memoire(std::nullopt);
    EXPECT_FALSE(none.isError);
    EXPECT_EQ(none.output,
              readHead + QStringLiteral("(aucune memoire utilisateur pour l'instant)") + readTail);

    writeFile(MemoireUtilisateur::cheminParDefaut(), "\n  Prenom : Lea\n");
    // An empty string counts as a read, not as a request to clear the notes.
    EXPECT_EQ(memoire(QString()).output, readHead + QStringLiteral("Prenom : Lea") + readTail);
}

TEST(MemoryTool, ReplacesTheWholeFileWithTheTrimmedText) {
    writeFile(MemoireUtilisateur::cheminParDefaut(), "ancienne note");
    const ToolResult written = memoire(QStringLiteral("\n  Prenom : Lea\nAime le concis.  \n"));
    EXPECT_FALSE(written.isError);
    // The label keeps the content exactly as it was sent, while the answer and the file hold the
    // trimmed text.
    EXPECT_EQ(written.label, QStringLiteral("\n  Prenom : Lea\nAime le concis.  \n"));
    EXPECT_EQ(written.output,
              QStringLiteral("Memoire utilisateur mise a jour (relue a chaque tour, tous projets) "
                             ":\nPrenom : Lea\nAime le concis."));
    EXPECT_EQ(contentOf(MemoireUtilisateur::cheminParDefaut()), "Prenom : Lea\nAime le concis.\n");
    EXPECT_EQ(memoire(std::nullopt).output,
              readHead + QStringLiteral("Prenom : Lea\nAime le concis.") + readTail);
}

TEST(MemoryTool, AnswerShowsTheFirstFourHundredCharacters) {
    // The application data folder, which the project store makes at start.
    QDir().mkpath(QFileInfo(MemoireUtilisateur::cheminParDefaut()).path());
    // Only the answer is shortened: 400 of the 450 characters are shown, yet all 450 are stored.
    // Each "é" takes two bytes in UTF-8, so a cut made at 400 bytes would show 200 and fail here.
    const QString longNote = QString(450, QChar(u'é'));
    const ToolResult written = memoire(longNote);
    EXPECT_EQ(written.output,
              QStringLiteral("Memoire utilisateur mise a jour (relue a chaque tour, tous projets) "
                             ":\n") +
                  QString(400, QChar(u'é')));
    EXPECT_EQ(contentOf(MemoireUtilisateur::cheminParDefaut()), (longNote + "\n").toUtf8());
}

TEST(MemoryTool, BlankContentIsRefusedAndTheFileKept) {
    writeFile(MemoireUtilisateur::cheminParDefaut(), "Prenom : Lea\n");
    // Unlike an empty string, white space alone is an error, so a careless call cannot wipe the
    // notes.
    const ToolResult blank = memoire(QStringLiteral("  \n\t\n "));
    EXPECT_TRUE(blank.isError);
    EXPECT_EQ(blank.output,
              QStringLiteral("Contenu vide. Pour la vider vraiment, ecris explicitement « "
                             "(memoire effacee) » et dis-le a l'utilisateur."));
    EXPECT_EQ(contentOf(MemoireUtilisateur::cheminParDefaut()), "Prenom : Lea\n");
}

TEST(MemoryTool, WriteFailureIsReported) {
    // A folder where the file should be: it cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(MemoireUtilisateur::cheminParDefaut()));
    const ToolResult failed = memoire(QStringLiteral("Prenom : Lea"));
    EXPECT_TRUE(failed.isError);
    EXPECT_TRUE(failed.output.startsWith(QStringLiteral("Ecriture impossible : ")))
        << failed.output.toStdString();
    // Some cause must follow the prefix; its wording comes from elsewhere and is left open.
    EXPECT_GT(failed.output.size(), QStringLiteral("Ecriture impossible : ").size());
    // The failed write must not have removed the folder standing in its way.
    EXPECT_TRUE(QFileInfo(MemoireUtilisateur::cheminParDefaut()).isDir());
}
