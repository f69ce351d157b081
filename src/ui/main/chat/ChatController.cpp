/*
 * Presents a `ChatViewModel` to the chat views as plain strings, maps and lists, and passes their
 * actions back to it. Engine signals are mostly folded into one `stateChanged`, upon which the
 * views read the getters again. Transcript changes arrive through the items model and lead to
 * `transcriptChanged`, which compares them with a small snapshot to tell growth, streaming and a
 * newly loaded conversation apart. The plan, the prompt rail and the preview address are cached,
 * and each signals only when its value differs. The engine may be null, in which case the getters
 * return empty values and the actions do nothing.
 */
#include "ui/main/chat/ChatController.h"

#include "core/TextCuts.h"
#include "engine/ChatViewModel.h"
#include "models/OllamaClient.h"
#include "ui/main/chat/PlanProgress.h"
#include "ui/main/chat/QuestionChoice.h"
#include "ui/main/chat/ThreadRail.h"
#include "ui/main/chat/TranscriptSlots.h"

namespace {

QString stateName(PlanProgress::StepState state) {
    switch (state) {
    case PlanProgress::StepState::done:
        return QStringLiteral("done");
    case PlanProgress::StepState::inProgress:
        return QStringLiteral("inProgress");
    case PlanProgress::StepState::toDo:
        break;
    }
    return QStringLiteral("toDo");
}

// Only the project's own preview server, on this machine, may fill the inline page.
bool isLocalPreview(const QUrl& url) {
    const QString host = url.host();
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           (host == u"127.0.0.1" || host == u"localhost" || host == u"::1");
}

// The rail's geometry for `count` requests, as the view reads it.
QVariantMap railFor(int count) {
    const ThreadRail::Geometry geometry = ThreadRail::geometry(count);
    return {{QStringLiteral("shown"), geometry.shown},
            {QStringLiteral("spacing"), geometry.spacing},
            {QStringLiteral("cellHeight"), geometry.cellHeight},
            {QStringLiteral("cellWidth"), geometry.cellWidth},
            {QStringLiteral("tickLength"), geometry.tickLength},
            {QStringLiteral("currentTickLength"), geometry.currentTickLength},
            {QStringLiteral("thickness"), geometry.thickness},
            {QStringLiteral("currentThickness"), geometry.currentThickness}};
}

} // namespace

ChatController::ChatController(QObject* parent)
    : QObject(parent)
    , m_rail(railFor(0)) {
    // Connected once for the controller's lifetime: the model is a member, and a change of engine
    // only changes its source.
    connect(&m_items, &ChatItemsModel::transcriptChanged, this, &ChatController::transcriptChanged);
}

ChatController::~ChatController() = default;

void ChatController::setEngine(ChatViewModel* engine) {
    if (m_engine == engine) return;
    // Without this, the former engine's signals would still refresh the views, and returning to an
    // engine shown before would connect it twice.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_engine = engine;
    if (engine) {
        // One signal stands for many properties: a slot such as `statusSlot` depends on several
        // engine values at once, so all of them are read again together.
        const auto changed = [this] { emit stateChanged(); };
        m_connections = {
            connect(engine, &ChatViewModel::isStreamingChanged, this, changed),
            connect(engine, &ChatViewModel::statusLineChanged, this,
                    [this] {
                        emit stateChanged();
                        emit scrollToEnd();
                    }),
            connect(engine, &ChatViewModel::stepStartedAtChanged, this, changed),
            connect(engine, &ChatViewModel::damagedNoticeChanged, this, changed),
            connect(engine, &ChatViewModel::streamedCharsChanged, this, changed),
            connect(engine, &ChatViewModel::pendingPlanApprovalChanged, this, changed),
            connect(engine, &ChatViewModel::escalationOfferChanged, this, changed),
            connect(engine, &ChatViewModel::workspaceRevisionChanged, this,
                    [this] {
                        // A new workspace revision can mean the page has changed under the same
                        // path, so its address is asked for again.
                        emit stateChanged();
                        lookUpPreview();
                    }),
            connect(engine, &ChatViewModel::pendingQuestionChanged, this,
                    [this] {
                        // The question card has its own signal, but a pending question also
                        // decides `statusSlot`, hence the second one.
                        emit questionChanged();
                        emit stateChanged();
                    }),
            connect(engine, &ChatViewModel::planRevisionChanged, this,
                    &ChatController::refreshPlan),
        };
    }
    // Comes after `m_engine` is set, because `transcriptChanged` reads the messages from that
    // pointer and not from the model.
    m_items.setSource(engine ? engine->transcript() : nullptr);
    emit questionChanged();
    emit stateChanged();
}

