// The skill tool: loads a skill sheet, or one reference sheet of a skill, from the library.

#include "agent/SkillLibrary.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"

namespace {

// The library resolves the name, and the body found is returned as it is, with nothing added.
QCoro::Task<ToolResult> skill(ToolCall call, ToolContext) {
    const QString name = call.name.value_or(QString());
    if (name.isEmpty())
        co_return ToolFrame::fail(call, QStringLiteral("Parametre 'name' manquant."));
    if (const std::optional<Skill> found = SkillLibrary::resolve(name))
        co_return ToolFrame::ok(call, found->body);

    // Reached only for an unknown name: the failure lists the known ones so that the model can
    // retry with a valid name, or says that there are none.
    QStringList names;
    for (const Skill& known : SkillLibrary::all())
        names << known.name;
    co_return ToolFrame::fail(
        call, QStringLiteral("Competence inconnue : ") + name + QStringLiteral(". Disponibles : ") +
                  (names.isEmpty() ? QStringLiteral("aucune") : names.join(QStringLiteral(", "))));
}

} // namespace

void registerSkillTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("skill"), skill);
}
