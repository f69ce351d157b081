/*
 * Checks how AppSettings reads two booleans, a command text and a list of pins, and how it toggles
 * pins, against values of the right and of the wrong type. Values put in through QSettings keep
 * their QVariant type within the process, while lines written to the settings file come back as
 * text or lists of text, so the value tables cover both routes. The fixture empties the settings
 * first, a test then plants a value by one route, and AppSettings is asked for the result. Pin
 * tests also read the raw list back, since the order and form of the entries matter.
 */
#include "store/AppSettings.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <functional>
#include <gtest/gtest.h>

/// Starts from empty settings. Values are stored either through QSettings, as the
/// application stores them, or as lines of the settings file, which is what the application
/// reads back after a restart (or after a hand edit).
class AppSettingsTest : public testing::Test {
protected:
    // The sync pushes the clearing out to the settings file, so values from an earlier test are
    // gone there too. The boolean test also calls this by hand between its two settings.
    void SetUp() override {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // QSettings notices a changed file by its size and time; the growing comment makes every
    // write a new size, so two writes within one tick are both seen.
    static void writeSettingsFile(const QByteArray& lines) {
        // Static so that the count runs on across the tests of one process: the first write has
        // one x in its comment, the second two.
        static int writes = 0;
        const QString path = QSettings().fileName();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // ASSERT leaves only this helper, not the calling test: on failure the test is marked
        // failed but carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        // Truncating drops all earlier keys, so the given lines are the whole content. QSettings
        // keeps keys without a group under [General], which is why they are found by their bare
        // names.
        file.write("; " + QByteArray(++writes, 'x') + "\n[General]\n" + lines + "\n");
    }

    // Reads past AppSettings to show what is really stored. toStringList turns a lone text into a
    // list of one, so this helper can't tell those two forms apart.
    static QStringList storedPins() {
        return QSettings().value(QStringLiteral("pinnedConversations")).toStringList();
    }
};

struct BooleanCase {
    const char* name;
    std::optional<QByteArray> fileLine; // absent: set through QSettings below
    // Used only when fileLine is absent.
    QVariant stored;                    // invalid: no value at all
    bool expected;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages.
void PrintTo(const BooleanCase& c, std::ostream* out) {
    *out << c.name;
}

class AppSettingsBooleanTest : public AppSettingsTest,
                               public testing::WithParamInterface<BooleanCase> {};

TEST_P(AppSettingsBooleanTest, HoldsABooleanOrReadsTrue) {
    const auto& [name, fileLine, stored, expected] = GetParam();
    // Both settings must follow the same rule, so every case runs against each of them.
    const std::pair<const char*, std::function<bool()>> settings[] = {
        {"sandboxCommands", AppSettings::sandboxEnabled},
        {"replierCodeLong", AppSettings::replierCodeLong}};
    for (const auto& [key, read] : settings) {
        // Clears what the first setting's pass stored, so the second one is judged from empty
        // settings as well.
        SetUp();
        if (fileLine)
            writeSettingsFile(key + QByteArray("=") + *fileLine);
        else if (stored.isValid())
            QSettings().setValue(QString::fromLatin1(key), stored);
        // The key is printed because both settings share one case name.
        EXPECT_EQ(read(), expected) << key;
    }
}

// Only a boolean false or the exact text "false" reads as false; everything else falls back to
// true. So the number 0, the texts "0", "no" and "False", and even a list holding just "false" all
// give true. Quotes in the file are removed by QSettings, so "false" in quotes still counts.
INSTANTIATE_TEST_SUITE_P(
    Values, AppSettingsBooleanTest,
    testing::Values(BooleanCase{"absent", std::nullopt, QVariant(), true},
                    BooleanCase{"storedFalse", std::nullopt, false, false},
                    BooleanCase{"storedTrue", std::nullopt, true, true},
                    BooleanCase{"storedZero", std::nullopt, 0, true},
                    BooleanCase{"storedFalseText", std::nullopt, QStringLiteral("false"), false},
                    BooleanCase{"storedList", std::nullopt, QStringList{"false"}, true},
                    BooleanCase{"fileFalse", "false", QVariant(), false},
                    BooleanCase{"fileTrue", "true", QVariant(), true},
                    BooleanCase{"fileQuotedFalse", "\"false\"", QVariant(), false},
                    BooleanCase{"fileZero", "0", QVariant(), true},
                    BooleanCase{"fileNo", "no", QVariant(), true},
                    BooleanCase{"fileCapitalFalse", "False", QVariant(), true},
                    BooleanCase{"fileEmpty", "", QVariant(), true},
                    BooleanCase{"fileList", "false, false", QVariant(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, BooleansSurviveTheSettingsFile) {
    // Written by the settings window, then read back from the file as text after a restart.
    QSettings().setValue(QStringLiteral("sandboxCommands"), false);
    // Without this the change could still be only in memory when the file is opened below.
    QSettings().sync();
    QFile file(QSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("sandboxCommands=false")) << contents.toStdString();
    // Writing the same line again makes QSettings parse the file; otherwise it could answer with
    // the boolean it still holds in memory, and the text form would go untested.
    writeSettingsFile("sandboxCommands=false");
    EXPECT_EQ(QSettings().value(QStringLiteral("sandboxCommands")).typeId(), QMetaType::QString);
    EXPECT_FALSE(AppSettings::sandboxEnabled());
    // This key is not in the rewritten file, so it reads as its default.
    EXPECT_TRUE(AppSettings::replierCodeLong());
}

struct BlenderCase {
    const char* name;
    std::optional<QByteArray> fileLine;
    QVariant stored;
    QString expected;
};

void PrintTo(const BlenderCase& c, std::ostream* out) {
    *out << c.name;
}

class AppSettingsBlenderTest : public AppSettingsTest,
                               public testing::WithParamInterface<BlenderCase> {};

// One key is read per case, so the fixture's own reset is enough here.
TEST_P(AppSettingsBlenderTest, NonEmptyTextOrBlender) {
    const auto& [name, fileLine, stored, expected] = GetParam();
    if (fileLine)
        writeSettingsFile("blenderRemoteCommand=" + *fileLine);
    else if (stored.isValid())
        QSettings().setValue(QStringLiteral("blenderRemoteCommand"), stored);
    EXPECT_EQ(AppSettings::blenderRemoteCommand(), expected);
}

// Text is returned untrimmed, outer spaces included; in the file these need quotes to survive
// parsing. Other types are not converted: the number 4 gives "blender", not "4", and a comma in
// the file makes a list, which also falls back.
INSTANTIATE_TEST_SUITE_P(
    Values, AppSettingsBlenderTest,
    testing::Values(BlenderCase{"absent", std::nullopt, QVariant(), "blender"},
                    BlenderCase{"storedEmpty", std::nullopt, QString(""), "blender"},
                    BlenderCase{"storedWithSpaces", std::nullopt,
                                QStringLiteral("  /opt/blender/blender "),
                                "  /opt/blender/blender "},
                    BlenderCase{"storedNumber", std::nullopt, 4, "blender"},
                    BlenderCase{"fileCommand", "/opt/blender-4.2/blender", QVariant(),
                                "/opt/blender-4.2/blender"},
                    BlenderCase{"fileQuotedSpaces", "\"  blender --factory-startup  \"", QVariant(),
                                "  blender --factory-startup  "},
                    BlenderCase{"fileEmpty", "", QVariant(), "blender"},
                    BlenderCase{"fileList", "blender, other", QVariant(), "blender"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, TogglePinAppendsThenRemoves) {
    const QString project = QStringLiteral("mon-site");
    const QString conversation = QStringLiteral("chat_1700000000000");
    EXPECT_FALSE(AppSettings::isPinned(project, conversation));
    // The result is false both when the pin is added here and when it is removed below, so it does
    // not tell the new state; isPinned does.
    EXPECT_FALSE(AppSettings::togglePin(project, conversation));
    EXPECT_TRUE(AppSettings::isPinned(project, conversation));
    EXPECT_EQ(storedPins(), QStringList{QStringLiteral("mon-site|chat_1700000000000")});
    EXPECT_FALSE(AppSettings::togglePin(project, conversation));
    EXPECT_FALSE(AppSettings::isPinned(project, conversation));
    EXPECT_TRUE(storedPins().isEmpty());
}

// The list goes from p|A to p|A, p|B, then to p|B as A is removed, and ends as p|B, p|A.
TEST_F(AppSettingsTest, RepinningMovesToTheEnd) {
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("p"), QStringLiteral("A")));
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("p"), QStringLiteral("B")));
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("p"), QStringLiteral("A")));
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("p"), QStringLiteral("A")));
    EXPECT_EQ(storedPins(), (QStringList{QStringLiteral("p|B"), QStringLiteral("p|A")}));
}

