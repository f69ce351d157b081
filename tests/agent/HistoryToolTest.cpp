/*
 * Tests the "historique" tool end to end on a real project folder: files are written, restore
 * points are taken through pm, then the tool is called and its exact output is compared. The
 * arguments select the action: no path lists the points, a path and a name restore that file, and
 * adding "voir" as "to" only shows the old text. Tests that refuse a call or only view a version
 * also read the file back, since a correct message alone would not prove the disk was left alone.
 * Points must exist before the tool is asked for one, so most tests start with twoVersions().
 */
#include "WorkspaceToolFixture.h"
#include "agent/ToolRules.h"

#include <QFile>
#include <QFileInfo>

namespace {

class HistoryTool : public WorkspaceToolFixture {
protected:
    // An omitted argument stays nullopt, which differs from passing an empty QString;
    // PathWithoutNameAsksForIt relies on being able to send the latter.
    ToolResult historique(const std::optional<QString>& path = std::nullopt,
                          const std::optional<QString>& name = std::nullopt,
                          const std::optional<QString>& to = std::nullopt) {
        ToolCall call;
        call.tool = QStringLiteral("historique");
        call.path = path;
        call.name = name;
        call.to = to;
        return run(call);
    }

    // Waiting for the coroutine to finish matters: the next put() must not change the files while
    // a point is still being taken.
    void checkpoint(const QString& label) { QCoro::waitFor(pm.checkpoint(project, label)); }
    QList<Checkpoint> points() { return QCoro::waitFor(pm.checkpoints(project)); }

    // Two restore points of app.js: "un" then "deux"; the id of the first.
    QString twoVersions() {
        put(QStringLiteral("app.js"), "un\n");
        checkpoint(QStringLiteral("avant : un"));
        put(QStringLiteral("app.js"), "deux\n");
        checkpoint(QStringLiteral("apres : deux"));
        // The list is ordered newest first, so last() is the oldest point, the one holding "un".
        return points().last().id;
    }
};

const QString listHead = QStringLiteral(
    "POINTS DE RESTAURATION (instantanes pris par l'app avant/apres chaque tache) :\n");
const QString listTail = QStringLiteral(
    "\n\nVoir une ancienne version : {\"tool\":\"historique\",\"path\":\"src/x.js\",\"name\":"
    "\"<id>\",\"to\":\"voir\"} — restaurer : sans \"to\".");

} // namespace

TEST_F(HistoryTool, WithoutRestorePointsSaysSo) {
    // The second call has a path and a well-formed id, yet gets the same answer: having no points
    // at all takes precedence over looking up the name.
    for (const ToolResult& result :
         {historique(), historique(QStringLiteral("app.js"), QStringLiteral("abcdef1"))}) {
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.output, QStringLiteral("Aucun point de restauration pour ce projet "
                                                "(encore rien execute ici ?)."));
    }
}

TEST_F(HistoryTool, ListsTheNewestTwentyFive) {
    for (int i = 1; i <= 30; ++i) {
        // The content changes on each round because a point is only added when there is something
        // new to save.
        put(QStringLiteral("n.txt"), QByteArray::number(i));
        checkpoint(QStringLiteral("point %1").arg(i));
    }
    const QList<Checkpoint> all = points();
    ASSERT_EQ(all.size(), 30);

    const ToolResult result = historique();
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.label, QStringLiteral("."));
    QStringList lines;
    // Of points 30 down to 1, the first 25 run from 30 to 6, which the checks on the first and
    // last lines confirm.
    for (const Checkpoint& point : all.mid(0, 25))
        lines << ToolRules::restorePointLine(point);
    EXPECT_EQ(result.output, listHead + lines.join('\n') + listTail);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("  point 30")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("  point 6")));
    EXPECT_EQ(lines.first().left(7), all.first().id.left(7));
}

TEST_F(HistoryTool, PathWithoutNameAsksForIt) {
    twoVersions();
    // QString() makes the name present but empty, and the tool must treat that as no name rather
    // than look up an empty id.
    const ToolResult result = historique(QStringLiteral("app.js"), QString());
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Precise 'name' : l'identifiant du point. Liste-les "
                                            "d'abord avec {\"tool\":\"historique\"}."));
}

TEST_F(HistoryTool, ShowsAnOldVersionWithoutTouchingTheFile) {
    const QString first = twoVersions();
    const ToolResult result =
        historique(QStringLiteral("app.js"), first.left(7), QStringLiteral("voir"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("CONTENU de app.js au point ") + first.left(7) +
                                 QStringLiteral(" — pour FUSIONNER, reprends ce qui manque via "
                                                "edit, sans ecraser le travail recent :\n\nun\n"));
    EXPECT_EQ(contentOf(file(QStringLiteral("app.js"))), "deux\n");

    // The full id is accepted as well as its first seven characters, but the heading shows the
    // short form either way.
    const ToolResult whole = historique(QStringLiteral("app.js"), first, QStringLiteral("voir"));
    EXPECT_TRUE(whole.output.startsWith(QStringLiteral("CONTENU de app.js au point ") +
                                        first.left(7) + QStringLiteral(" —")));

    // The point exists but the path is not in it, so this must be an error and not an empty
    // version.
    const ToolResult missing =
        historique(QStringLiteral("absent.js"), first, QStringLiteral("voir"));
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.output, QStringLiteral("Ce point ne contient pas absent.js."));
}

