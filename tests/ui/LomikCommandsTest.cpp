/*
 * Checks the menu table of LomikCommands as plain data, then what its commands do: what reaches
 * the notification centre and what is written to disk. The tests that post or open something
 * listen on the shared NotificationCenter, with a spy made before the command so that its signal
 * is caught. The documentation tests work on one real path, so those that depend on what stands
 * there remove it first.
 */
#include "ui/main/LomikCommands.h"

#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Row {
    QString menu;
    QString title;
    QString shortcut;
    QString notification;
    bool divider;
    bool documentation;
    bool quit;
};

// Flattens the menus into one list, each item carrying its menu's title, so that a single index
// compares order, grouping and content together. A menu without items gives no row.
QList<Row> rows() {
    QList<Row> all;
    for (const LomikCommands::Menu& menu : LomikCommands::menus()) {
        for (const LomikCommands::Item& item : menu.items)
            all.append({menu.title, item.title, item.shortcut, item.notification, item.divider,
                        item.documentation, item.quit});
    }
    return all;
}

TEST(LomikCommandsTest, MenusHoldTheirItemsShortcutsAndNotificationsInOrder) {
    const QList<Row> expected{
        {"Korvu", "Reglages du projet…", "Ctrl+,", "korvu.openProjectSettings", false, false,
         false},
        {"Korvu", "", "", "", true, false, false},
        {"Korvu", "Quitter Korvu", "Ctrl+Q", "", false, false, true},
        {"Fichier", "Nouveau projet", "Ctrl+N", "korvu.newProject", false, false, false},
        {"Fichier", "Nouvelle conversation", "Ctrl+K", "korvu.newChat", false, false, false},
        {"Fichier", "Ouvrir un dossier existant…", "Ctrl+O", "korvu.openExistingFolder", false,
         false, false},
        {"Presentation", "Barre laterale", "Ctrl+B", "korvu.toggleSidebar", false, false, false},
        // Shift as well: Ctrl+E alone is not the workspace panel's.
        {"Presentation", "Panneau des fichiers", "Ctrl+Shift+E", "korvu.toggleWorkspace", false,
         false, false},
        {"Presentation", "", "", "", true, false, false},
        {"Aide", "Documentation Korvu", "", "", false, true, false},
    };
    const QList<Row> actual = rows();
    // Ends the test on a size mismatch, because the loop below indexes both lists by the same
    // position and would read past a shorter one.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].menu, expected[i].menu);
        EXPECT_EQ(actual[i].title, expected[i].title);
        EXPECT_EQ(actual[i].shortcut, expected[i].shortcut);
        EXPECT_EQ(actual[i].notification, expected[i].notification);
        EXPECT_EQ(actual[i].divider, expected[i].divider);
        EXPECT_EQ(actual[i].documentation, expected[i].documentation);
        EXPECT_EQ(actual[i].quit, expected[i].quit);
    }
}

TEST(LomikCommandsTest, AMenuCommandPostsItsNameWithoutObject) {
    LomikCommands commands;
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    commands.post(NotificationName::toggleWorkspace);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted[0][0].toString(), "korvu.toggleWorkspace");
    // An invalid QVariant as second argument is how a post without object looks to the spy.
    EXPECT_FALSE(posted[0][1].isValid());
}

TEST(LomikCommandsTest, DocumentationIsInTheApplicationDataFolder) {
    // Before any project folder exists.
    ASSERT_FALSE(QFileInfo::exists(ProjectManager::rootDir()));
    // absolutePath() works on the path's text alone, so the parent folder is known even though
    // rootDir() does not exist yet.
    EXPECT_EQ(LomikCommands::documentationPath(),
              QFileInfo(ProjectManager::rootDir()).absolutePath() + "/DOCUMENTATION.md");
    EXPECT_TRUE(
        LomikCommands::documentationPath().endsWith("Korvu/DOCUMENTATION.md"));
}

TEST(LomikCommandsTest, OpeningAMissingDocumentationWritesItFirst) {
    const QString path = LomikCommands::documentationPath();
    // The result is ignored: a file that was not there is as good as one removed.
    QFile::remove(path);
    LomikCommands commands;
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);

    commands.openDocumentation();

    EXPECT_TRUE(contentOf(path).startsWith("# Korvu — documentation\n")) << path.toStdString();
    EXPECT_EQ(posted.count(), 0);
}

TEST(LomikCommandsTest, WhatStandsAtTheDocumentationPathIsKept) {
    const QString path = LomikCommands::documentationPath();
    QFile::remove(path);
    writeFile(path, "mes notes");
    EXPECT_TRUE(LomikCommands::installDocumentation());
    EXPECT_EQ(contentOf(path), "mes notes");

    // A link there is neither replaced nor written through.
    QFile::remove(path);
    // Nothing creates this target, so the link dangles. Writing through it would make ailleurs.md
    // appear, which is what the check on the target looks for.
    const QString target = QFileInfo(path).absolutePath() + "/ailleurs.md";
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_TRUE(LomikCommands::installDocumentation());
    EXPECT_FALSE(QFileInfo::exists(target));
    // isSymLink() looks at the link itself, so it holds although the target does not exist.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // Removes the link, so that no later test finds it at the shared path.
    QFile::remove(path);
}

} // namespace
