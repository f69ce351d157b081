/*
 * Streams one model answer into an existing chat message. streamInto prepares the request and runs
 * streamPass, which gathers text, thinking, tool calls and statistics in a shared LiveStream and
 * offers the text to showStreamedText after each token. That method holds back small additions,
 * and hides a tool call's raw text when asked to. Whatever ends the stream, a last forced showing
 * brings the message up to date before the outcome is returned.
 */
#include "agent/AnswerChecks.h"
#include "agent/ToolCallParser.h"
#include "agent/ToolPresentation.h"
#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "models/HttpClientError.h"
#include "models/OllamaClient.h"
#include "models/OllamaError.h"

#include <QCoroAsyncGenerator>
#include <QElapsedTimer>
#include <QTimer>

// The answer being streamed. Its text is shown to the views when it has grown by a quarter
// (or a few hundred characters) or after a short pause, and always at its end: every showing
// reads the whole answer, so showing it at every token would cost quadratic time.
struct ChatViewModel::LiveStream {
    QUuid messageId;
    bool hideToolJSON = false;
    // The retry without images shows the whole text and leaves the status line alone.
    bool plain = false;
    StreamResult result;
    // Counted as the user sees them, unlike shownSize, which is in QString's UTF-16 units.
    qint64 characters = 0;
    // The last tool status set from the text; while it is non-empty, the general writing status
    // does not replace it.
    QString lastHint;
    // -1 means nothing shown yet, so even an empty text differs from it and is shown once.
    qsizetype shownSize = -1;
    // Invalid until the first showing, so the pause rule cannot apply before then.
    QElapsedTimer sinceShown;
};

namespace {

constexpr qsizetype minimumGrowth = 256;
constexpr int pauseMs = 40;
const QString incompleteAnswer = QStringLiteral(
    "Reponse du modele incomplete : le flux s'est arrete avant sa fin (connexion coupee ou "
    "reponse illisible).");

// Characters (as the user sees them) that `piece` adds to `before`, read on the end of
// `before` only: a grapheme boundary never moves further back than that.
qsizetype addedCharacters(const QString& before, const QString& piece) {
    // Counting the joined text matters when a piece extends the last character: "e" followed by a
    // combining accent adds 0, not 1.
    const QString tail = before.right(32);
    return Text::characterCount(tail + piece) - Text::characterCount(tail);
}

bool carriesImages(const QList<OllamaMessage>& messages) {
    for (const OllamaMessage& message : messages) {
        if (message.images && !message.images->isEmpty()) return true;
    }
    return false;
}

} // namespace

// Cuts at whichever call marker comes first, so "Je lis. {..." gives "Je lis.". With no marker the
// original text comes back, code fences included.
QString proseBeforeCall(const QString& text) {
    const QString stripped = stripCodeFences(text);
    const qsizetype block = stripped.indexOf(QStringLiteral("<<<ECRIRE"));
    const qsizetype brace = stripped.indexOf(QLatin1Char('{'));
    qsizetype cut = -1;
    // With one marker missing its index is -1, so the maximum picks the one that was found.
    if (block >= 0 && brace >= 0)
        cut = std::min(block, brace);
    else
        cut = std::max(block, brace);
    if (cut < 0) return text;
    return stripped.left(cut).trimmed();
}

void ChatViewModel::showStreamedText(LiveStream& live, bool force) {
    const QString& text = live.result.text;
    if (!force) {
        const qsizetype grown = text.size() - std::max<qsizetype>(live.shownSize, 0);
        // The threshold grows with the answer: after 800 units shown the next showing needs 256
        // more, after 2000 it needs 500.
        const bool due = grown >= std::max(minimumGrowth, live.shownSize / 4) ||
                         (live.sinceShown.isValid() && live.sinceShown.elapsed() >= pauseMs);
        if (!due) {
            // An active timer is left alone, because restarting it at each token would keep
            // pushing the delayed showing back.
            if (!m_flushTimer->isActive()) m_flushTimer->start();
            return;
        }
    }
    // Even a forced showing stops here when nothing was added, which makes repeated flushes
    // harmless.
    if (live.shownSize == text.size()) return;
    live.shownSize = text.size();
    live.sinceShown.start();
    m_flushTimer->stop();
    setStreamedChars(live.characters);
    if (!m_streamSaveTimer->isActive()) m_streamSaveTimer->start();

    if (live.plain || !live.hideToolJSON) {
        update(live.messageId, [&text](ChatMessage& message) { message.content = text; });
        if (!live.plain && !text.isEmpty() && live.lastHint.isEmpty())
            setStatusLine(QStringLiteral("Redaction de la reponse"));
        return;
    }

    // The whole text is parsed again at each showing, since a later token can turn what looked
    // like prose into a call.
    const ParsedAnswer answer(text);
    if (!answer.isPartialCall() && !answer.call()) {
        update(live.messageId, [&text](ChatMessage& message) { message.content = text; });
        if (!text.isEmpty() && live.lastHint.isEmpty())
            setStatusLine(QStringLiteral("Redaction de la reponse"));
        return;
    }

    const QString shown = proseBeforeCall(text);
    update(live.messageId, [&shown](ChatMessage& message) { message.content = shown; });
    if (const std::optional<ToolHint> hint = answer.hint()) {
        QString status = toolFrenchVerb(hint->tool);
        if (!hint->target.isEmpty())
            status += QStringLiteral(" : ") + Text::firstCharacters(hint->target, 50);
        // The target usually stays the same while the call's content streams in, so the status is
        // set only when it changes.
        if (status != live.lastHint) {
            live.lastHint = status;
            setStatusLine(status);
        }
    } else if (m_statusLine.isEmpty()) {
        setStatusLine(QStringLiteral("Preparation d'un outil"));
    }
}

