/*
 * Turns the media of a tool result into one user message for the model. Without sound, the message
 * carries the images alone; with sound, the model's capabilities decide whether the clip itself is
 * attached or a written report of it takes its place. A result that yields neither image nor text
 * gives no message.
 */
#include "engine/AgentTurn.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"

namespace {

QString attachmentText(const ToolResult& result) {
    if (result.tool == u"check")
        return QStringLiteral("L'image jointe est la page telle qu'elle s'affiche. Regarde-la : si "
                              "la mise en page est ratee, corrige-la.");
    return QStringLiteral("Document joint : le rendu produit par l'outil ") + result.tool +
           QLatin1Char('.');
}

// The frames, else the one capture, else nothing.
QStringList visualImages(const ToolResult& result) {
    if (result.frames && !result.frames->isEmpty()) return *result.frames;
    if (result.screenshot) return {*result.screenshot};
    return {};
}

void addText(QString& text, const QString& more) {
    text += more;
}

} // namespace

QCoro::Task<std::optional<OllamaMessage>> AgentTurn::mediaFollowUp(ToolResult result,
                                                                   QString model) {
    QString text;
    QStringList images;
    if (!result.audioClip) {
        images = visualImages(result);
        if (images.isEmpty()) co_return std::nullopt;
        addText(text, attachmentText(result));
    } else {
        const std::optional<QSet<QString>> capabilities =
            co_await OllamaClient::shared().capabilities(model);
        // Unknown capabilities count as able to hear: the clip is withheld only from a model whose
        // known list lacks "audio". The clip travels in the images list, after the frames.
        if (!capabilities || capabilities->contains(QStringLiteral("audio"))) {
            images = result.frames.value_or(QStringList());
            images.append(*result.audioClip);
            addText(text, attachmentText(result));
        } else {
            // Without a report the visuals still go out alone; the model is then told nothing of
            // the sound.
            if (const std::optional<MediaReader::ProxyListening> report =
                    co_await MediaReader::listenByProxy(*result.audioClip))
                addText(text, QStringLiteral("ECOUTE PAR PROCURATION — ce modele n'entend pas, la "
                                             "bande-son a ete ecoutee par ") +
                                  report->via + QStringLiteral(", compte-rendu fidele :\n") +
                                  report->text + QLatin1Char('\n'));
            images = visualImages(result);
            if (!images.isEmpty()) addText(text, attachmentText(result));
        }
    }
    // Reached empty when the model cannot hear, no report came back and the result has no visuals.
    if (images.isEmpty() && text.isEmpty()) co_return std::nullopt;
    OllamaMessage message(QStringLiteral("user"), text);
    if (!images.isEmpty()) message.images = images;
    co_return message;
}
