/*
 * Turns a decoded call into display text by matching its tool name down a chain of branches; the
 * first match picks the parameters to show and what stands in for absent ones.
 */
#include "agent/ToolCall.h"
#include "core/Text.h"

#include <algorithm>

namespace {

QString orEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

// Takes pointers so the optionals are not copied. Order is priority, and a field that is present
// but empty still wins: an empty pattern hides a filled name.
QString firstPresentOrEmpty(std::initializer_list<const std::optional<QString>*> fields) {
    for (const std::optional<QString>* field : fields) {
        if (field->has_value()) return **field;
    }
    return {};
}

} // namespace

QString ToolCall::label() const {
    if (tool == u"execute" || tool == u"lancer") return orEmpty(command);
    if (tool == u"web") return orEmpty(url);
    if (tool == u"soustache") return Text::firstCharacters(orEmpty(objectif), 70);
    static const QStringList pathTools{"read", "write", "mkdir",       "delete",    "list",
                                       "open", "check", "chronologie", "historique"};
    // Only an absent path becomes "."; an empty one given by the model stays empty.
    if (pathTools.contains(tool)) return path.value_or(QStringLiteral("."));
    if (tool == u"edit") return orEmpty(path);
    if (tool == u"move") return orEmpty(path) + QStringLiteral(" -> ") + orEmpty(to);
    if (tool == u"document")
        return orEmpty(path) + QStringLiteral(" -> ") + to.value_or(QStringLiteral("pdf"));
    if (tool == u"blender") return path.value_or(QStringLiteral("scene.py"));
    if (tool == u"base") return path.value_or(QStringLiteral("style.css"));
    if (tool == u"glob" || tool == u"grep" || tool == u"chercher")
        return firstPresentOrEmpty({&pattern, &name, &query});
    if (tool == u"skill" || tool == u"paquet" || tool == u"mcp" || tool == u"projet" ||
        tool == u"cliquer")
        return orEmpty(name);
    if (tool == u"memoire") return Text::firstCharacters(orEmpty(content), 60);
    if (tool == u"naviguer") return firstPresentOrEmpty({&url, &path});
    if (tool == u"remplir")
        return orEmpty(name) + QStringLiteral(" ← ") + Text::firstCharacters(orEmpty(content), 40);
    if (tool == u"plan") {
        if (!steps || steps->isEmpty()) return {};
        const qint64 n = steps->size();
        // Clamps the model's number to 1..n: with 4 steps, 9 gives "etape 4/4", and 0 or no number
        // gives "etape 1/4". The empty-list return above keeps n at least 1.
        const qint64 k = std::min(n, std::max<qint64>(etape.value_or(1), 1));
        return QStringLiteral("etape %1/%2").arg(k).arg(n);
    }
    // Reached by tool names without a branch, which decodeTool can let through.
    return {};
}