// Shows text still held back by the throttle; does nothing once finish has released the stream.
void ChatViewModel::flushLiveStream() {
    if (m_liveStream) showStreamedText(*m_liveStream, true);
}

// Reads one stream to its end and reports how it ended. The text stays in live, so what arrived
// before a failure or a cancellation is still there for the caller to show.
QCoro::Task<ChatViewModel::StreamPass>
ChatViewModel::streamPass(std::shared_ptr<LiveStream> live, QList<OllamaMessage> request,
                          QString model, std::optional<QList<QJsonObject>> tools,
                          std::shared_ptr<CancellationToken> cancel) {
    StreamPass pass;
    try {
        QCoro::AsyncGenerator<StreamChunk> stream =
            OllamaClient::shared().chatStream(model, request, 4096, 0.7, tools, cancel);
        auto it = co_await stream.begin();
        for (; it != stream.end(); co_await ++it) {
            // Tested before the chunk is used, so one that arrives after a stop is dropped.
            if (cancel && cancel->isCancelled()) {
                pass.cancelled = true;
                co_return pass;
            }
            const StreamChunk& chunk = *it;
            switch (chunk.kind) {
            case StreamChunk::Kind::token:
                // Must come before the append, as it compares the piece with the text that
                // precedes it.
                live->characters += addedCharacters(live->result.text, chunk.text);
                live->result.text += chunk.text;
                showStreamedText(*live, false);
                break;
            case StreamChunk::Kind::thinking:
                live->result.thinking += chunk.text;
                break;
            case StreamChunk::Kind::toolCall:
                // The text so far is shown first, so the call's status comes after it.
                showStreamedText(*live, true);
                live->result.toolCalls.append(chunk.call);
                if (!live->plain)
                    setStatusLine(toolFrenchVerb(chunk.call.function.name) + QStringLiteral("..."));
                break;
            case StreamChunk::Kind::done:
                live->result.stats = chunk.stats;
                // A stream that ends without this chunk and without an error is treated by
                // streamInto as cut short.
                pass.done = true;
                break;
            }
        }
    } catch (const OllamaError& error) {
        pass.failure = error.description();
    } catch (const HttpClientError& error) {
        pass.failure = error.description();
    }
    // A cancellation may also surface as an error or an early end; marking it here lets the
    // caller, which tests cancelled first, avoid reporting a failure.
    if (cancel && cancel->isCancelled()) pass.cancelled = true;
    co_return pass;
}

QCoro::Task<StreamOutcome> ChatViewModel::streamInto(QUuid id, QString system,
                                                     QList<OllamaMessage> history, QString model,
                                                     bool hideToolJSON,
                                                     std::optional<QList<QJsonObject>> tools,
                                                     std::shared_ptr<CancellationToken> cancel) {
    // Keeps the engine alive across the suspensions below.
    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    QList<OllamaMessage> request{OllamaMessage(QStringLiteral("system"), system)};
    request.append(history);
    const std::optional<QSet<QString>> capabilities =
        co_await OllamaClient::shared().capabilities(model);
    // Unknown capabilities leave the images in; a model that then refuses them is handled by the
    // retry below.
    if (capabilities && !capabilities->contains(QStringLiteral("vision")))
        request = stripImages(request);

    setStepStartedAt(QDateTime::currentDateTimeUtc());
    setStreamedChars(0);
    auto live = std::make_shared<LiveStream>();
    live->messageId = id;
    live->hideToolJSON = hideToolJSON;
    // Published so that flushLiveStream can reach this answer between chunks.
    m_liveStream = live;
    auto finish = [this, &live] {
        showStreamedText(*live, true);
        // Another stream may have taken the slot meanwhile; its state and timer are then left
        // untouched.
        if (m_liveStream == live) {
            m_liveStream.reset();
            m_flushTimer->stop();
        }
    };

    StreamPass pass = co_await streamPass(live, request, model, tools, cancel);
    if (pass.cancelled) {
        finish();
        co_return StreamOutcome::cancelled();
    }
    if (!pass.failure && !pass.done) pass.failure = incompleteAnswer;
    if (pass.failure) {
        // Retrying makes sense only if the error speaks of multimodal input and there are images
        // to remove; other failures end the answer.
        if (!pass.failure->toLower().contains(QStringLiteral("multimodal")) ||
            !carriesImages(request)) {
            finish();
            co_return StreamOutcome::failed(*pass.failure);
        }
        // One retry without the images, its text starting again from empty.
        request = stripImages(request);
        live->result.text.clear();
        live->characters = 0;
        live->plain = true;
        // Back to unshown, so the new text is not measured against the length of the first
        // attempt.
        live->shownSize = -1;
        update(id, [](ChatMessage& message) { message.content.clear(); });
        pass = co_await streamPass(live, request, model, tools, cancel);
        if (pass.cancelled) {
            finish();
            co_return StreamOutcome::cancelled();
        }
        if (!pass.failure && !pass.done) pass.failure = incompleteAnswer;
        if (pass.failure) {
            finish();
            co_return StreamOutcome::failed(*pass.failure);
        }
    }
    finish();
    // Reached only by a completed answer: cancelled and failed ones return earlier and record no
    // usage.
    recordUsage(model, live->result.stats);
    co_return StreamOutcome::text(live->result);
}
