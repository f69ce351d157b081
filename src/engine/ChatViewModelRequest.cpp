#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"
#include "platform/DeferredSyncs.h"
#include "store/ProjectManager.h"
#include "store/ProjectStore.h"

#include <QCoroFuture>
#include <QRegularExpression>

namespace {

const QString noConclusionNote = QStringLiteral(
    "La tache s'est arretee sans conclusion du modele. Ecris « continue » pour reprendre la ou "
    "elle en etait.");
const QString interruptionNote = QStringLiteral(
    "Tache interrompue avant la fin (stop ou changement de conversation). Rien n'est perdu : "
    "renvoie la demande ou ecris « continue » pour reprendre ici.");
const QString pointMissingText = QStringLiteral("Point de restauration non cree");
const QString notSavedText = QStringLiteral("Conversation non enregistree : ");
const QString filesNotSyncedText = QStringLiteral("Fichiers non enregistres sur le disque : ");

const QString continueText = QStringLiteral(
    "Continue la tache jusqu'au bout : cree les fichiers restants, verifie, lance le resultat, "
    "puis resume.");

ChatMessage note(const QString& text) {
    ChatMessage message;
    message.role = QStringLiteral("system");
    message.content = text;
    return message;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

void ChatViewModel::reportFailure(const QString& text) {
    m_turnFailure = text;
    setStatusLine(text);
}

void ChatViewModel::clearTurnFailure() {
    if (m_turnFailure.isEmpty()) return;
    m_turnFailure.clear();
    emit statusLineChanged();
}

void ChatViewModel::failAnswer(const QUuid& id, const QString& cause) {
    update(id, [&cause](ChatMessage& m) { m.content = failureSign + cause; });
    m_answerFailure = cause;
}

void ChatViewModel::resetLiveState() {
    setStreaming(false);
    setStatusLine(QString());
    setStepStartedAt(std::nullopt);
    setStreamedChars(0);
}

bool ChatViewModel::isBoundTo(const Turn& turn) const {
    return m_project && m_project->id == turn.project.id && m_conversationId == turn.conversationId;
}

void ChatViewModel::send(QString text, Project project, QString conversationId, ChatMode mode,
                         QStringList images) {
    if (m_isStreaming) {
        if (mode != ChatMode::chat) return;
        const QList<ChatMessage>& list = messages();
        if (!list.isEmpty() && list.last().role == u"assistant" && isBlank(list.last().content))
            removeMessagesFrom(int(list.size()) - 1);
        if (m_streamTask) m_streamTask->cancel();
        m_streamTask.reset();
        resetLiveState();
    }

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() && images.isEmpty()) return;

    m_project = project;
    m_conversationId = conversationId;
    m_lastMode = mode;
    m_filesSyncFailure.reset();
    m_answerFailure.reset();
    clearTurnFailure();

    ChatMessage request;
    request.role = QStringLiteral("user");
    request.content = trimmed;
    if (!images.isEmpty()) request.images = images;
    appendMessage(request);
    persist();

    m_runToken = QUuid::createUuid();
    Turn turn{m_runToken, std::make_shared<CancellationToken>(), mode, project, conversationId,
              trimmed};
    m_streamTask = turn.cancel;
    // Marked at once, so that a second send before the turn's first step is never a second
    // turn on this engine.
    setStreaming(true);
    runTurn(std::move(turn));
}

void ChatViewModel::send(const QString& text, const Project& project, const QString& conversationId,
                         const QString& mode) {
    if (const std::optional<ChatMode> chosen = ChatModes::fromRawValue(mode))
        send(text, project, conversationId, *chosen, {});
}

QCoro::Task<> ChatViewModel::runTurn(Turn turn) {
    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    setStreaming(true);
    const QString labelText = Text::firstCharacters(turn.text, 60);
    const bool framed = turn.mode == ChatMode::agent || turn.mode == ChatMode::shell;
    // Why a restore point of the turn was not made; the first cause is the one said.
    std::optional<QString> pointFailure;
    if (framed)
        pointFailure =
            (co_await m_pm->checkpoint(turn.project.id, QStringLiteral("avant : ") + labelText))
                .failure;

    ++s_runDepth;
    switch (turn.mode) {
    case ChatMode::chat:
        co_await runChat(turn, {});
        break;
    case ChatMode::screenshot:
        co_await runScreenshot(turn);
        break;
    case ChatMode::shell:
        co_await runShell(turn);
        break;
    case ChatMode::agent: {
        const std::optional<CompactionCut> cut = lastCompactionCut();
        const int since = int(messages().size()) - (cut ? cut->index : 0);
        if (since > 100) co_await compactConversation(true);
        co_await runAgent(turn);
        const QList<ChatMessage>& list = messages();
        if (!turn.isCancelled() && !m_pendingQuestion && !m_pendingPlanApproval &&
            isBoundTo(turn) && !list.isEmpty() && list.last().role == u"assistant" &&
            isBlank(list.last().content))
            appendMessage(note(noConclusionNote));
        break;
    }
    }
    --s_runDepth;

    if (m_runToken == turn.token) {
        resetLiveState();
        // The answer is on disk before git runs: a quit while the restore point is made keeps it.
        persist();
        if (m_project && m_conversationId && !m_saveFailure)
            m_saveFailure = co_await m_pm->conversationWritten(m_project->id, *m_conversationId);
        if (framed) {
            const CheckpointOutcome after =
                co_await m_pm->checkpoint(turn.project.id, QStringLiteral("apres : ") + labelText);
            if (!pointFailure) pointFailure = after.failure;
        }
        // Why the turn failed, and what it could not keep, stays in the status once the turn
        // is over. A failure the window reported meanwhile (the project gone from the disk) is
        // the cause of the rest and stands alone.
        QStringList lost;
        // Its custom folder, if it had one, is unknown: the turn says where it worked.
        if (turn.project.recordUnreadable)
            lost << QStringLiteral("le fichier du projet est illisible : ce tour a travaille "
                                   "dans ") +
                        m_pm->workspaceURL(turn.project.id);
        if (m_answerFailure) lost << *m_answerFailure;
        if (pointFailure) lost << pointMissingText + QStringLiteral(" : ") + *pointFailure;
        if (m_saveFailure) lost << notSavedText + *m_saveFailure;
        if (m_filesSyncFailure) lost << filesNotSyncedText + *m_filesSyncFailure;
        if (!lost.isEmpty() && m_turnFailure.isEmpty()) {
            m_turnFailure = lost.join(QStringLiteral(" — "));
            setStatusLine(m_turnFailure);
        }
        genererTitreSiBesoin(turn);
    }
    if (m_streamTask == turn.cancel) m_streamTask.reset();
    emit turnFinished(turn.token);
}

void ChatViewModel::stop() {
    if (m_isStreaming && m_lastMode != ChatMode::chat) appendMessage(note(interruptionNote));
    if (m_pendingQuestion) {
        const std::function<void(QStringList)> resume = m_pendingQuestion->resume;
        if (resume) resume({});
        setPendingQuestion(std::nullopt);
    }
    // The turn's token also answers its permission wait as refused and withdraws the request.
    if (m_streamTask) m_streamTask->cancel();
    m_streamTask.reset();
    if (m_isStreaming) persist();
    resetLiveState();
}

void ChatViewModel::noteDamage(const std::optional<QString>& illisible) {
    QStringList lines;
    if (illisible)
        lines << QStringLiteral("conversation illisible : ses anciens messages restent dans ") +
                     *illisible;
    // The titles are the project's, not the conversation's: said with whichever is open.
    if (m_project)
        if (const std::optional<QString> titles = ProjectStore::titresIllisibles(m_project->id))
            lines << QStringLiteral("titres des conversations illisibles : ils restent dans ") +
                         *titles;
    const QString notice = lines.join(u'\n');
    if (notice == m_damagedNotice) return;
    m_damagedNotice = notice;
    emit damagedNoticeChanged();
}

void ChatViewModel::loadConversation(const Conversation& conversation,
                                     const std::optional<Project>& project) {
    stop();
    replaceMessages(conversation.messages);
    clearTurnFailure();
    setStatusLine(QString());
    setPendingPlanApproval(false);
    planApprovedNext = false;
    m_pm->forgetSeenFiles(conversation.project);
    m_project = project;
    m_conversationId = conversation.id;
    noteDamage(conversation.illisible);
}

void ChatViewModel::startNewChat(const std::optional<Project>& project,
                                 const std::optional<QString>& conversationId) {
    stop();
    replaceMessages({});
    clearTurnFailure();
    setStatusLine(QString());
    setPendingPlanApproval(false);
    planApprovedNext = false;
    if (project) m_pm->forgetSeenFiles(project->id);
    m_project = project;
    m_conversationId = conversationId;
    noteDamage(std::nullopt);
}

void ChatViewModel::bind(const Project& project, const QString& conversationId) {
    m_project = project;
    m_conversationId = conversationId;
}

void ChatViewModel::continueTask() {
    if (m_isStreaming || !m_project || !m_conversationId) return;
    setEscalationOffer(std::nullopt);
    send(continueText, *m_project, *m_conversationId, ChatMode::agent, {});
}

void ChatViewModel::retryLast() {
    if (m_isStreaming || !m_project || !m_conversationId) return;
    const QList<ChatMessage>& list = messages();
    int last = int(list.size()) - 1;
    while (last >= 0 && list.at(last).role != u"user")
        --last;
    if (last < 0) return;
    const ChatMessage request = list.at(last);
    removeMessagesFrom(last);
    send(request.content, *m_project, *m_conversationId, m_lastMode,
         request.images.value_or(QStringList()));
}

void ChatViewModel::persist(ProjectStore::Durability durability) {
    // The files first: once the conversation is durable, every step it keeps has its files.
    if (durability == ProjectStore::Durability::synced) {
        if (const std::optional<QString> failure = m_deferredSyncs->syncAll()) {
            const auto note = [&](std::optional<QString>& kept) {
                kept = kept ? *kept + QStringLiteral(" ; ") + *failure : *failure;
            };
            note(m_filesSyncFailure);
            // A sub-agent's writes are its caller's turn's: that turn reports them.
            if (const std::shared_ptr<ChatViewModel> parent = m_parentEngine.lock())
                note(parent->m_filesSyncFailure);
        }
    }
    if (!m_project || !m_conversationId) return;
    Conversation conversation;
    conversation.id = *m_conversationId;
    conversation.project = m_project->id;
    conversation.messages = messages();
    conversation.modified = QDateTime::currentDateTime();
    if (const std::optional<Conversation> stored =
            m_pm->listedConversation(m_project->id, *m_conversationId))
        conversation.titre = stored->titre;
    // Written on the store's writer thread; the turn's end waits for it.
    m_saveFailure = m_pm->saveConversationInBackground(conversation, durability);
    // The first save of a damaged conversation keeps its old bytes aside: the notice follows.
    if (const std::optional<Conversation> saved =
            m_pm->listedConversation(m_project->id, *m_conversationId))
        noteDamage(saved->illisible);
}

namespace {

// The title from the model's reply: its first non-empty line without the quotes, spaces and
// full stops around it.
QString titleFromReply(const std::optional<QString>& reply) {
    if (!reply) return {};
    QString line;
    for (const QString& piece : reply->split(QLatin1Char('\n'))) {
        if (!piece.isEmpty()) {
            line = piece;
            break;
        }
    }
    static const QString trimmedSet = QStringLiteral(" \"'«»“”.");
    return Text::trimmedWhere(line, [](QChar c) { return trimmedSet.contains(c); });
}

QString firstWords(const QString& text, int count) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts).mid(0, count).join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<> ChatViewModel::nameConversation(std::weak_ptr<ChatViewModel> engine, Project project,
                                              QString conversationId, QString userText,
                                              QString answerText) {
    const QString prompt = QStringLiteral("Voici le debut d'une discussion :\n\n« ") + userText +
                           QStringLiteral(" »\n\nReponse : « ") + answerText +
                           QStringLiteral(" »\n\n") +
                           QStringLiteral("Donne un titre tres court a cette discussion (3 a 5 "
                                          "mots). ") +
                           QStringLiteral("Reponds UNIQUEMENT par le titre, sans guillemets, "
                                          "sans point final.");
    const std::optional<QString> reply =
        co_await OllamaClient::shared().chatOnce(project.model, prompt, {}, 24);
    QString title = titleFromReply(reply);
    if (title.isEmpty()) title = firstWords(userText, 6);
    std::optional<QString> failure;
    if (!title.isEmpty()) {
        ProjectManager* pm = nullptr;
        if (const std::shared_ptr<ChatViewModel> self = engine.lock())
            pm = &self->pm();
        else
            co_return;
        Conversation target;
        target.id = conversationId;
        target.project = project.id;
        target.modified = QDateTime::currentDateTime();
        // Awaited with the engine let go: a titles file another program keeps is waited for
        // without holding the window's thread.
        failure = co_await pm->renommerConversationAttendu(target, title);
    }
    const std::shared_ptr<ChatViewModel> self = engine.lock();
    if (!self) co_return;
    // An automatic title that cannot be kept leaves the row on its preview, as before it, and
    // says why.
    if (failure) self->reportFailure(QStringLiteral("Titre non enregistre : ") + *failure);
    --self->m_titlesAsked;
    emit self->namingChanged();
}

void ChatViewModel::genererTitreSiBesoin(const Turn& turn) {
    // A sub-agent's conversation is deleted when it ends: its title would cost a model call for
    // nothing.
    if (m_inSubAgent) return;
    // The conversation of the turn, even when the user has opened another one meanwhile.
    const std::optional<Conversation> stored =
        m_pm->conversation(turn.project.id, turn.conversationId);
    if (!stored) return;
    if (stored->titre && !stored->titre->isEmpty()) return;
    std::optional<QString> userText;
    std::optional<QString> answerText;
    for (const ChatMessage& message : stored->messages) {
        if (!userText && message.role == u"user") userText = message.content;
        if (!answerText && message.role == u"assistant" && !message.content.isEmpty())
            answerText = message.content;
    }
    if (!userText || !answerText) return;
    ++m_titlesAsked;
    emit namingChanged();
    nameConversation(weak_from_this(), turn.project, turn.conversationId,
                     Text::firstCharacters(*userText, 400),
                     Text::firstCharacters(*answerText, 400));
}
