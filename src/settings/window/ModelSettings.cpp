/*
 * Keeps the default and escalation models in step between the settings file, the tab's menus and
 * the list of offered models. load() fills the fields, the choose methods write the file first and
 * hand the result to saved(), and saved() alone decides whether a field follows. Snapping takes
 * the same path, so a corrected model is stored exactly like one picked by hand.
 */
#include "settings/window/ModelSettings.h"

#include "core/SettingsWrite.h"
#include "models/OllamaClient.h"

#include <QSettings>

namespace {

const QString defaultKey = QStringLiteral("defaultModel");
const QString escalationKey = QStringLiteral("escalationModel");

} // namespace

ModelSettings::ModelSettings(QObject* parent)
    : QObject(parent) {}

void ModelSettings::load() {
    const QSettings settings;
    // A stored empty text stays empty: the default replaces only an absent value.
    m_defaultModel = settings.contains(defaultKey) ? settings.value(defaultKey).toString()
                                                   : QStringLiteral("gemma4:12b");
    // An absent key reads as an empty text, which is the automatic choice.
    m_escalation = settings.value(escalationKey).toString();
    emit changed();
}

void ModelSettings::setAvailableModels(const QStringList& models) {
    if (models == m_available) return;
    m_available = models;
    emit changed();
}

QStringList ModelSettings::defaultChoices() const {
    QStringList choices = OllamaClient::choixCloud(m_available);
    // Appending the current default keeps the menu able to show it when it is no longer offered.
    if (!choices.contains(m_defaultModel)) choices.append(m_defaultModel);
    return choices;
}

QStringList ModelSettings::escalationChoices() const {
    return QStringList{QString()} + OllamaClient::choixCloud(m_available);
}

QString ModelSettings::label(const QString& model) {
    if (model.isEmpty()) return QStringLiteral("Automatique (conseille)");
    return OllamaClient::nomAffichage(model);
}

void ModelSettings::chooseDefault(const QString& model) {
    saved(SettingsWrite::set(defaultKey, model), m_defaultModel, model);
}

void ModelSettings::chooseEscalation(const QString& model) {
    saved(model.isEmpty() ? SettingsWrite::remove(escalationKey)
                          : SettingsWrite::set(escalationKey, model),
          m_escalation, model);
}

// `field` is the member that `model` was meant for. It changes only when the write succeeded, so
// the fields never run ahead of the file.
void ModelSettings::saved(const std::optional<QString>& failure, QString& field,
                          const QString& model) {
    // The menu goes back to what is stored when the file does not take the choice.
    const QString said = failure ? SettingsWrite::unsavedLine(*failure) : QString();
    // Picking the same model again stays silent, unless an earlier failure message has to be
    // cleared. A failure always signals, so that the menu reads the unchanged field again.
    if (!failure && model == field && said == m_saveFailure) return;
    if (!failure) field = model;
    m_saveFailure = said;
    emit changed();
}

ModelSettings::Snap ModelSettings::snap(const QStringList& available, const QString& defaultModel,
                                        const QString& escalation) {
    const QStringList offered = OllamaClient::choixCloud(available);
    Snap moves;
    // With nothing offered there is no model to move to, so the stored choices stand.
    if (offered.isEmpty()) return moves;
    if (!offered.contains(defaultModel))
        moves.defaultModel = OllamaClient::choixProche(defaultModel, offered);
    // The automatic choice never moves. With a and b offered, a default of c and an empty
    // escalation, only the default gets a new value.
    if (!escalation.isEmpty() && !offered.contains(escalation))
        moves.escalation = OllamaClient::choixProche(escalation, offered);
    return moves;
}

void ModelSettings::normaliserModeles() {
    const Snap moves = snap(m_available, m_defaultModel, m_escalation);
    if (moves.defaultModel) chooseDefault(*moves.defaultModel);
    if (moves.escalation) chooseEscalation(*moves.escalation);
}
