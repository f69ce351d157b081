#pragma once

#include "store/ChatMessage.h"

#include <QList>
#include <QString>
#include <optional>

/// What the foot of the transcript shows: the status slot (question card, live status line or
/// completion line), the action slot (plan, escalation or continue button), and the welcome
/// screen's texts for an empty conversation.
namespace TranscriptSlots {

enum class Status {
    none,
    question,
    status,
    done,
    // The turn ended with something not kept (a save that failed): shown until the user acts.
    failed,
};

enum class Action {
    none,
    plan,
    escalation,
    resume,
};

Status status(bool questionPending, bool streaming, const std::optional<ChatMessage>& last,
              bool pendingPlanApproval, bool turnFailed = false);
Action action(bool pendingPlanApproval, bool streaming, bool escalationOffered, bool hasProject,
              bool shouldOfferContinue);
/// The retry button belongs to the item that ends the conversation, an answer, while idle.
bool canRetry(const QString& role, bool endsTranscript, bool streaming);

/// "Que veux-tu creer dans « Site » ?", or "… dans ce projet ?" without a name.
QString welcomeTitle(const std::optional<QString>& projectName);

struct Suggestion {
    QString icon;
    QString tint;
    QString title;
    QString prompt;
};
const QList<Suggestion>& suggestions();

} // namespace TranscriptSlots