void ChatController::setPreviewLookup(PreviewLookup lookup) {
    m_previewLookup = std::move(lookup);
    // Forces the next comparison in `lookUpPreview` to differ, so the new function is asked even
    // when path and revision have not moved. The lookup counter then makes any answer from the
    // former function arrive too late to count.
    m_previewRevision = -1;
    lookUpPreview();
}

void ChatController::setHasProject(bool has) {
    if (m_hasProject == has) return;
    m_hasProject = has;
    emit projectChanged();
    // `actionSlot` also depends on whether there is a project, so the state has to be read again
    // along with the project properties.
    emit stateChanged();
}

void ChatController::setProjectName(const QString& name) {
    if (m_projectName == name) return;
    m_projectName = name;
    emit projectChanged();
}

QString ChatController::welcomeTitle() const {
    return TranscriptSlots::welcomeTitle(m_projectName);
}

QVariantList ChatController::suggestions() {
    QVariantList cards;
    for (const TranscriptSlots::Suggestion& card : TranscriptSlots::suggestions())
        cards.append(QVariantMap{{QStringLiteral("icon"), card.icon},
                                 {QStringLiteral("tint"), card.tint},
                                 {QStringLiteral("title"), card.title},
                                 {QStringLiteral("prompt"), card.prompt}});
    return cards;
}

bool ChatController::isEmpty() const {
    // No engine and an engine with no messages look the same to the views: an empty chat.
    return !m_engine || m_engine->messages().isEmpty();
}

bool ChatController::isStreaming() const {
    return m_engine && m_engine->isStreaming();
}

QString ChatController::statusLine() const {
    return m_engine ? m_engine->statusLine() : QString();
}

QString ChatController::turnFailure() const {
    return m_engine ? m_engine->turnFailure() : QString();
}

QString ChatController::damagedNotice() const {
    return m_engine ? m_engine->damagedNotice() : QString();
}

QDateTime ChatController::stepStartedAt() const {
    return m_engine ? m_engine->stepStartedAtValue() : QDateTime();
}

qint64 ChatController::streamedChars() const {
    return m_engine ? m_engine->streamedChars() : 0;
}

QString ChatController::statusSlot() const {
    if (!m_engine) return {};
    const QList<ChatMessage>& messages = m_engine->messages();
    // The last message is passed as an optional, since calling `last()` on an empty list is not
    // allowed.
    const std::optional<ChatMessage> last =
        messages.isEmpty() ? std::nullopt : std::optional(messages.last());
    // `TranscriptSlots` makes the choice; this method only gathers its inputs and names the
    // outcome. An empty string means that nothing is shown.
    switch (TranscriptSlots::status(m_engine->hasPendingQuestion(), m_engine->isStreaming(), last,
                                    m_engine->pendingPlanApproval(),
                                    !m_engine->turnFailure().isEmpty())) {
    case TranscriptSlots::Status::question:
        return QStringLiteral("question");
    case TranscriptSlots::Status::status:
        return QStringLiteral("status");
    case TranscriptSlots::Status::done:
        return QStringLiteral("done");
    case TranscriptSlots::Status::failed:
        return QStringLiteral("failed");
    case TranscriptSlots::Status::none:
        break;
    }
    return {};
}

QString ChatController::actionSlot() const {
    if (!m_engine) return {};
    // At most one action comes out, even when several conditions hold, for instance an escalation
    // offer and an unfinished task together.
    switch (TranscriptSlots::action(m_engine->pendingPlanApproval(), m_engine->isStreaming(),
                                    m_engine->escalationOffer().has_value(), m_hasProject,
                                    m_engine->shouldOfferContinue())) {
    case TranscriptSlots::Action::plan:
        return QStringLiteral("plan");
    case TranscriptSlots::Action::escalation:
        return QStringLiteral("escalation");
    case TranscriptSlots::Action::resume:
        return QStringLiteral("continue");
    case TranscriptSlots::Action::none:
        break;
    }
    return {};
}

QString ChatController::escalationLabel() const {
    // The second test protects the dereference below, as the label may be read while no offer
    // stands.
    if (!m_engine || !m_engine->escalationOffer()) return {};
    return QStringLiteral("Reprendre avec ") +
           OllamaClient::nomAffichage(*m_engine->escalationOffer());
}

