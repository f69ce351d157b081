/*
 * Builds the message list sent to the model and keeps it within bounds during a long turn. The
 * first part turns the stored conversation into model messages, starting from the last
 * compaction's digest and writing tool cards out as call and result pairs. The second part works
 * on a running turn's history: it keeps the head and the tail and replaces the middle with one
 * summary message. The running summary and the model that writes it are kept in the turn, so
 * successive trims build on each other.
 */
#include "agent/ToolCallParser.h"
#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"

namespace {

const QString summaryCloudModel = QStringLiteral("glm-5.3-flash:cloud");

OllamaMessage plainMessage(const QString& role, const QString& text) {
    return OllamaMessage(role, text);
}

// The call written in an assistant message's text: its write block, else its first JSON
// object that reads as a call, as written or repaired.
std::optional<ToolCall> callInText(const QString& text) {
    if (std::optional<ToolCall> block = parseWriteBlock(text)) return block;
    // Each candidate is tried as written before it is repaired, so a call that already decodes
    // isn't altered by the repair.
    for (const QString& candidate : jsonCandidates(stripCodeFences(text))) {
        if (std::optional<ToolCall> call = decodeTool(candidate)) return call;
        if (std::optional<ToolCall> call = decodeTool(repairedJSON(candidate))) return call;
    }
    return std::nullopt;
}

QString actionLine(const ToolCall& call) {
    return call.tool + QLatin1Char(' ') + Text::firstCharacters(call.label(), 50);
}

} // namespace

QList<OllamaMessage> ChatViewModel::historyForModel(bool excludingLast) const {
    QList<ChatMessage> taken = messages();
    // Drops the newest message, if there is one, before the cut is applied.
    if (excludingLast && !taken.isEmpty()) taken.removeLast();

    QList<OllamaMessage> history;
    // The cut comes from the full list, while the last message may have been dropped. If the
    // marker is the last of 8 messages, its index is 8 but only 7 remain, so the cut is ignored
    // and the messages before it are sent.
    if (const std::optional<CompactionCut> cut = lastCompactionCut();
        cut && cut->index <= taken.size()) {
        taken = taken.mid(cut->index);
        const QString digest = cut->digest.trimmed();
        if (!digest.isEmpty())
            history.append(plainMessage(
                QStringLiteral("user"),
                QStringLiteral("CONTEXTE — resume de la partie precedente de cette conversation "
                               "(fais-en ta memoire, ne redemande pas ce qui y figure) :\n") +
                    digest));
    }
    // The window counts conversation messages, after the cut. The digest is already in the history
    // and isn't counted, and a message with tools expands into several entries below.
    if (taken.size() > historyWindow) taken = taken.mid(taken.size() - historyWindow);

    for (const ChatMessage& message : std::as_const(taken)) {
        if (message.role == u"system") continue;
        if (message.tools && !message.tools->isEmpty()) {
            // Each card becomes an assistant call followed by a user result: two cards and a
            // closing text give five entries.
            for (const ToolInvocation& card : *message.tools) {
                QString label = card.label;
                // A double quote in the label would end the JSON string early, so it becomes a
                // single quote.
                label.replace(QLatin1Char('"'), QLatin1Char('\''));
                history.append(plainMessage(QStringLiteral("assistant"),
                                            QStringLiteral("{\"tool\":\"") + card.tool +
                                                QStringLiteral("\",\"label\":\"") + label +
                                                QStringLiteral("\"}")));
                // trimHistory recognises results by this prefix on a user message; the two must
                // change together, or calls and results could be split.
                history.append(plainMessage(QStringLiteral("user"),
                                            QStringLiteral("RESULTAT ") + card.tool +
                                                QStringLiteral(":\n") +
                                                Text::firstCharacters(card.output, 4000)));
            }
            const QString text = message.content.trimmed();
            if (!text.isEmpty()) history.append(plainMessage(QStringLiteral("assistant"), text));
            continue;
        }
        // Skips messages with nothing to send, such as an answer still empty; a user message
        // holding only images is kept.
        if (message.content.isEmpty() && !message.images) continue;
        OllamaMessage kept(message.role, message.content);
        kept.images = message.images;
        history.append(kept);
    }
    return history;
}

