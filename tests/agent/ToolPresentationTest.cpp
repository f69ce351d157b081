/*
 * Pins how each tool is presented: whether it counts as changing the workspace, which icon it has
 * and which French noun names it. One table drives the three lookup functions with both known and
 * unknown names, and a second test walks the catalogue to find tools that have no entry of their
 * own. A new catalogue tool therefore needs its own icon, or the second test fails.
 */
#include "agent/ToolPresentation.h"

#include "agent/ToolCatalogue.h"

#include <gtest/gtest.h>

namespace {

struct PresentationCase {
    const char* tool;
    bool mutates;
    const char* icon;
    const char* noun;
};

// The quotes make a trailing space or an empty name visible in a failure message, which matters
// for the "write " and "" rows.
void PrintTo(const PresentationCase& c, std::ostream* os) {
    *os << '"' << c.tool << '"';
}

class ToolPresentation : public testing::TestWithParam<PresentationCase> {};

// The text is decoded as UTF-8 because one noun, "Mémoire utilisateur", has an accent.
TEST_P(ToolPresentation, FollowsTheTable) {
    const PresentationCase& c = GetParam();
    const QString tool = QString::fromUtf8(c.tool);
    EXPECT_EQ(toolMutatesWorkspace(tool), c.mutates);
    EXPECT_EQ(toolIconName(tool), QString::fromUtf8(c.icon));
    EXPECT_EQ(toolFrenchVerb(tool), QString::fromUtf8(c.noun));
}

// The last five rows fix the fallback: not mutating, the wrench icon, and the name itself as noun.
// "Write" and "write " land there too, so lookups are exact, and "write " keeps its space in the
// noun. "chercher" is a real tool but is expected to give these same values.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolPresentation,
    testing::Values(
        PresentationCase{"execute", true, "terminal", "Commande"},
        PresentationCase{"read", false, "doc.text", "Lecture"},
        PresentationCase{"write", true, "square.and.pencil", "Ecriture"},
        PresentationCase{"edit", true, "pencil.line", "Modification"},
        PresentationCase{"mkdir", true, "folder.badge.plus", "Nouveau dossier"},
        PresentationCase{"delete", true, "trash", "Suppression"},
        PresentationCase{"move", true, "arrow.right.doc.on.clipboard", "Deplacement"},
        PresentationCase{"list", false, "list.bullet", "Contenu"},
        PresentationCase{"plan", false, "checklist", "Plan"},
        PresentationCase{"check", false, "checkmark.seal", "Verification"},
        PresentationCase{"skill", false, "graduationcap", "Competence"},
        PresentationCase{"base", true, "paintpalette", "Feuille de base"},
        PresentationCase{"paquet", false, "shippingbox", "Dependance"},
        PresentationCase{"lancer", false, "play.circle", "Serveur"},
        PresentationCase{"journal", false, "text.alignleft", "Journal"},
        PresentationCase{"arreter", false, "stop.circle", "Arret"},
        PresentationCase{"web", false, "globe", "Lecture web"},
        PresentationCase{"naviguer", false, "safari", "Navigation"},
        PresentationCase{"cliquer", false, "cursorarrow.click.2", "Clic"},
        PresentationCase{"remplir", false, "character.cursor.ibeam", "Saisie"},
        PresentationCase{"lirepage", false, "doc.text.magnifyingglass", "Lecture de page"},
        PresentationCase{"soustache", false, "person.2", "Sous-tache"},
        PresentationCase{"mcp", false, "powerplug", "Outil externe"},
        PresentationCase{"memoire", false, "brain.head.profile", "Mémoire utilisateur"},
        PresentationCase{"chronologie", false, "timeline.selection", "Chronologie"},
        PresentationCase{"open", false, "arrow.up.forward.app", "Ouverture"},
        PresentationCase{"glob", false, "doc.text.magnifyingglass", "Recherche fichiers"},
        PresentationCase{"grep", false, "magnifyingglass", "Recherche texte"},
        PresentationCase{"carte", false, "map", "Carte du code"},
        PresentationCase{"question", false, "questionmark.circle", "Question"},
        PresentationCase{"document", true, "doc.richtext", "Document"},
        PresentationCase{"projet", false, "folder.badge.plus", "Nouveau projet"},
        PresentationCase{"historique", true, "clock.arrow.circlepath", "Historique"},
        PresentationCase{"blender", true, "cube.transparent", "Blender 3D"},
        PresentationCase{"chercher", false, "wrench.and.screwdriver", "chercher"},
        PresentationCase{"Write", false, "wrench.and.screwdriver", "Write"},
        PresentationCase{"write ", false, "wrench.and.screwdriver", "write "},
        PresentationCase{"", false, "wrench.and.screwdriver", ""},
        PresentationCase{"danser", false, "wrench.and.screwdriver", "danser"}),
    [](const testing::TestParamInfo<PresentationCase>& info) {
        std::string name = info.param.tool;
        for (char& c : name) {
            // GoogleTest accepts only letters, digits and underscores in these names. The cast is
            // needed because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        // The prefix and index keep names non-empty and distinct: "write" becomes Tool_write_2,
        // "write " becomes Tool_write__36 and the empty name becomes Tool__37.
        return "Tool_" + name + "_" + std::to_string(info.index);
    });

TEST(ToolPresentation, EveryCatalogueToolButChercherHasItsOwnRow) {
    for (const QString& tool : TOOL_NAMES()) {
        // The wrench icon is the sign of the fallback, so a tool given that icon on purpose would
        // count as having no row.
        const bool ownRow = toolIconName(tool) != "wrench.and.screwdriver";
        // Works in both directions: another tool without a row fails, and so does chercher if it
        // gains one. The tool name is added to the message because the loop goes on after a
        // failure.
        EXPECT_EQ(ownRow, tool != "chercher") << tool.toStdString();
    }
}

} // namespace