TEST_F(HistoryTool, OldVersionIsCutToEightThousandCharacters) {
    // Each é takes two bytes in UTF-8, so the file has 9000 characters but 18000 bytes. A limit
    // counted in bytes would keep fewer than 8000 of them and fail. The ":\n\n" placed before the
    // expected run also rules out a longer cut, and endsWith rules out any text after it.
    put(QStringLiteral("long.txt"), QString(9000, QChar(u'é')).toUtf8());
    checkpoint(QStringLiteral("long"));
    const QString id = points().first().id;
    const ToolResult result = historique(QStringLiteral("long.txt"), id, QStringLiteral("voir"));
    EXPECT_TRUE(result.output.endsWith(QStringLiteral(":\n\n") + QString(8000, QChar(u'é'))));
}

TEST_F(HistoryTool, RestoresTheFileBetweenTwoNewRestorePoints) {
    const QString first = twoVersions();
    const qsizetype before = points().size();
    // "Voir" with a capital is not the viewing word: the file is restored.
    const ToolResult result =
        historique(QStringLiteral("app.js"), first.left(7), QStringLiteral("Voir"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("app.js restaure a sa version du point ") +
                                 first.left(7) +
                                 QStringLiteral(". ATTENTION : le contenu recent de ce fichier "
                                                "est remplace — verifie avec read, et "
                                                "refusionne ce qui doit l'etre."));
    EXPECT_EQ(contentOf(file(QStringLiteral("app.js"))), "un\n");
    EXPECT_EQ(points().size(), before + 1); // the state before was already saved
}

struct RefusedName {
    // Becomes the test name suffix, so it must be unique in the table and hold only letters and
    // digits; the raw point values would not qualify.
    const char* name;
    QString point;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedName. Without it, failures would print the raw bytes of the struct.
void PrintTo(const RefusedName& c, std::ostream* os) { *os << c.name; }

class HistoryToolNames : public HistoryTool, public testing::WithParamInterface<RefusedName> {};

// A name that is no commit id never reaches git as an option or a revision expression.
TEST_P(HistoryToolNames, OnlyACommitIdNamesAPoint) {
    twoVersions();
    const QString point = GetParam().point;
    const ToolResult shown = historique(QStringLiteral("app.js"), point, QStringLiteral("voir"));
    EXPECT_TRUE(shown.isError);
    EXPECT_EQ(shown.output, QStringLiteral("Ce point ne contient pas app.js."));
    // With no "to", the same name now goes down the restoring path, which must refuse it too, with
    // its own message.
    const ToolResult restored = historique(QStringLiteral("app.js"), point);
    EXPECT_TRUE(restored.isError);
    EXPECT_EQ(restored.output,
              QStringLiteral("Restauration impossible : ce point contient-il app.js ?"));
    EXPECT_EQ(contentOf(file(QStringLiteral("app.js"))), "deux\n");
    // This file would appear if "--output=planted" were taken by git as an option instead of a
    // name.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("planted"))));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryToolNames,
    testing::Values(RefusedName{"Head", "HEAD"}, RefusedName{"Parent", "HEAD~1"},
                    RefusedName{"Option", "--output=planted"}, RefusedName{"Branch", "principal"},
                    RefusedName{"Reflog", "@{1}"}, RefusedName{"UnknownId", "abcdef1234"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryTool, NeverWritesIntoTheGitFolder) {
    const QString first = twoVersions();
    const QByteArray config = contentOf(file(QStringLiteral(".git/config")));
    // Stops here if nothing was read, because comparing two empty contents at the end would prove
    // nothing.
    ASSERT_FALSE(config.isEmpty());
    // Makes "lien" a symbolic link to .git, so "lien/config" reaches the folder without naming it;
    // a check on the text of the path alone would miss it.
    ASSERT_TRUE(QFile::link(file(QStringLiteral(".git")), file(QStringLiteral("lien"))));

    // The spellings cover a new file, an existing one, "." and ".." segments, the link, and the
    // capitals that name the same folder on a case-insensitive file system. The message must quote
    // the path as it was given, not its resolved form.
    for (const QString& path :
         {QStringLiteral(".git/hooks/pre-commit"), QStringLiteral(".git/config"),
          QStringLiteral("./.git/config"), QStringLiteral("x/../.git/config"),
          QStringLiteral("lien/config"), QStringLiteral(".GIT/config")}) {
        const ToolResult result = historique(path, first);
        EXPECT_TRUE(result.isError) << path.toStdString();
        EXPECT_EQ(result.output, QStringLiteral("Restauration refusee : ") + path +
                                     QStringLiteral(" est dans le dossier .git du workspace, que "
                                                    "les outils ne modifient jamais."));
    }
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".git/hooks/pre-commit"))));
    EXPECT_EQ(contentOf(file(QStringLiteral(".git/config"))), config);
}

TEST_F(HistoryTool, PathWithAControlCharacterIsRefused) {
    const QString first = twoVersions();
    // The null character sits inside the QString, which keeps its full length of 11, whereas a C
    // string interface would stop at it and see only "app.js".
    const QString path = QStringLiteral("app.js") + QChar(0) + QStringLiteral(".bak");
    const ToolResult result = historique(path, first);
    EXPECT_TRUE(result.isError);
    // If the path had been cut at the null character, app.js would now hold "un".
    EXPECT_EQ(contentOf(file(QStringLiteral("app.js"))), "deux\n");
}