QCoro::Task<> ChatViewModel::trimHistory(std::shared_ptr<TurnHistory> turn, int cap) {
    // A reference into the turn, whose history is replaced as a whole at the end. Entries added
    // while the summary is awaited would be lost.
    QList<OllamaMessage>& history = turn->history;
    if (history.size() <= cap || cap < 8) co_return;
    const std::shared_ptr<ChatViewModel> self = shared_from_this();

    // A tool's result is never separated from the call it answers: results right after the
    // head stay with their call in the head, and the tail never starts on a result, which
    // then goes into the summary with its call.
    auto isResult = [&history](qsizetype at) {
        const OllamaMessage& message = history.at(at);
        return message.role() == u"tool" ||
               (message.role() == u"user" &&
                message.content.startsWith(QStringLiteral("RESULTAT ")));
    };
    // Leaves room for two head messages and the summary. With 40 messages and a cap of 20 the tail
    // starts at 23: 2 + 1 + 17 = 20. Results kept with the head add to that, and results skipped
    // at the tail shorten it.
    qsizetype tailStart = history.size() - (cap - 3);
    qsizetype headEnd = 2;
    while (headEnd < tailStart && isResult(headEnd))
        ++headEnd;
    while (tailStart < history.size() && isResult(tailStart))
        ++tailStart;
    // Nothing lies between head and tail when everything up to the tail is a result, so there is
    // nothing to sum up.
    if (headEnd >= tailStart) co_return;
    const QList<OllamaMessage> head = history.mid(0, headEnd);
    const QList<OllamaMessage> middle = history.mid(headEnd, tailStart - headEnd);
    const QList<OllamaMessage> tail = history.mid(tailStart);

    // Messages that carry a call are reduced to short action lines and their other text is left
    // out. The rest, tool results included, become notes of at most 280 characters.
    QStringList actions;
    QStringList notes;
    for (const OllamaMessage& message : middle) {
        if (message.role() == u"assistant") {
            if (message.toolCalls && !message.toolCalls->isEmpty()) {
                for (const OllamaToolCall& native : *message.toolCalls)
                    actions.append(actionLine(toolCallFromNative(native)));
                continue;
            }
            if (const std::optional<ToolCall> call = callInText(message.content)) {
                actions.append(actionLine(*call));
                continue;
            }
        }
        if (!message.content.isEmpty())
            notes.append(message.role() + QStringLiteral(": ") +
                         Text::firstCharacters(message.content, 280));
    }

    // Chosen at the first trim that gets this far and kept for the rest of the turn.
    if (!turn->summaryModel) {
        // What the client knows from its last check: trimming never waits on the server.
        const OllamaClient& client = OllamaClient::shared();
        turn->summaryModel = client.isOnline() && client.models().contains(summaryCloudModel)
                                 ? summaryCloudModel
                                 : turn->currentModel;
    }

    setStatusLine(QStringLiteral("Compactage du contexte..."));
    QString material;
    // The previous summary goes first so that the 6000 character cut falls on newer material. Its
    // message in the history is now part of the middle and would otherwise survive only as a
    // shortened note.
    if (!turn->runningSummary.isEmpty())
        material +=
            QStringLiteral("RESUME PRECEDENT :\n") + turn->runningSummary + QStringLiteral("\n\n");
    material += QStringLiteral("NOUVEAUX ELEMENTS SORTIS DU CONTEXTE :\n");
    material += actions.mid(std::max<qsizetype>(0, actions.size() - 30)).join(QLatin1Char('\n'));
    material += QLatin1Char('\n');
    material += notes.mid(std::max<qsizetype>(0, notes.size() - 20)).join(QLatin1Char('\n'));
    const QString prompt =
        QStringLiteral("Tu tiens le journal de bord d'un agent en pleine tache. Fusionne ce qui "
                       "suit en un etat des lieux DENSE (12 lignes max, pas de narration) : FAIT "
                       ": … / APPRIS (decisions, pieges, valeurs exactes) : … / RESTE : …\n\n") +
        Text::firstCharacters(material, 6000);
    const std::optional<QString> summary =
        co_await OllamaClient::shared().chatOnce(*turn->summaryModel, prompt, {}, 500);
    // If the model gives no answer, the earlier summary stays and is used again below. With no
    // summary at all, the last 15 actions stand in for it, and failing those a fixed line.
    if (summary) turn->runningSummary = *summary;

    QString summaryText;
    if (!turn->runningSummary.isEmpty())
        summaryText = QStringLiteral("ETAT DE LA TACHE (resume de ce qui est sorti du contexte — "
                                     "fais-en ta memoire, ne refais pas ce qui est FAIT) :\n") +
                      turn->runningSummary;
    else if (!actions.isEmpty())
        summaryText =
            QStringLiteral("RESUME DES ETAPES DEJA FAITES (ne les refais pas) :\n- ") +
            actions.mid(std::max<qsizetype>(0, actions.size() - 15)).join(QStringLiteral("\n- "));
    else
        summaryText = QStringLiteral("[... debut de la tache resume ...]");

    QList<OllamaMessage> trimmed = head;
    trimmed.append(plainMessage(QStringLiteral("user"), summaryText));
    trimmed.append(tail);
    turn->history = trimmed;
}
