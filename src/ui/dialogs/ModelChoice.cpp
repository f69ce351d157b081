/*
 * Works out which model a project sheet opens on and what its menu lists, leaving the cloud
 * filter, the closest match and the display names to OllamaClient.
 */
#include "ui/dialogs/ModelChoice.h"

#include "models/OllamaClient.h"

namespace ModelChoice {

QString startingModel(const QString& model, const QStringList& availableModels) {
    const QStringList cloud = OllamaClient::choixCloud(availableModels);
    if (cloud.isEmpty() || cloud.contains(model)) return model;
    return OllamaClient::choixProche(model, cloud).value_or(model);
}

QStringList options(const QString& model, const QStringList& availableModels) {
    QStringList offered = OllamaClient::choixCloud(availableModels);
    // A current model outside the list goes last, so the selection stays in its own menu.
    if (!offered.contains(model)) offered.append(model);
    return offered;
}

QString label(const QString& model) {
    return OllamaClient::nomAffichage(model);
}

} // namespace ModelChoice
