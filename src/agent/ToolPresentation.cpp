/*
 * Answers three questions about a tool from its name: whether it counts as changing the workspace,
 * which symbol stands for it and which French noun titles it. The last two read one shared table,
 * built on first use, and each has its own fallback for a name the table lacks. The first uses a
 * separate set, so a new tool may need an entry in both.
 */
#include "agent/ToolPresentation.h"

#include <QHash>
#include <QSet>

namespace {

struct Presentation {
    QString icon;
    QString noun;
};

const QHash<QString, Presentation>& presentations() {
    // Each entry is the tool name, then icon and noun in the field order of Presentation; swapping
    // the two strings would still compile.
    static const QHash<QString, Presentation> table{
        {"execute", {"terminal", "Commande"}},
        {"read", {"doc.text", "Lecture"}},
        {"write", {"square.and.pencil", "Ecriture"}},
        {"edit", {"pencil.line", "Modification"}},
        {"mkdir", {"folder.badge.plus", "Nouveau dossier"}},
        {"delete", {"trash", "Suppression"}},
        {"move", {"arrow.right.doc.on.clipboard", "Deplacement"}},
        {"list", {"list.bullet", "Contenu"}},
        {"plan", {"checklist", "Plan"}},
        {"check", {"checkmark.seal", "Verification"}},
        {"skill", {"graduationcap", "Competence"}},
        {"base", {"paintpalette", "Feuille de base"}},
        {"paquet", {"shippingbox", "Dependance"}},
        {"lancer", {"play.circle", "Serveur"}},
        {"journal", {"text.alignleft", "Journal"}},
        {"arreter", {"stop.circle", "Arret"}},
        {"web", {"globe", "Lecture web"}},
        {"naviguer", {"safari", "Navigation"}},
        {"cliquer", {"cursorarrow.click.2", "Clic"}},
        {"remplir", {"character.cursor.ibeam", "Saisie"}},
        {"lirepage", {"doc.text.magnifyingglass", "Lecture de page"}},
        {"soustache", {"person.2", "Sous-tache"}},
        {"mcp", {"powerplug", "Outil externe"}},
        {"memoire", {"brain.head.profile", "Mémoire utilisateur"}},
        {"chronologie", {"timeline.selection", "Chronologie"}},
        {"open", {"arrow.up.forward.app", "Ouverture"}},
        {"glob", {"doc.text.magnifyingglass", "Recherche fichiers"}},
        {"grep", {"magnifyingglass", "Recherche texte"}},
        {"carte", {"map", "Carte du code"}},
        {"question", {"questionmark.circle", "Question"}},
        {"document", {"doc.richtext", "Document"}},
        {"projet", {"folder.badge.plus", "Nouveau projet"}},
        {"historique", {"clock.arrow.circlepath", "Historique"}},
        {"blender", {"cube.transparent", "Blender 3D"}},
    };
    return table;
}

} // namespace

bool toolMutatesWorkspace(const QString& tool) {
    // The decision is per tool, not per call: historique counts even when it just lists the
    // points, and execute whatever its command does. Unknown names count as not changing anything.
    static const QSet<QString> mutating{"write",   "edit", "mkdir",    "delete",     "move",
                                        "execute", "base", "document", "historique", "blender"};
    return mutating.contains(tool);
}

QString toolIconName(const QString& tool) {
    // constFind detects a missing name without inserting one, so the shared table stays as built.
    const auto found = presentations().constFind(tool);
    return found == presentations().cend() ? QStringLiteral("wrench.and.screwdriver") : found->icon;
}

QString toolFrenchVerb(const QString& tool) {
    const auto found = presentations().constFind(tool);
    return found == presentations().cend() ? tool : found->noun;
}
