#pragma once

#include "ui/dialogs/NewProjectForm.h"
#include "ui/dialogs/PermissionPrompt.h"
#include "ui/dialogs/ProjectKindChooser.h"
#include "ui/dialogs/ProjectSettingsForm.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ChatViewModel;
class ProjectManager;

/// The project dialogs of the window: the kind chooser, the new project and project settings
/// forms, and the permission prompt of the window's conversation engine. The root view owns
/// one and shows its sheets; a project made here comes back to the root view through
/// `projectCreated`. Main thread.
class ProjectDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window's root view")

    Q_PROPERTY(ProjectKindChooser* kindChooser READ kindChooser CONSTANT)
    Q_PROPERTY(NewProjectForm* newProject READ newProject CONSTANT)
    Q_PROPERTY(ProjectSettingsForm* projectSettings READ projectSettings CONSTANT)
    Q_PROPERTY(PermissionPrompt* permission READ permission CONSTANT)

public:
    explicit ProjectDialogs(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] ProjectKindChooser* kindChooser() { return &m_kindChooser; }
    [[nodiscard]] NewProjectForm* newProject() { return &m_newProject; }
    [[nodiscard]] ProjectSettingsForm* projectSettings() { return &m_projectSettings; }
    [[nodiscard]] PermissionPrompt* permission() { return &m_permission; }

    // The engine whose permission requests the sheet answers.
    void followEngine(ChatViewModel* engine) { m_permission.follow(engine); }

signals:
    void projectCreated(const QString& projectId);

private:
    ProjectKindChooser m_kindChooser;
    NewProjectForm m_newProject;
    ProjectSettingsForm m_projectSettings;
    PermissionPrompt m_permission;
};
