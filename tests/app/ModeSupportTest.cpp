/*
 * Checks the helpers shared by the modes against the real file system and the shared project
 * store. Run folders are examined while their owning objects live and again after these are
 * destroyed, base64 writing is checked by reading the files back, and project lookup is compared
 * with the store's own list.
 */
#include "app/ModeSupport.h"

#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ModeSupportTest, RunFolderIsNewAndPrivateEachTime) {
    const auto first = ModeSupport::privateRunFolder();
    // Both folders are held at once, so the second call cannot simply reuse the path of the first.
    const auto second = ModeSupport::privateRunFolder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(first->path().startsWith(QDir::tempPath() + "/korvu-"));
    const QFileInfo info(first->path());
    EXPECT_TRUE(info.isDir() && !info.isSymLink());
    // Masks out the owner's bits; an empty result means that group and others have no access.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(QDir(first->path()).isEmpty());
}

TEST(ModeSupportTest, RunFolderGoesWithItsFilesUnlessKept) {
    QString dropped, kept;
    {
        const auto folder = ModeSupport::privateRunFolder();
        ASSERT_TRUE(folder);
        dropped = folder->path();
        // Put in a subfolder, so removal has to be recursive.
        writeFile(folder->filePath("sous/frame00.jpg"), "x");
        const auto other = ModeSupport::privateRunFolder();
        ASSERT_TRUE(other);
        kept = other->path();
        // Hands the cleanup over to the caller, hence the removal at the end of the test.
        other->setAutoRemove(false);
    }
    EXPECT_FALSE(QFileInfo::exists(dropped));
    EXPECT_TRUE(QFileInfo(kept).isDir());
    EXPECT_EQ(ModeSupport::keptText(kept), "Conserve apres la sortie : " + kept);
    QDir(kept).removeRecursively();
}

TEST(ModeSupportTest, Base64FileReplacesALinkInsteadOfWritingThroughIt) {
    QTemporaryDir folder;
    writeFile(folder.filePath("cible.txt"), "a garder");
    QFile::link(folder.filePath("cible.txt"), folder.filePath("capture.png"));

    // Opening the path for writing in the usual way would follow the link and overwrite cible.txt.
    ASSERT_TRUE(ModeSupport::writeBase64File("aW1hZ2U=", folder.filePath("capture.png")));

    EXPECT_EQ(contentOf(folder.filePath("cible.txt")), "a garder");
    EXPECT_FALSE(QFileInfo(folder.filePath("capture.png")).isSymLink());
    EXPECT_EQ(contentOf(folder.filePath("capture.png")), "image");
}

TEST(ModeSupportTest, Base64TextThatDoesNotDecodeWritesNothing) {
    QTemporaryDir folder;
    // Spaces and "!" are outside the base64 alphabet. Qt's default decoding skips such characters,
    // so refusing this text takes strict decoding.
    EXPECT_FALSE(ModeSupport::writeBase64File("pas du base64 !", folder.filePath("x.jpg")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("x.jpg")));
}

TEST(ModeSupportTest, ProjectsAreFoundByExactIdAndListedInStoredOrder) {
    ProjectManager& pm = ProjectManager::shared();
    const Project alpha = *pm.createProject("alpha", "");
    EXPECT_TRUE(pm.createProject("beta", "").ok());

    EXPECT_EQ(ModeSupport::findProject(alpha.id), alpha);
    // Differs from the stored project by case alone; the empty id must not match either.
    EXPECT_FALSE(ModeSupport::findProject("Alpha"));
    EXPECT_FALSE(ModeSupport::findProject(""));
    // Built from the store rather than written out, so projects already present do not break the
    // comparison.
    QStringList ids;
    for (const Project& project : pm.projects())
        ids.append(project.id);
    EXPECT_EQ(ModeSupport::unknownProjectText(), "Projet inconnu. Disponibles : " + ids.join(", "));
}

} // namespace
