/*
 * Builds both project forms on the same store and relays the new form's created signal.
 */
#include "ui/dialogs/ProjectDialogs.h"

ProjectDialogs::ProjectDialogs(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_newProject(pm)
    , m_projectSettings(pm) {
    connect(&m_newProject, &NewProjectForm::created, this, &ProjectDialogs::projectCreated);
}
