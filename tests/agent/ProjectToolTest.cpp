/*
 * Checks the projet tool, which creates a project from a name and optional instructions and
 * announces it through the NotificationCenter. Each test runs the call against the shared
 * ProjectManager, then compares the answer, the stored project and the signals recorded by a spy.
 * The manager keeps its projects between tests of one process, so the names used here differ from
 * test to test.
 */
#include "agent/ToolFrame.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Sets only the manager in the context: the call creates a project and so needs no current one.
ToolResult projet(const std::optional<QString>& name, const std::optional<QString>& content) {
    ToolCall call;
    call.tool = QStringLiteral("projet");
    call.name = name;
    call.content = content;
    ToolContext context;
    context.pm = &ProjectManager::shared();
    return QCoro::waitFor(executeTool(call, context));
}

// Starts with a space because it is appended directly to the sentence that confirms the creation.
const QString closing = QStringLiteral(
    " Les prochains messages de l'utilisateur partiront dans ce projet : conclus MAINTENANT en "
    "l'invitant a y poursuivre.");

} // namespace

TEST(ProjectTool, CreatesTheProjectWithItsInstructionsAndAnnouncesIt) {
    // Set before the call, since the new project is expected to take this model.
    QSettings().setValue(QStringLiteral("defaultModel"), QStringLiteral("qwen3:8b"));
    // A spy records only what is emitted after it is attached, so it comes before the call.
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);

    const ToolResult result =
        projet(QStringLiteral("  Robotique  "), QStringLiteral("Objectif : un bras en Python."));

    EXPECT_FALSE(result.isError);
    // The label repeats the argument untouched, spaces included, whereas the answer and the stored
    // project use the trimmed name.
    EXPECT_EQ(result.label, QStringLiteral("  Robotique  "));
    EXPECT_EQ(result.output, QStringLiteral("Projet « Robotique » cree et ouvert dans la barre "
                                            "laterale, avec tes instructions comme consignes "
                                            "permanentes.") +
                                 closing);
    const auto created = ProjectManager::shared().project(QStringLiteral("Robotique"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->name, QStringLiteral("Robotique"));
    EXPECT_EQ(created->description, QStringLiteral("Objectif : un bras en Python."));
    EXPECT_EQ(created->model, QStringLiteral("qwen3:8b"));
    EXPECT_EQ(created->couleur, std::nullopt);
    EXPECT_FALSE(ProjectManager::shared().hasCustomWorkspace(created->id));

    ASSERT_EQ(posted.size(), 1);
    // The first argument names the event and the second carries the identifier of the project.
    EXPECT_EQ(posted.at(0).at(0).toString(), QStringLiteral("korvu.agentCreatedProject"));
    EXPECT_EQ(posted.at(0).at(1).toString(), QStringLiteral("Robotique"));
}

// Absent and empty instructions give the same short sentence, with no mention of permanent
// instructions.
TEST(ProjectTool, WithoutInstructionsThePlainSentence) {
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    const ToolResult first = projet(QStringLiteral("Jardin"), std::nullopt);
    EXPECT_EQ(first.output,
              QStringLiteral("Projet « Jardin » cree et ouvert dans la barre laterale.") + closing);
    // A second project of the same name gets its own identifier, which the notice carries.
    const ToolResult second = projet(QStringLiteral("Jardin"), QString());
    EXPECT_EQ(second.output,
              QStringLiteral("Projet « Jardin » cree et ouvert dans la barre laterale.") + closing);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0).at(1).toString(), QStringLiteral("Jardin"));
    // The visible name stays "Jardin" in both answers; only the identifier gets the suffix, so the
    // two projects can be told apart.
    EXPECT_EQ(posted.at(1).at(1).toString(), QStringLiteral("Jardin_2"));
    EXPECT_EQ(ProjectManager::shared().project(QStringLiteral("Jardin_2"))->description, QString());
}

TEST(ProjectTool, BlankNameIsAskedAndNothingIsCreated) {
    QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
    // Compared with a count taken now and not with zero, because other tests may already have
    // filled the shared manager.
    const qsizetype before = ProjectManager::shared().projects().size();
    // Absent, empty and made only of whitespace: each is refused before a project or a notice
    // exists, even though instructions are given.
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional(QString()),
                                               std::optional(QStringLiteral(" \t "))}) {
        const ToolResult result = projet(name, QStringLiteral("consignes"));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.output,
                  QStringLiteral("Parametre 'name' manquant : le nom court du projet."));
    }
    EXPECT_EQ(ProjectManager::shared().projects().size(), before);
    EXPECT_EQ(posted.size(), 0);
}
