// The project tool: creates a new project and hands the conversation over to it.

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

namespace {

// The checks, the creation and the notification run in that order, so a refused name or a failed
// creation leaves nothing announced.
QCoro::Task<ToolResult> projet(ToolCall call, ToolContext context) {
    const QString name = call.name.value_or(QString());
    // A name made only of blanks is refused like an absent one; the store still receives the name
    // untrimmed.
    if (Text::trimmedAsciiBlanks(name).isEmpty()) {
        co_return ToolFrame::fail(
            call, QStringLiteral("Parametre 'name' manquant : le nom court du projet."));
    }
    // An absent description becomes an empty one, which also selects the short ending of the reply
    // below.
    const QString description = call.content.value_or(QString());
    // The store trims the name and derives the identifier from it.
    const StoreResult<Project> made =
        context.pm->createProject(name, description, ProjectManager::defaultModel());
    // The store's own reason goes back to the model, which is told to pass it on to the user.
    if (!made)
        co_return ToolFrame::fail(call, QStringLiteral("Projet non cree : ") + made.failure() +
                                            QStringLiteral(". Dis-le a l'utilisateur."));
    const Project& created = *made;
    // Posted only once the project exists, since listeners receive nothing but its id.
    NotificationCenter::shared().post(NotificationName::agentCreatedProject, created.id);
    // The reply quotes the name held by the created project, which may differ from the one in the
    // call by its trimming.
    co_return ToolFrame::ok(
        call, QStringLiteral("Projet « ") + created.name +
                  QStringLiteral(" » cree et ouvert dans la barre laterale") +
                  (description.isEmpty()
                       ? QStringLiteral(".")
                       : QStringLiteral(", avec tes instructions comme consignes permanentes.")) +
                  QStringLiteral(" Les prochains messages de l'utilisateur partiront dans ce "
                                 "projet : conclus MAINTENANT en l'invitant a y poursuivre."));
}

} // namespace

void registerProjectTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("projet"), projet);
}
