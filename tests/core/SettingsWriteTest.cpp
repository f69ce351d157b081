/*
 * Checks that a settings change either reaches the disk or is taken back, and that bytes which are
 * not UTF-8 survive a rewrite of the file. The first suite runs each write twice, once normally
 * and once under a file size limit, and compares the key's value with the one expected. The other
 * tests fill the file through QSettings or by hand and compare what SettingsFileBytes reads with
 * what QSettings gives. All of them use the settings file of the default QSettings, so each clears
 * it before it starts.
 */
#include "core/SettingsWrite.h"

#include "core/SettingsFileBytes.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QSettings>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A write to the settings file, over what the key held before: the key's value (none when
// absent) before and after the write, in this process and on the disk.
struct WriteCase {
    const char* name;
    std::optional<QString> before;
    // Gives nothing on success and the failure's text otherwise. The test calls it twice, each
    // time from the same starting value, so it must not depend on an earlier call.
    std::function<std::optional<QString>()> write;
    std::optional<QString> written;
};

class SettingsWriteTest : public testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override {
        // QSettings objects on the same location share their state within a process, so these
        // temporaries all act on the same keys. The sync brings the file to the starting state
        // before the write under test.
        QSettings().clear();
        if (GetParam().before) QSettings().setValue("cle", *GetParam().before);
        QSettings().sync();
    }
    void TearDown() override { QSettings().clear(); }

    static std::optional<QString> value() {
        const QSettings settings;
        // contains keeps an absent key apart from one that holds an empty string, which toString
        // alone would not.
        return settings.contains("cle") ? std::optional(settings.value("cle").toString())
                                        : std::nullopt;
    }
};

TEST_P(SettingsWriteTest, StoredWhenTheFileTakesItKeptAsBeforeWhenNot) {
    const WriteCase& c = GetParam();
    EXPECT_FALSE(c.write());
    EXPECT_EQ(value(), c.written);

    // A disk that takes no more bytes: the file stays readable, nothing can be written.
    QSettings().clear();
    // This other key gives the file some content even in the case where "cle" starts out absent.
    QSettings().setValue("autre", "x");
    if (c.before) QSettings().setValue("cle", *c.before);
    QSettings().sync();
    std::optional<QString> failure;
    {
        // The limit is held by this block, since the sync further down has to be able to write
        // again; failure is declared outside to outlive it.
        const FileSizeLimit full(1);
        failure = c.write();
        // Checked while the limit still holds: the process must see the old value at once, so
        // setOverAValue gives "ancien" here, not "neuf".
        EXPECT_EQ(value(), c.before);
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure,
              "le fichier des reglages n'a pas pu etre ecrit (" + QSettings().fileName() + ")");
    EXPECT_EQ(SettingsWrite::unsavedLine(*failure),
              "Le reglage n'a pas ete enregistre : " + *failure + ".");

    // What this process writes next leaves the refused change out.
    QSettings().sync();
    QSettings file(QSettings().fileName(), QSettings::IniFormat);
    // A refused value still pending in memory would have been written by the sync above. For
    // setOverNothing the key must therefore be absent.
    EXPECT_EQ(file.contains("cle") ? std::optional(file.value("cle").toString()) : std::nullopt,
              c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWriteTest,
    testing::Values(WriteCase{"setOverNothing", std::nullopt,
                              [] { return SettingsWrite::set("cle", "neuf"); }, "neuf"},
                    WriteCase{"setOverAValue", "ancien",
                              [] { return SettingsWrite::set("cle", "neuf"); }, "neuf"},
                    WriteCase{"removeAValue", "ancien", [] { return SettingsWrite::remove("cle"); },
                              std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Values as the settings reader writes them, read back as the file's bytes: the same bytes it
// gives, whatever quoting and escapes their characters took.
TEST(SettingsFileBytes, ReadBackEveryValueTheSettingsReaderWrote) {
    // Holds each of the 256 byte values once, so NUL, quotes, backslash and bytes outside ASCII
    // all go through the file.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QList<std::pair<QString, QVariant>> values{
        {"texte", QStringLiteral("Réunion à 9h, salle « B » ; prévoir = café")},
        {"blancs", QStringLiteral("  entouré de blancs\t ")},
        {"guillemets", QStringLiteral("il a dit \"oui\" \\ puis non")},
        {"controles", QStringLiteral("ligne\nsuite\r\u0001\u00070123 fin")},
        {"arobase", QStringLiteral("@ByteArray(pas un tableau)")},
        {"vide", QString()},
        {"octets", everyByte},
        {"octetsNul", QByteArray("a\0"
                                 "1b\x7f"
                                 "f\xff",
                                 7)},
        {"groupe/sous/cle", QStringLiteral("dans un groupe")},
        {"cle avec espaces%et;signes", QStringLiteral("x")},
        {"emoji", QStringLiteral("👨\u200D👩 שלום")},
    };
    {
        QSettings settings;
        settings.clear();
        for (const auto& [key, value] : values)
            settings.setValue(key, value);
        settings.setValue("liste", QStringList{"a", "b"});
        settings.setValue("nombre", 42);
    }
    QSettings().sync();
    const auto read = SettingsFileBytes::read(QSettings().fileName());
    ASSERT_TRUE(read);
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(read->contains(key));
        EXPECT_EQ(read->value(key), value.typeId() == QMetaType::QByteArray
                                        ? value.toByteArray()
                                        : value.toString().toUtf8());
    }
    // A list has no single value whose bytes could be given, so its key is left out instead of
    // joined.
    EXPECT_FALSE(read->contains("liste"));
    // Nothing counts as altered when QSettings wrote the file itself, not even "octets", which is
    // not valid UTF-8 but was stored in escaped form.
    EXPECT_TRUE(SettingsFileBytes::altered().isEmpty());
    QSettings().clear();
}

// Bytes written into the file by hand that the settings reader turns into "?": read as they are,
// and kept so by the next write of another key.
TEST(SettingsFileBytes, BytesThatAreNotUtf8SurviveTheNextWrite) {
    const QString path = QSettings().fileName();
    QSettings().clear();
    // Writes the clearing out first, so that no pending change is merged over the bytes written by
    // hand below.
    QSettings().sync();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split after \xfe because the C of CIEUX would be read as another hex
        // digit. "brut" mixes raw bytes with escapes spelled out in the file, and both must
        // decode.
        file.write("[General]\nbrut=@ByteArray(PR\xff\xfe"
                   "CIEUX \\xc3\\xa9t\\xc3\\xa9)\n"
                   "texte=a\xe9z\nsain=ok\n");
    }
    // Makes QSettings take in the file that was changed behind its back.
    QSettings().sync();
    EXPECT_EQ(QSettings().value("brut").toByteArray(), "PR??CIEUX \xc3\xa9t\xc3\xa9")
        << "the settings reader changed; this check is no longer needed";
    const QHash<QString, QByteArray> altered = SettingsFileBytes::altered();
    EXPECT_EQ(altered.value("brut"), "PR\xff\xfe"
                                     "CIEUX \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(altered.value("texte"), "a\xe9z");
    EXPECT_FALSE(altered.contains("sain"));

    ASSERT_EQ(SettingsWrite::set("autre", "x"), std::nullopt);
    const auto read = SettingsFileBytes::read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value("brut"), "PR\xff\xfe"
                                   "CIEUX \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(read->value("texte"), "a\xe9z");
    EXPECT_EQ(read->value("sain"), "ok");
    EXPECT_EQ(QSettings().value("brut").toByteArray(), "PR\xff\xfe"
                                                       "CIEUX \xc3\xa9t\xc3\xa9");
    QSettings().clear();
}

} // namespace
