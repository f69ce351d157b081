#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolContext.h"
#include "agent/ToolResult.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

/// The handlers of the executable tools, by tool name. Each tool family (tools/) registers its
/// handlers into the shared registry when it is first used; a name without a handler is
/// answered like any name that is no tool. Main thread only.
class ToolRegistry {
public:
    // A handler runs one call; it never throws, every failure is a result with its error flag.
    using Handler = QCoro::Task<ToolResult> (*)(ToolCall call, ToolContext context);

    /// The registry with every built tool family, made on first use.
    static ToolRegistry& shared();

    /// The names a handler can be registered for: every tool of the catalogue but "question",
    /// which the engine answers, in dispatch order.
    static const QStringList& executableTools();

    /// Sets (or replaces) the handler of an executable tool; false, and nothing registered, for
    /// any other name.
    bool add(const QString& tool, Handler handler);

    /// The handler of exactly that name (case counts), or null.
    [[nodiscard]] Handler find(const QString& tool) const;

    /// The tools that have a handler, in dispatch order.
    [[nodiscard]] QStringList registered() const;

private:
    QHash<QString, Handler> m_handlers;
};
