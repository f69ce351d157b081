/*
 * Refreshes the client's status, then prints, for each of two fixed models that is installed, what
 * the supplied choice function answers, without switching anything.
 */
#include "app/HeadlessModes.h"
#include "models/OllamaClient.h"

#include <QSettings>

// "--escalade": which stronger model the engine would switch to for two fixed local models.

QCoro::Task<int> HeadlessModes::escalade(ModeSeams::EscalationChoice choice, Print print) {
    OllamaClient& client = OllamaClient::shared();
    co_await client.checkStatus();
    const QStringList installed = client.models();

    for (const QString& model : {QStringLiteral("gemma4:12b"), QStringLiteral("gemma4:26b")}) {
        // With neither model installed nothing is printed, and the exit code is still 0.
        if (!installed.contains(model)) continue;
        const QVariant setting = QSettings().value(QStringLiteral("escalationModel"));
        // An absent key gives nullopt, which the choice can tell from a stored empty string.
        const std::optional<QString> preferred =
            setting.isValid() ? std::optional(setting.toString()) : std::nullopt;
        const std::optional<QString> chosen = choice(model, installed, preferred);
        print(QStringLiteral("bloque sur ") + model + QStringLiteral("  ->  ") +
              chosen.value_or(QStringLiteral("aucune escalade")));
    }
    co_return 0;
}