TEST_F(AppSettingsTest, PinsCompareWholeEntriesExactly) {
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("projet"), QStringLiteral("chat_1")));
    EXPECT_FALSE(AppSettings::isPinned(QStringLiteral("autre"), QStringLiteral("chat_1")));
    EXPECT_FALSE(AppSettings::isPinned(QStringLiteral("Projet"), QStringLiteral("chat_1")));
    EXPECT_FALSE(AppSettings::isPinned(QStringLiteral("projet"), QStringLiteral("chat_")));
    // An entry is project, bar, conversation, so these arguments join to "projet|chat_1|", which
    // differs from the stored "projet|chat_1" by its last bar.
    EXPECT_FALSE(AppSettings::isPinned(QStringLiteral("projet|chat_1"), QString()));
}

// One toggle takes out one entry, so a pin stored twice remains pinned until it is toggled again.
TEST_F(AppSettingsTest, ToggleRemovesTheFirstOfDuplicates) {
    QSettings().setValue(
        QStringLiteral("pinnedConversations"),
        QStringList{QStringLiteral("p|c"), QStringLiteral("x|y"), QStringLiteral("p|c")});
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("p"), QStringLiteral("c")));
    EXPECT_EQ(storedPins(), (QStringList{QStringLiteral("x|y"), QStringLiteral("p|c")}));
    EXPECT_TRUE(AppSettings::isPinned(QStringLiteral("p"), QStringLiteral("c")));
}

