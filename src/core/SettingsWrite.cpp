#include "core/SettingsWrite.h"

#include <QSettings>

namespace {

std::optional<QString> write(const QString& key, const std::optional<QVariant>& value) {
    QSettings settings;
    const std::optional<QVariant> previous =
        settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt;
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
    settings.sync();
    if (settings.status() == QSettings::NoError) return std::nullopt;
    // Every QSettings of the process shares what this one holds: it goes back to the file's.
    if (previous)
        settings.setValue(key, *previous);
    else
        settings.remove(key);
    return QStringLiteral("le fichier des reglages n'a pas pu etre ecrit (%1)")
        .arg(settings.fileName());
}

} // namespace

std::optional<QString> SettingsWrite::set(const QString& key, const QVariant& value) {
    return write(key, value);
}

std::optional<QString> SettingsWrite::remove(const QString& key) {
    return write(key, std::nullopt);
}

QString SettingsWrite::unsavedLine(const QString& cause) {
    return QStringLiteral("Le reglage n'a pas ete enregistre : ") + cause + u'.';
}
