/*
 * Puts permission requests and questions to the user and suspends the calling coroutine until an
 * answer or a stop arrives. A request made by a sub-agent climbs to its parent engine, where it
 * waits for the sheet of its kind to be free and is then shown as the pending request. The
 * window's accept, refuse or answer call reaches the waiting coroutine through a OneShot held by
 * the request's callbacks. Cancelling the turn answers the same OneShot, so a stopped turn doesn't
 * stay suspended. Auto-approval returns before anything is shown.
 */
#include "core/SignalOnce.h"
#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "engine/OneShot.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Every argument the call carries, whole: what the user consents to is what will run.
QString detailsOf(const ToolCall& call) {
    QList<std::pair<QString, QString>> fields;
    auto add = [&fields](const char* key, const std::optional<QString>& value) {
        if (value) fields.append({QString::fromLatin1(key), *value});
    };
    add("command", call.command);
    add("path", call.path);
    add("to", call.to);
    add("url", call.url);
    add("name", call.name);
    add("query", call.query);
    add("pattern", call.pattern);
    add("objectif", call.objectif);
    add("old", call.old);
    add("new", call.new_);
    add("content", call.content);
    // An object or array is shown as indented JSON; other values use their plain string form,
    // since QJsonDocument only holds objects and arrays.
    if (call.arguments) {
        const QJsonValue value = call.arguments->toJson();
        const QByteArray text =
            value.isObject()  ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)
            : value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                              : call.arguments->toString().toUtf8();
        fields.append({QStringLiteral("arguments"), QString::fromUtf8(text).trimmed()});
    }
    // A lone argument is shown without its key: a call with just a command gives the bare command,
    // while one with a path and content gives two "key : value" entries.
    if (fields.size() == 1) return fields.first().second;
    QStringList lines;
    for (const auto& [key, value] : fields)
        lines.append(key + QStringLiteral(" : ") + value);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QCoro::Task<bool> ChatViewModel::requestPermission(ToolCall call,
                                                   std::shared_ptr<CancellationToken> cancel) {
    // Auto-approval is tested before cancellation, so this can return true for a stopped turn;
    // runShell checks for the stop itself afterwards.
    if (m_autoApprove) co_return true;
    if (cancel && cancel->isCancelled()) co_return false;
    // A sub-agent asks the user where its parent asks: nobody watches the sub-agent's engine.
    if (const std::shared_ptr<ChatViewModel> parent = m_parentEngine.lock()) {
        // The parent runs the same checks with its own settings, so its auto-approval also covers
        // a sub-agent that has none.
        const bool granted = co_await parent->requestPermission(std::move(call), cancel);
        co_return granted;
    }

    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    if (!co_await waitForFreeSheet(false, cancel)) co_return false;
    auto wait = std::make_shared<OneShot>();
    PermissionRequest request;
    request.tool = call.tool;
    request.label = call.label();
    request.details = detailsOf(call);
    request.onAccept = [wait] { wait->answer(true); };
    request.onRefuse = [wait] { wait->answer(false); };
    // Taken before the request is moved away. The stop handler compares it so that it withdraws
    // this request and not another one shown since.
    const QUuid id = request.id;
    setPendingPermission(std::move(request));

    // A stopped turn answers its own request as refused and takes it back from the window.
    QMetaObject::Connection onStop;
    if (cancel) {
        onStop = connect(cancel.get(), &CancellationToken::cancelled, wait.get(), [this, wait, id] {
            if (m_pendingPermission && m_pendingPermission->id == id)
                setPendingPermission(std::nullopt);
            wait->answer(false);
        });
    }
    // The answer may already have come while the request was being shown or the stop was being
    // connected. Waiting for a signal that has already fired would suspend the turn for good.
    if (!wait->isAnswered()) co_await SignalOnce(wait.get(), &OneShot::answered);
    // The connection's lambda holds the OneShot, so without this it would live as long as the
    // cancellation token.
    disconnect(onStop);
    // A stop that comes after the user accepted still counts as a refusal.
    co_return wait->granted() && !(cancel && cancel->isCancelled());
}

void ChatViewModel::acceptPermission() {
    if (!m_pendingPermission) return;
    // The copy keeps the callback alive once the pending request is cleared, and the answer goes
    // to the request that was on screen even if a waiting one takes its place at once.
    const PermissionRequest request = *m_pendingPermission;
    setPendingPermission(std::nullopt);
    if (request.onAccept) request.onAccept();
}

void ChatViewModel::refusePermission() {
    if (!m_pendingPermission) return;
    const PermissionRequest request = *m_pendingPermission;
    setPendingPermission(std::nullopt);
    if (request.onRefuse) request.onRefuse();
}

// Leaves the pending question in place, because askUserQuestion clears it once resumed. The
// callback is copied first since that clearing can destroy the stored one while it runs. An empty
// list of choices is read as an interruption.
void ChatViewModel::answerQuestion(const QStringList& choices) {
    if (!m_pendingQuestion || !m_pendingQuestion->resume) return;
    const std::function<void(QStringList)> resume = m_pendingQuestion->resume;
    resume(choices);
}

