/*
 * Decides, from the values the caller passes in, what the foot of a transcript and the welcome
 * screen show. status() and action() are chains of tests where the first match wins, so the order
 * of their lines is the priority. No state is kept between calls apart from the suggestion list,
 * which is built once and shared.
 */
#include "ui/main/chat/TranscriptSlots.h"

#include "engine/ChatViewModel.h"

namespace TranscriptSlots {

Status status(bool questionPending, bool streaming, const std::optional<ChatMessage>& last,
              bool pendingPlanApproval, bool turnFailed) {
    // A question wins even while streaming. A running turn hides an earlier failure, and a failure
    // outranks a finished answer.
    if (questionPending) return Status::question;
    if (streaming) return Status::status;
    if (turnFailed) return Status::failed;
    // An answer that says a failure already says it: never "done" under it.
    if (last && last->role == u"assistant" && !last->content.trimmed().isEmpty() &&
        !ChatViewModel::isFailureAnswer(*last) && !pendingPlanApproval)
        return Status::done;
    return Status::none;
}

Action action(bool pendingPlanApproval, bool streaming, bool escalationOffered, bool hasProject,
              bool shouldOfferContinue) {
    // A plan hides the other two buttons, but only once streaming ends; until then an escalation
    // can still take the slot.
    if (pendingPlanApproval && !streaming) return Action::plan;
    if (escalationOffered) return Action::escalation;
    if (hasProject && shouldOfferContinue) return Action::resume;
    return Action::none;
}

bool canRetry(const QString& role, bool endsTranscript, bool streaming) {
    return !streaming && endsTranscript && role == u"assistant";
}

QString welcomeTitle(const std::optional<QString>& projectName) {
    const QString place =
        projectName ? QStringLiteral("« %1 »").arg(*projectName) : QStringLiteral("ce projet");
    return QStringLiteral("Que veux-tu creer dans %1 ?").arg(place);
}

const QList<Suggestion>& suggestions() {
    // Built at the first call and kept, so the returned reference stays valid afterwards. Each row
    // follows the field order of Suggestion.
    static const QList<Suggestion> list{
        {"binoculars", "blue", "Explorer et comprendre",
         "Explore le workspace : liste les fichiers, lis les principaux, et explique-moi ce que "
         "contient ce projet et ou il en est."},
        {"hammer", "purple", "Creer une page, une app, un outil",
         "Propose 3 idees adaptees a ce projet (ou a partir de rien s'il est vide), avec une "
         "phrase chacune, puis demande-moi laquelle construire."},
        {"checkmark.arrow.trianglehead.counterclockwise", "green", "Verifier et ameliorer",
         "Verifie les pages avec check, lis le code, et propose des ameliorations concretes "
         "classees par impact."},
        {"ladybug", "orange", "Corriger les problemes",
         "Cherche ce qui est casse : check sur les pages, erreurs dans le code, fichiers "
         "incoherents \u2014 et corrige ce que tu trouves."},
    };
    return list;
}

} // namespace TranscriptSlots
