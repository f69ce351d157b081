#include "core/SettingsWrite.h"

#include "core/SettingsFileBytes.h"

#include <QFileInfo>
#include <QSettings>

namespace {

std::optional<QString> write(const QString& key, const std::optional<QVariant>& value) {
    // The write stores every key again as the settings reader decoded it: a value whose bytes
    // it cannot give back is stored as its bytes first, never as the "?" it reads.
    const QHash<QString, QByteArray> altered = SettingsFileBytes::altered();
    QSettings settings;
    for (auto it = altered.cbegin(); it != altered.cend(); ++it)
        if (it.key() != key) settings.setValue(it.key(), it.value());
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

std::optional<QString> SettingsWrite::fileProblem() {
    const QSettings settings;
    const QString path = settings.fileName();
    const QFileInfo info(path);
    QString why;
    if (info.exists() && !info.isFile())
        why = QStringLiteral(" n'est pas un fichier");
    else if (info.exists() && !info.isReadable())
        why = QStringLiteral(" ne peut pas etre ouvert");
    else if (settings.status() != QSettings::NoError)
        why = QStringLiteral(" n'a pas pu etre lu");
    else
        return std::nullopt;
    return QStringLiteral("Le fichier des reglages ") + path + why +
           QStringLiteral(" : les reglages ne sont ni lus ni enregistres.");
}

QString SettingsWrite::unsavedLine(const QString& cause) {
    return QStringLiteral("Le reglage n'a pas ete enregistre : ") + cause + u'.';
}
