#pragma once

#include "models/OllamaMessage.h"

#include <QList>
#include <QString>

// Judgements on a model's final answer (one without a tool call) and on the user's message,
// which the engine uses to nudge the model on. The phrase tests compare lower-cased text
// without accents, so "J'ai créé" matches "j'ai cree"; a typographic apostrophe does not
// match a plain one.

/// Whether the answer pastes code instead of writing files: a fenced block of 8 lines or
/// more, or at least 15 code-like lines making at least half of an answer of 20 lines or more.
bool answerPastesCode(const QString& answer);
/// Whether the answer claims work done ("j'ai cree", "le site est pret"...).
bool claimsWorkDone(const QString& answer);
/// Whether the answer hands the decision back to the user ("que veux-tu que je fasse"...).
bool answerDefersToUser(const QString& answer);
/// Whether the answer announces work instead of doing it ("je vais creer", a numbered plan...).
bool answerAnnouncesFutureWork(const QString& answer);
/// Whether the answer narrates an action without taking it ("je verifie", "je lance"...).
bool answerNarratesWithoutActing(const QString& answer);
/// Whether a short user message (at most 60 characters) is small talk ("merci", "ok"...).
bool looksLikeSmallTalk(const QString& message);
/// The messages for a model that cannot read images: each message's images are replaced by
/// a note saying how many were left out.
QList<OllamaMessage> stripImages(const QList<OllamaMessage>& messages);
