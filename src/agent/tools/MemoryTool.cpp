// The user-memory tool: reads or replaces the notes the agent keeps about the person.

#include "agent/MemoireUtilisateur.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"

namespace {

QCoro::Task<ToolResult> memoire(ToolCall call, ToolContext) {
    const QString content = call.content.value_or(QString());
    if (content.isEmpty()) {
        co_return ToolFrame::ok(
            call,
            QStringLiteral("MEMOIRE UTILISATEUR ACTUELLE (tes notes sur la personne) :\n") +
                MemoireUtilisateur::lire().value_or(
                    QStringLiteral("(aucune memoire utilisateur pour l'instant)")) +
                QStringLiteral("\n\nMise a jour par {\"tool\":\"memoire\",\"content\":\"...\"} — "
                               "content remplace TOUT le fichier ; garde quelques lignes, courtes "
                               "et factuelles."));
    }
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) {
        co_return ToolFrame::fail(
            call, QStringLiteral("Contenu vide. Pour la vider vraiment, ecris explicitement « "
                                 "(memoire effacee) » et dis-le a l'utilisateur."));
    }
    if (const std::optional<QString> error = MemoireUtilisateur::ecrire(trimmed))
        co_return ToolFrame::fail(call, QStringLiteral("Ecriture impossible : ") + *error);
    co_return ToolFrame::ok(
        call,
        QStringLiteral("Memoire utilisateur mise a jour (relue a chaque tour, tous projets) :\n") +
            Text::firstCharacters(trimmed, 400));
}

} // namespace

void registerMemoryTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("memoire"), memoire);
}
