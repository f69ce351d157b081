/*
 * Shortens what the model sees of a long conversation by summing up its older part in a system
 * message, the marker. Compaction gathers the messages since the last marker, asks a model for a
 * digest and inserts a new marker before the sixth message from the end. The position of the cut
 * isn't stored apart: it is found again by scanning the messages for the newest marker, whose text
 * below the first line is the digest. That digest goes into the next compaction, so earlier
 * content is carried forward.
 */
#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"
#include "store/ProjectManager.h"

#include <QCoroFuture>

namespace {

// lastCompactionCut knows a marker by this prefix alone, so markerLine must keep starting with it,
// and markers in saved conversations are no longer found if it changes.
const QString markerStart = QStringLiteral("✦ Conversation compactee");
const QString markerLine = QStringLiteral(
    "✦ Conversation compactee — l'essentiel est resume pour le modele, les anciens messages "
    "restent lisibles au-dessus.\n");
const QString compactionCloudModel = QStringLiteral("glm-5.3-flash:cloud");

// Inserts the marker before its anchor message; false when the anchor is gone.
bool insertBefore(QList<ChatMessage>& messages, const QUuid& anchor, const ChatMessage& marker) {
    for (qsizetype at = 0; at < messages.size(); ++at) {
        if (messages.at(at).id != anchor) continue;
        messages.insert(at, marker);
        return true;
    }
    return false;
}

} // namespace

// Scans from the end so that the newest of several markers wins. The index returned is the message
// after the marker: a marker at 14 gives 15, which equals the list size when the marker comes
// last.
std::optional<ChatViewModel::CompactionCut> ChatViewModel::lastCompactionCut() const {
    const QList<ChatMessage>& list = messages();
    for (qsizetype at = list.size() - 1; at >= 0; --at) {
        const ChatMessage& message = list.at(at);
        if (message.role != u"system" || !message.content.startsWith(markerStart)) continue;
        QStringList lines = message.content.split(QLatin1Char('\n'));
        lines.removeFirst();
        return CompactionCut{int(at) + 1, lines.join(QLatin1Char('\n'))};
    }
    return std::nullopt;
}

int ChatViewModel::messagesSinceCompaction() const {
    const std::optional<CompactionCut> cut = lastCompactionCut();
    return int(messages().size()) - (cut ? cut->index : 0);
}

QCoro::Task<> ChatViewModel::compactConversation(bool force) {
    // Forcing skips only the streaming check. A second compaction is still turned away while one
    // is running, as is a conversation that is too short.
    if ((!force && m_isStreaming) || m_isCompacting) co_return;
    const std::optional<CompactionCut> cut = lastCompactionCut();
    const int begin = cut ? cut->index : 0;
    const QList<ChatMessage> list = messages();
    const int count = int(list.size());
    // At least 13 messages are needed. With exactly 13 and no earlier marker, messages 0 to 6 are
    // summed up and the last 6 stay as they are.
    if (count - begin <= 12) co_return;
    // Keeps this object alive while the coroutine is suspended on the model or on the disk.
    const std::shared_ptr<ChatViewModel> self = shared_from_this();

    setCompacting(true);
    // The marker goes into the conversation shown now, before the message that is then the
    // sixth from the end, wherever that message is once the summary is back.
    const QUuid anchor = list.at(count - 6).id;
    const std::optional<Project> project = m_project;
    const std::optional<QString> conversationId = m_conversationId;

    QStringList lines;
    if (cut && !cut->digest.trimmed().isEmpty())
        lines.append(QStringLiteral("RESUME PRECEDENT :\n") + cut->digest);
    for (int at = begin; at <= count - 7; ++at) {
        const ChatMessage& message = list.at(at);
        for (const ToolInvocation& card : message.tools.value_or(QList<ToolInvocation>())) {
            lines.append(QStringLiteral("outil ") + card.tool + QLatin1Char(' ') +
                         Text::firstCharacters(card.label, 60) + QStringLiteral(" -> ") +
                         (card.isError ? QStringLiteral("erreur") : QStringLiteral("ok")));
        }
        const QString text = message.content.trimmed();
        if (message.role != u"system" && !text.isEmpty())
            lines.append(message.role + QStringLiteral(": ") + Text::firstCharacters(text, 300));
    }

    QString model = project ? project->model : ProjectManager::defaultModel();
    OllamaClient& client = OllamaClient::shared();
    // What the client knows from its last check: compacting never waits on the server.
    if (client.isOnline() && client.models().contains(compactionCloudModel))
        model = compactionCloudModel;

    const QString prompt =
        QStringLiteral("Resume cette conversation entre un utilisateur et un agent de codage en "
                       "un etat des lieux DENSE et REUTILISABLE (15 lignes max, pas de narration) "
                       ": OBJECTIF : … / FAIT : … / DECISIONS ET PREFERENCES DE L'UTILISATEUR : … "
                       "/ FICHIERS DU PROJET : … / RESTE OUVERT : …\n\n") +
        Text::firstCharacters(
            lines.mid(std::max<qsizetype>(0, lines.size() - 90)).join(QLatin1Char('\n')), 9000);
    std::optional<QString> summary = co_await client.chatOnce(model, prompt, {}, 600);
    // Without an answer from the model the marker is still written, with the last 20 gathered
    // lines as its digest.
    if (!summary)
        summary = QStringLiteral("Points recents :\n- ") +
                  lines.mid(std::max<qsizetype>(0, lines.size() - 20)).join(QStringLiteral("\n- "));

    ChatMessage marker;
    marker.role = QStringLiteral("system");
    // markerLine ends with a line break, so dropping the first line in lastCompactionCut gives
    // back exactly this summary.
    marker.content = markerLine + *summary;

    // Project and conversation may both have changed during the wait, so they are compared with
    // the copies taken before it. If the anchor message has been removed since, no marker is
    // inserted.
    if (m_project && project && m_project->id == project->id &&
        m_conversationId == conversationId) {
        const QList<ChatMessage>& now = messages();
        for (int at = 0; at < now.size(); ++at) {
            if (now.at(at).id != anchor) continue;
            m_transcript->insertMessage(at, marker);
            emit messagesSinceCompactionChanged();
            persist();
            break;
        }
    } else if (project && conversationId) {
        // The user opened another conversation meanwhile: the summary still belongs to the one
        // it was made for, which is changed on disk only.
        if (std::optional<Conversation> stored = m_pm->conversation(project->id, *conversationId)) {
            if (insertBefore(stored->messages, anchor, marker)) {
                std::optional<QString> failure = m_pm->saveConversationInBackground(*stored);
                // The write is awaited only when the save was accepted, so one message reports
                // either kind of failure.
                if (!failure)
                    failure = co_await m_pm->conversationWritten(project->id, *conversationId);
                if (failure) reportFailure(QStringLiteral("Resume non enregistre : ") + *failure);
            }
        }
    }
    // Every path after setCompacting(true) must reach this line, or the check at the top would
    // refuse all later compactions.
    setCompacting(false);
}
