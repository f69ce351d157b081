/*
 * Sends skill calls through executeTool and compares the answers with what SkillLibrary holds on
 * disk. An exact name, a path of the form skill/sheet and a misspelt name give content, while a
 * missing or unknown name gives an error text in French. The tests work on the real folder
 * returned by skillsDir(), and two of them write at that path.
 */
#include "agent/SkillLibrary.h"
#include "agent/ToolFrame.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

ToolResult skill(const std::optional<QString>& name) {
    ToolCall call;
    call.tool = QStringLiteral("skill");
    call.name = name;
    // executeTool returns a coroutine task; waitFor runs an event loop until it ends, so the tests
    // can stay synchronous.
    return QCoro::waitFor(executeTool(call, ToolContext{}));
}

} // namespace

TEST(SkillTool, LoadsASkillASheetOrTheNearestSkill) {
    const ToolResult exact = skill(QStringLiteral("three-js"));
    EXPECT_FALSE(exact.isError);
    EXPECT_EQ(exact.label, QStringLiteral("three-js"));
    EXPECT_EQ(exact.output, SkillLibrary::load(QStringLiteral("three-js"))->body);

    const QString sheets = SkillLibrary::skillsDir() + QStringLiteral("/three-js/references");
    QDir().mkpath(sheets);
    QFile sheet(sheets + QStringLiteral("/controles.md"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("  Orbit\n");
    // Closing flushes the buffered text, so the call below reads the whole sheet.
    sheet.close();
    const ToolResult reference = skill(QStringLiteral("three-js/controles"));
    EXPECT_FALSE(reference.isError);
    EXPECT_EQ(reference.output, QStringLiteral("  Orbit\n"));
    // A skill's sheet lists the calls that load its reference sheets.
    EXPECT_TRUE(skill(QStringLiteral("three-js"))
                    .output.contains(
                        QStringLiteral("{\"tool\":\"skill\",\"name\":\"three-js/controles\"}")));

    // The last two letters of design-web are swapped: the nearest skill is loaded instead of an
    // error.
    const ToolResult near = skill(QStringLiteral("design-wbe"));
    EXPECT_FALSE(near.isError);
    EXPECT_EQ(near.output, SkillLibrary::load(QStringLiteral("design-web"))->body);
}

TEST(SkillTool, MissingNameIsAsked) {
    // An absent name and a null string must give the same error.
    for (const std::optional<QString>& name :
         {std::optional<QString>(), std::optional(QString())}) {
        const ToolResult result = skill(name);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.output, QStringLiteral("Parametre 'name' manquant."));
    }
}

TEST(SkillTool, UnknownNameListsTheSkills) {
    const ToolResult result = skill(QStringLiteral("danse"));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("Competence inconnue : danse. Disponibles : design-web, three-js"));
}

TEST(SkillTool, UnknownNameWithAnEmptyLibrary) {
    // A file where the skills folder should be: no built-in can be installed.
    QDir().mkpath(QFileInfo(SkillLibrary::skillsDir()).path());
    // Opening for writing creates a plain file here; it would fail if a directory already stood at
    // this path.
    QFile blocker(SkillLibrary::skillsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(skill(QStringLiteral("three-js")).output,
              QStringLiteral("Competence inconnue : three-js. Disponibles : aucune"));
}