int ChatController::workspaceRevision() const {
    return m_engine ? m_engine->workspaceRevision() : 0;
}

QVariantMap ChatController::question() const {
    // An empty map tells the view that there is no question.
    if (!m_engine || !m_engine->pendingQuestion()) return {};
    const ChatViewModel::PendingQuestion& asked = *m_engine->pendingQuestion();
    // The card shows a bounded head of the options: one it does not show is never ticked.
    const int shown = int(std::min(asked.options.size(), TextCuts::itemsShown));
    QVariantList initial;
    for (const int index : QuestionChoice::initial(asked.recommendedIndex, shown))
        initial.append(index);
    return {{QStringLiteral("id"), asked.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("text"), asked.text},
            // Only what the card shows crosses into the view: a model may ask thousands.
            {QStringLiteral("options"), TextCuts::shownItems(asked.options)},
            {QStringLiteral("optionCount"), int(asked.options.size())},
            {QStringLiteral("recommended"), asked.recommendedIndex.value_or(-1)},
            {QStringLiteral("multiple"), asked.multiple},
            {QStringLiteral("initial"), initial}};
}

void ChatController::approvePlan() {
    if (m_engine) m_engine->approvePlan();
}

void ChatController::continueTask() {
    if (m_engine) m_engine->continueTask();
}

void ChatController::retryLast() {
    if (m_engine) m_engine->retryLast();
}

void ChatController::stop() {
    // A click that arrives just after the turn has ended is ignored here and does not reach the
    // engine.
    if (m_engine && m_engine->isStreaming()) m_engine->stop();
}

void ChatController::acceptEscalation() {
    if (!m_engine) return;
    const std::optional<QString> offer = m_engine->escalationOffer();
    // The offer may have been withdrawn between the display of the button and the click.
    if (!offer) return;
    // The order matters: the accepted choice is stored and the offer cleared before `continueTask`
    // runs, so the continued task starts with both already in place.
    m_engine->acceptedEscalation = *offer;
    m_engine->setEscalationOffer(std::nullopt);
    m_engine->continueTask();
}

void ChatController::answerQuestion(const QVariantList& selected) {
    if (!m_engine || !m_engine->pendingQuestion()) return;
    QList<int> ticked;
    for (const QVariant& index : selected)
        ticked.append(index.toInt());
    // Indices refer to the engine's full option list. They match what the view ticked because the
    // card shows the head of that same list, with positions unchanged.
    const QStringList choices =
        QuestionChoice::answer(m_engine->pendingQuestion()->options, ticked);
    // With nothing chosen the question stays pending, and the user can still answer it.
    if (choices.isEmpty()) return;
    m_engine->answerQuestion(choices);
}

void ChatController::inspect(const QString& toolId) {
    if (!m_engine) return;
    // Parsed once so that ids are compared as values, whatever the case or braces of the text.
    const QUuid wanted(toolId);
    for (const ChatMessage& message : m_engine->messages()) {
        if (!message.tools) continue;
        for (const ToolInvocation& call : *message.tools)
            if (call.id == wanted) {
                // Returns right after the signal: the first match ends the search, and the loops
                // do not resume over the list once the slots have run.
                emit inspectRequested(call);
                return;
            }
    }
}

void ChatController::transcriptChanged() {
    // A local copy, which costs little because Qt lists share their data, keeps the messages
    // steady while the signals below run.
    const QList<ChatMessage> messages = m_engine ? m_engine->messages() : QList<ChatMessage>();
    const QUuid firstId = messages.isEmpty() ? QUuid() : messages.first().id;
    const QString lastContent = messages.isEmpty() ? QString() : messages.last().content;
    // True for a shorter transcript as well, since any change of count makes the view scroll.
    const bool grew = messages.size() != m_shownCount;
    const bool streamed = lastContent != m_shownLastContent;
    // The first message's id stands for the conversation. It also differs when an empty chat
    // receives its first message, so that case is reported as loaded and not as an added request.
    const bool loaded = firstId != m_shownFirstId;
    bool requested = false;
    // Only messages past the former count are examined: with 4 shown and 6 now, indices 4 and 5
    // are checked for a user message. After a load the loop is skipped, because old requests are
    // not new ones.
    for (qsizetype i = std::max<qsizetype>(0, m_shownCount); !loaded && i < messages.size(); ++i)
        requested = requested || messages.at(i).role == QLatin1String("user");
    // The snapshot is updated before any signal, so a slot that leads back here compares with the
    // current transcript and does not announce the same change twice.
    m_shownCount = messages.size();
    m_shownLastContent = lastContent;
    m_shownFirstId = firstId;

    emit stateChanged();
    // The refreshes come before the three signals below, so their slots find the plan and the
    // rail's prompts up to date.
    refreshPlan();
    refreshPrompts();
    lookUpPreview();
    if (grew || streamed) emit scrollToEnd();
    if (requested) emit requestAdded();
    if (loaded) emit conversationLoaded();
}

