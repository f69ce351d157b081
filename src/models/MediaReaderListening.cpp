/*
 * Has a sound clip described in words by a model that accepts audio. The client first names such a
 * model, then gets one question with the clip as its sole attachment; the reply is returned with
 * the model's name.
 */
#include "models/MediaReader.h"
#include "models/OllamaClient.h"

namespace MediaReader {

QCoro::Task<std::optional<ProxyListening>> listenByProxy(QString base64Wav) {
    OllamaClient& client = OllamaClient::shared();
    const std::optional<QString> model = co_await client.firstAudioModel();
    // Without a model nothing is sent, and the caller gets the same absent result as for a missing
    // answer.
    if (!model) co_return std::nullopt;

    const QString prompt =
        QStringList{
            QStringLiteral("Ecoute cet audio et rends un compte-rendu FIDELE et concis :"),
            QStringLiteral("- s'il y a des paroles, transcris-les mot a mot ;"),
            QStringLiteral("- sinon decris la musique ou les sons (genre, tempo, instruments, "
                           "ambiance, evolution)."),
            QStringLiteral("Ne commente pas, ne suppose rien au-dela de ce que tu entends."),
        }
            .join(u'\n');
    const QStringList attachments{base64Wav};
    const std::optional<QString> answer =
        co_await client.chatOnce(*model, prompt, attachments, 400);
    if (!answer) co_return std::nullopt;
    ProxyListening listening;
    listening.text = *answer;
    listening.via = *model;
    co_return listening;
}

} // namespace MediaReader
