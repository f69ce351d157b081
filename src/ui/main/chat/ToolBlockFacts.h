#pragma once

#include "store/ToolInvocation.h"

#include <QString>
#include <optional>

/// What a tool block shows of one call beside its name: the tag, the first line of output,
/// the page it can open and the counts of changed lines. Derived at every drawing.
namespace ToolBlockFacts {

/// A failed call that no later call of its run made up for.
bool unrecovered(const ToolInvocation& call, bool recovered);
/// "[en cours]", "[erreur]", "[essai]" (a failure made up for) or "[ok]".
QString statusTag(const ToolInvocation& call, bool running, bool recovered);
/// The first line of the output that holds more than spaces and tabs, as it stands.
QString previewLine(const QString& output);
/// The label of a successful write, edit or open of a web page.
std::optional<QString> viewablePage(const ToolInvocation& call);

struct ChangeCounts {
    int added = 0;
    int removed = 0;
};
ChangeCounts changeCounts(const ToolInvocation& call);

} // namespace ToolBlockFacts