void ChatController::refreshPlan() {
    QVariantMap plan;
    const std::optional<ToolInvocation> live = m_engine ? m_engine->livePlan() : std::nullopt;
    // A missing plan or one without steps leaves the map empty, which clears a plan shown earlier.
    if (live && live->steps && !live->steps->isEmpty()) {
        const PlanProgress progress = PlanProgress::of(*live);
        // A bounded head of bounded steps, whatever the model laid out.
        const QStringList shown = TextCuts::shownItems(progress.steps);
        QVariantList steps;
        // `i` indexes both the shown texts and `progress.state`, which works because the shown
        // steps are the first ones in unchanged order.
        for (int i = 0; i < shown.size(); ++i)
            steps.append(QVariantMap{{QStringLiteral("text"), shown.at(i)},
                                     {QStringLiteral("state"), stateName(progress.state(i))}});
        plan = {{QStringLiteral("id"), live->id.toString(QUuid::WithoutBraces)},
                {QStringLiteral("text"), progress.text()},
                {QStringLiteral("fraction"), progress.fraction()},
                {QStringLiteral("finished"), progress.finished},
                {QStringLiteral("steps"), steps},
                {QStringLiteral("more"), TextCuts::listNote(shown.size(), progress.steps.size())}};
    }
    // This runs on each transcript change, so comparing whole maps spares the view a rebuild for
    // every streamed token.
    if (plan == m_plan) return;
    m_plan = plan;
    emit planChanged();
}

void ChatController::refreshPrompts() {
    const QList<ChatMessage> prompts =
        ThreadRail::userPrompts(m_engine ? m_engine->messages() : QList<ChatMessage>());
    // Tokens stream into answers: the requests, and their bubbles, rarely change.
    if (prompts == m_promptMessages) return;
    m_promptMessages = prompts;
    m_railPrompts.set(prompts);
    const QVariantMap rail = railFor(int(prompts.size()));
    // New prompts do not always move the rail: when the geometry comes out the same, only the
    // prompt model is updated.
    const bool railMoved = rail != m_rail;
    m_rail = rail;
    if (railMoved) emit railChanged();
}

// Finds the address of the page the transcript points to, and may finish long after the call.
// Callers drop the returned task, as a QCoro coroutine starts at once and runs on without it.
QCoro::Task<> ChatController::lookUpPreview() {
    const QString path = m_items.previewPath();
    const int revision = workspaceRevision();
    if (path == m_previewPath && revision == m_previewRevision) co_return;
    const bool samePath = path == m_previewPath;
    // Recorded before the wait, so repeated calls during a running lookup return above and do not
    // ask again.
    m_previewPath = path;
    m_previewRevision = revision;
    // Another page's address must not linger, so it is cleared at once. For the same path at a new
    // revision the old address stays until the answer comes, and the preview does not blink.
    if (!samePath) {
        m_previewUrl = QUrl();
        emit previewChanged();
    }
    // Counted even when the path is empty, which cancels a lookup still waiting for the former
    // page.
    const int lookup = ++m_previewLookups;
    std::optional<QUrl> address;
    QPointer<ChatController> self(this);
    if (!path.isEmpty() && m_previewLookup) {
        // `setPreviewLookup` may replace the member during the wait; the copy in the coroutine
        // frame keeps the called function and its captures alive.
        const PreviewLookup lookUp = m_previewLookup;
        address = co_await lookUp(path);
    }
    // A newer lookup has taken over.
    if (!self || lookup != m_previewLookups) co_return;
    // A missing address and one that is not local both end as an empty URL, so the inline page is
    // not shown for either.
    const QUrl url = address && isLocalPreview(*address) ? *address : QUrl();
    if (url == m_previewUrl) co_return;
    m_previewUrl = url;
    emit previewChanged();
}