namespace {

ToolResult questionResult(const QString& label, const QString& output, bool isError) {
    ToolResult result;
    result.tool = QStringLiteral("question");
    result.label = label;
    result.output = output;
    result.isError = isError;
    return result;
}

} // namespace

QCoro::Task<ToolResult> ChatViewModel::askUserQuestion(ToolCall call,
                                                       std::shared_ptr<CancellationToken> cancel) {
    const QString text =
        call.content.value_or(call.objectif.value_or(QStringLiteral("Que choisis-tu ?")));
    // Options made of spaces and tabs are dropped; the others keep their exact text, which the
    // recommended option must match.
    QStringList options;
    for (const QString& option : call.options.value_or(QStringList())) {
        if (!Text::trimmedWhere(QStringView(option), [](QChar c) {
                 return c == u' ' || c == u'\t';
             }).isEmpty())
            options.append(option);
    }
    const QString label = Text::firstCharacters(text, 70);
    if (options.size() < 2)
        co_return questionResult(
            label, QStringLiteral("Fournis 'options' : 2 a 4 choix concrets. Repose ta question."),
            true);

    // The index counts within the filtered options: with "A", a blank and "B", recommending "B"
    // gives 1. A recommendation that matches none leaves this unset.
    std::optional<int> recommended;
    if (call.recommande) {
        const qsizetype at = options.indexOf(*call.recommande);
        if (at >= 0) recommended = int(at);
    }

    // Nobody is asked here: the recommended option is taken, or the first one if there is none. At
    // least two options exist at this point, so index 0 is valid.
    if (m_autoApprove) {
        const QString chosen = options.at(recommended.value_or(0));
        co_return questionResult(
            label,
            QStringLiteral("Personne ne surveille cette mission : ton option ") +
                QStringLiteral("recommandee est retenue — « ") + chosen +
                QStringLiteral(" ». Continue avec ce choix."),
            false);
    }

    if (const std::shared_ptr<ChatViewModel> parent = m_parentEngine.lock()) {
        ToolResult answer = co_await parent->askUserQuestion(std::move(call), cancel);
        co_return answer;
    }

    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    if (!co_await waitForFreeSheet(true, cancel))
        co_return questionResult(label, QStringLiteral("(question interrompue)"), true);
    setStatusLine(QStringLiteral("Question posee — en attente de ton choix"));
    auto wait = std::make_shared<OneShot>();
    PendingQuestion question;
    question.text = text;
    question.options = options;
    question.recommendedIndex = recommended;
    question.multiple = call.multiple.value_or(false);
    question.resume = [wait](QStringList choices) { wait->answer(true, std::move(choices)); };
    const QUuid id = question.id;
    setPendingQuestion(std::move(question));

    QMetaObject::Connection onStop;
    if (cancel) {
        // Connecting doesn't replay a cancellation that has already happened, for instance while
        // the question was being shown, so it is checked by hand.
        if (cancel->isCancelled()) wait->answer(true, {});
        onStop = connect(cancel.get(), &CancellationToken::cancelled, wait.get(),
                         [wait] { wait->answer(true, {}); });
    }
    if (!wait->isAnswered()) co_await SignalOnce(wait.get(), &OneShot::answered);
    disconnect(onStop);
    // Whether answered or stopped, the question is taken down here, which lets the next one
    // waiting in waitForFreeSheet through.
    if (m_pendingQuestion && m_pendingQuestion->id == id) setPendingQuestion(std::nullopt);

    const QStringList answers = wait->choices();
    if (answers.isEmpty())
        co_return questionResult(label, QStringLiteral("(question interrompue)"), true);
    co_return questionResult(
        label,
        QStringLiteral("Choix de l'utilisateur : ") + answers.join(QStringLiteral(" ; ")) +
            QStringLiteral(". ") +
            QStringLiteral("Continue la tache avec ce choix, sans le remettre en question."),
        false);
}

// Permissions and questions are waited for separately, so one kind doesn't block the other. False
// means the turn was cancelled. Callers must set their request with no await in between, or
// another sub-agent could take the sheet first.
QCoro::Task<bool> ChatViewModel::waitForFreeSheet(bool question,
                                                  std::shared_ptr<CancellationToken> cancel) {
    // Sub-agents running side by side share their parent's one sheet: each waits its turn
    // rather than replace a request that is still shown.
    auto shown = [this, question] {
        return question ? m_pendingQuestion.has_value() : m_pendingPermission.has_value();
    };
    // One change wakes all the waiters, and the first to run may fill the sheet again, so the
    // state is tested afresh after each wake-up.
    while (shown()) {
        if (cancel && cancel->isCancelled()) co_return false;
        // A new OneShot for each round: destroying it at the end of the round also drops both
        // connections made to it.
        const auto freed = std::make_unique<OneShot>();
        OneShot* wait = freed.get();
        connect(this,
                question ? &ChatViewModel::pendingQuestionChanged
                         : &ChatViewModel::pendingPermissionChanged,
                wait, [wait] { wait->answer(true); });
        if (cancel)
            connect(cancel.get(), &CancellationToken::cancelled, wait,
                    [wait] { wait->answer(false); });
        co_await SignalOnce(wait, &OneShot::answered);
    }
    co_return !(cancel && cancel->isCancelled());
}
