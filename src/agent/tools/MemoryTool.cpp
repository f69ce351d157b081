// The user-memory tool: reads or replaces the notes the agent keeps about the person.

#include "agent/MemoireUtilisateur.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"

namespace {

// Absent or empty content reads the notes, while any other content replaces them whole. The
// context has no name because the notes belong to no single project.
QCoro::Task<ToolResult> memoire(ToolCall call, ToolContext) {
    const QString content = call.content.value_or(QString());
    if (content.isEmpty()) {
        // This stands in only when lire() returns nothing, and it tells a file that exists but is
        // not UTF-8 text from notes that were never written.
        const QString absente = MemoireUtilisateur::illisible()
                                    ? QStringLiteral("(memoire illisible : ") +
                                          MemoireUtilisateur::cheminParDefaut() +
                                          QStringLiteral(" n'est pas du texte UTF-8)")
                                    : QStringLiteral("(aucune memoire utilisateur pour l'instant)");
        co_return ToolFrame::ok(
            call,
            QStringLiteral("MEMOIRE UTILISATEUR ACTUELLE (tes notes sur la personne) :\n") +
                MemoireUtilisateur::lire().value_or(absente) +
                QStringLiteral("\n\nMise a jour par {\"tool\":\"memoire\",\"content\":\"...\"} — "
                               "content remplace TOUT le fichier ; garde quelques lignes, courtes "
                               "et factuelles."));
    }
    // Trimming comes after the test for empty content, so a content of two spaces reaches this
    // point. It is refused rather than taken for a read or allowed to erase the notes.
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) {
        co_return ToolFrame::fail(
            call, QStringLiteral("Contenu vide. Pour la vider vraiment, ecris explicitement « "
                                 "(memoire effacee) » et dis-le a l'utilisateur."));
    }
    // ecrire() reports a kept copy of an unreadable former file through this pointer. It stays
    // empty otherwise, and the answer then carries no notice about it.
    QString copie;
    if (const std::optional<QString> error =
            MemoireUtilisateur::ecrire(trimmed, MemoireUtilisateur::cheminParDefaut(), &copie))
        co_return ToolFrame::fail(call, QStringLiteral("Ecriture impossible : ") + *error);
    const QString gardee = copie.isEmpty()
                               ? QString()
                               : QStringLiteral("L'ancien fichier, illisible, est garde sous ") +
                                     copie + QStringLiteral(" : dis-le a l'utilisateur.\n");
    // Only the first 400 characters are echoed; the file received the whole trimmed text.
    co_return ToolFrame::ok(
        call, gardee +
                  QStringLiteral(
                      "Memoire utilisateur mise a jour (relue a chaque tour, tous projets) :\n") +
                  Text::firstCharacters(trimmed, 400));
}

} // namespace

void registerMemoryTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("memoire"), memoire);
}
