/*
 * Checks that an application's identifier is derived from the machine id file without showing that
 * id, and that a file without an id yields none. Both tests write their own file and pass its
 * path, so the real machine's id plays no part.
 */
#include "platform/MachineIdentity.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Truncating lets a second call in the same folder replace the id at the same path. The file
// closes on return, which flushes the content before anyone reads it.
QString machineIdFile(QTemporaryDir& folder, const QByteArray& content) {
    const QString path = folder.filePath(QStringLiteral("machine-id"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
}

} // namespace

TEST(MachineIdentityTest, KeyedHashOfTheMachineId) {
    QTemporaryDir folder;
    const QByteArray raw = "0123456789abcdef0123456789abcdef";
    const QString path = machineIdFile(folder, raw + "\n");

    const auto identity = MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device"), path);
    ASSERT_TRUE(identity.has_value());
    const QUuid uuid = QUuid::fromString(*identity);
    EXPECT_FALSE(uuid.isNull());
    // QUuid::Random is version 4, so the version bits must be set on the hash.
    EXPECT_EQ(uuid.version(), QUuid::Random);
    EXPECT_EQ(*identity, identity->toUpper());
    // Dashes are removed and case is folded first, since either could hide the leading 01234567 of
    // the raw id.
    EXPECT_FALSE(identity->toLower().remove(u'-').contains(QString::fromLatin1(raw.left(8))));

    // Stable for one application, different for another, and different on another machine.
    EXPECT_EQ(MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device"), path), identity);
    EXPECT_NE(MachineIdentity::appSpecificId(QStringLiteral("other.app"), path), identity);
    // Same path and application, new content: only the id can explain a different result.
    machineIdFile(folder, "fedcba9876543210fedcba9876543210\n");
    EXPECT_NE(MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device"), path), identity);
}

TEST(MachineIdentityTest, NoMachineIdGivesNothing) {
    QTemporaryDir folder;
    const struct {
        const char* name;
        std::optional<QByteArray> content; // absent: no file
    } cases[] = {
        {"missing file", std::nullopt}, {"empty file", QByteArray()}, {"blank line", "\n"}};
    for (const auto& c : cases) {
        // The folder is shared by the cases, so the missing file needs a name that machineIdFile
        // never writes.
        QString path = folder.filePath(QStringLiteral("absent"));
        if (c.content) path = machineIdFile(folder, *c.content);
        EXPECT_FALSE(MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device"), path))
            << c.name;
    }
}
