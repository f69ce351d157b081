/*
 * Turns the calls of a run into the short French texts of its header. toolsOf() flattens the
 * messages into the list that of() counts and summary() names; tag(), errorText() and retryText()
 * then only word the stored counts. A failure lands in either errors or retries, so the two never
 * overlap.
 */
#include "ui/main/chat/ToolRunFacts.h"

#include "agent/ToolPresentation.h"

#include <QHash>

ToolRunFacts ToolRunFacts::of(const QList<ToolInvocation>& tools) {
    ToolRunFacts facts;
    const qsizetype count = tools.size();
    facts.actions = int(count);
    facts.caughtUp.resize(count);
    bool laterSuccess = false;
    // Walks backwards so that one flag tells whether any later call succeeded, whatever its tool.
    // For failed, ok, failed: the last counts as an error, the first as a retry.
    for (qsizetype i = count - 1; i >= 0; --i) {
        const bool failed = tools.at(i).isError;
        facts.caughtUp[i] = failed && laterSuccess;
        if (facts.caughtUp[i])
            ++facts.retries;
        else if (failed)
            ++facts.errors;
        laterSuccess = laterSuccess || !failed;
    }
    return facts;
}

QList<ToolInvocation> ToolRunFacts::toolsOf(const QList<ChatMessage>& run) {
    QList<ToolInvocation> tools;
    for (const ChatMessage& message : run)
        if (message.tools) tools.append(*message.tools);
    return tools;
}

QString ToolRunFacts::summary(const QList<ToolInvocation>& tools) {
    QStringList order;
    QHash<QString, int> counts;
    for (const ToolInvocation& call : tools) {
        // The hash has no order of its own, so this list keeps the order of first use; a fifth
        // tool is counted but not shown.
        if (!counts.contains(call.tool)) order.append(call.tool);
        ++counts[call.tool];
    }
    QStringList pieces;
    for (const QString& name : order.mid(0, 4)) {
        const int used = counts.value(name);
        pieces.append(used >= 2 ? QStringLiteral("%1 ×%2").arg(toolFrenchVerb(name)).arg(used)
                                : toolFrenchVerb(name));
    }
    return pieces.join(QStringLiteral(" · "));
}

QString ToolRunFacts::tag(bool live) const {
    if (live) return QStringLiteral("[en cours]");
    // Failures made up for do not count here: a run with retries alone reads "[ok]".
    return errors == 0 ? QStringLiteral("[ok]") : QStringLiteral("[erreur]");
}

QString ToolRunFacts::errorText() const {
    if (errors < 1) return {};
    const QString plural = errors == 1 ? QString() : QStringLiteral("s");
    return QStringLiteral("%1 erreur%2").arg(errors).arg(plural);
}

QString ToolRunFacts::retryText() const {
    if (retries < 1) return {};
    const QString plural = retries == 1 ? QString() : QStringLiteral("s");
    return QStringLiteral("%1 essai%2 raté%2 rattrapé%2").arg(retries).arg(plural);
}