struct PinsCase {
    const char* name;
    std::optional<QByteArray> fileLine;
    QVariant stored;
    // The entries AppSettings should accept from the stored value, in order; empty when the value
    // is rejected.
    QStringList pinsRead;
};

void PrintTo(const PinsCase& c, std::ostream* out) {
    *out << c.name;
}

class AppSettingsPinsTest : public AppSettingsTest, public testing::WithParamInterface<PinsCase> {};

// Whatever was stored, the pins read are exactly these, and a new pin goes after them.
TEST_P(AppSettingsPinsTest, ReadsAListOfTextsOrNothing) {
    const auto& [name, fileLine, stored, pinsRead] = GetParam();
    if (fileLine)
        writeSettingsFile("pinnedConversations=" + *fileLine);
    else if (stored.isValid())
        QSettings().setValue(QStringLiteral("pinnedConversations"), stored);
    for (const QString& entry : pinsRead) {
        // Splits at the first bar: "a|1" has it at index 1, giving project "a" and conversation
        // "1".
        const qsizetype bar = entry.indexOf(u'|');
        EXPECT_TRUE(AppSettings::isPinned(entry.left(bar), entry.mid(bar + 1)));
    }
    // Adding a pin writes the whole list anew, so a rejected value is replaced: a stored 7 becomes
    // a list with only "new|chat_9".
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("new"), QStringLiteral("chat_9")));
    EXPECT_EQ(storedPins(), pinsRead + QStringList{QStringLiteral("new|chat_9")});
}

// A list counts only if all its items are text: the 2 in storedMixedList makes the valid "a|1"
// beside it drop out too. A single text in the file is taken as one pin. "@Invalid()" is how
// QSettings writes an empty string list.
INSTANTIATE_TEST_SUITE_P(
    Values, AppSettingsPinsTest,
    testing::Values(PinsCase{"absent", std::nullopt, QVariant(), {}},
                    PinsCase{"storedList", std::nullopt, QStringList{"a|1", "b|2"}, {"a|1", "b|2"}},
                    PinsCase{
                        "storedTextList", std::nullopt, QVariantList{"a|1", "b|2"}, {"a|1", "b|2"}},
                    PinsCase{"storedMixedList", std::nullopt, QVariantList{"a|1", 2}, {}},
                    PinsCase{"storedNumber", std::nullopt, 7, {}},
                    PinsCase{"storedBoolean", std::nullopt, true, {}},
                    PinsCase{"fileOneEntry", "a|1", QVariant(), {"a|1"}},
                    PinsCase{"fileTwoEntries", "a|1, b|2", QVariant(), {"a|1", "b|2"}},
                    PinsCase{"fileEmptyList", "@Invalid()", QVariant(), {}},
                    PinsCase{"fileEmpty", "", QVariant(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, OnePinReadsBackFromTheSettingsFile) {
    // A list of one entry is written as that entry alone; it must still read as one pin.
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("a"), QStringLiteral("1")));
    QSettings().sync();
    QFile file(QSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // The line break right after the entry proves that nothing follows it. The rest of the test
    // relies on this form, hence ASSERT.
    ASSERT_TRUE(contents.contains("pinnedConversations=a|1\n")) << contents.toStdString();
    // Forces a fresh parse, so the pin is now held as a plain text instead of the list that
    // togglePin stored; reading and removing must both cope with that.
    writeSettingsFile("pinnedConversations=a|1");
    EXPECT_TRUE(AppSettings::isPinned(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_FALSE(AppSettings::togglePin(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_FALSE(AppSettings::isPinned(QStringLiteral("a"), QStringLiteral("1")));
}
