/*
 * Derives each fact from the call's own fields and, for the tag, from the `running` and
 * `recovered` flags its caller supplies; nothing is kept between calls.
 */
#include "ui/main/chat/ToolBlockFacts.h"

#include "core/Diff.h"

#include <QStringList>

namespace ToolBlockFacts {

bool unrecovered(const ToolInvocation& call, bool recovered) {
    return call.isError && !recovered;
}

QString statusTag(const ToolInvocation& call, bool running, bool recovered) {
    // Running comes first, so a call in progress shows no result, whatever its error flag says.
    if (running) return QStringLiteral("[en cours]");
    if (unrecovered(call, recovered)) return QStringLiteral("[erreur]");
    // An error that gets here was recovered, since unrecovered() took the others.
    if (call.isError) return QStringLiteral("[essai]");
    return QStringLiteral("[ok]");
}

QString previewLine(const QString& output) {
    for (const QString& line : output.split(u'\n')) {
        for (const QChar c : line)
            if (c != u' ' && c != u'\t') return line;
    }
    return {};
}

std::optional<QString> viewablePage(const ToolInvocation& call) {
    if (call.isError) return std::nullopt;
    if (call.tool != u"write" && call.tool != u"edit" && call.tool != u"open") return std::nullopt;
    // Lower case serves the suffix test only: "Index.HTML" passes and is returned as written.
    const QString lower = call.label.toLower();
    if (!lower.endsWith(QLatin1String(".html")) && !lower.endsWith(QLatin1String(".htm")))
        return std::nullopt;
    return call.label;
}

ChangeCounts changeCounts(const ToolInvocation& call) {
    // An absent or empty diff counts as 0 added and 0 removed, without decoding.
    if (!call.diff || call.diff->isEmpty()) return {};
    const Diff::Stats stats = Diff::stats(Diff::decode(*call.diff));
    return {stats.added, stats.removed};
}

} // namespace ToolBlockFacts
