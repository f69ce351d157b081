#include "core/SettingsWrite.h"

#include "support/FileSizeLimit.h"

#include <QSettings>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A write to the settings file, over what the key held before: the key's value (none when
// absent) before and after the write, in this process and on the disk.
struct WriteCase {
    const char* name;
    std::optional<QString> before;
    std::function<std::optional<QString>()> write;
    std::optional<QString> written;
};

class SettingsWriteTest : public testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override {
        QSettings().clear();
        if (GetParam().before) QSettings().setValue("cle", *GetParam().before);
        QSettings().sync();
    }
    void TearDown() override { QSettings().clear(); }

    static std::optional<QString> value() {
        const QSettings settings;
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
    QSettings().setValue("autre", "x");
    if (c.before) QSettings().setValue("cle", *c.before);
    QSettings().sync();
    std::optional<QString> failure;
    {
        const FileSizeLimit full(1);
        failure = c.write();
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

} // namespace
