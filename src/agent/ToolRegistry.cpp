/*
 * Maps tool names to handler functions. The shared registry is filled by registerToolFamilies on
 * first use; from then on find answers by exact name, with null for a name without a handler.
 * executableTools is both the list add accepts names from and the order registered reports them
 * in.
 */
#include "agent/ToolRegistry.h"

#include "agent/tools/ToolFamilies.h"

ToolRegistry& ToolRegistry::shared() {
    static ToolRegistry registry = [] {
        ToolRegistry built;
        registerToolFamilies(built);
        return built;
    }();
    return registry;
}

const QStringList& ToolRegistry::executableTools() {
    static const QStringList names{
        "execute", "read",     "plan",     "write",       "edit",      "mkdir",   "delete",
        "move",    "lancer",   "journal",  "arreter",     "soustache", "mcp",     "naviguer",
        "cliquer", "remplir",  "lirepage", "chronologie", "web",       "paquet",  "chercher",
        "skill",   "base",     "check",    "open",        "list",      "memoire", "historique",
        "projet",  "document", "blender",  "carte",       "glob",      "grep",
    };
    return names;
}

bool ToolRegistry::add(const QString& tool, Handler handler) {
    if (!handler || !executableTools().contains(tool)) return false;
    m_handlers.insert(tool, handler);
    return true;
}

ToolRegistry::Handler ToolRegistry::find(const QString& tool) const {
    return m_handlers.value(tool, nullptr);
}

QStringList ToolRegistry::registered() const {
    QStringList names;
    // Walks the fixed list because a QHash has no stable order of its own.
    for (const QString& tool : executableTools()) {
        if (m_handlers.contains(tool)) names.append(tool);
    }
    return names;
}
