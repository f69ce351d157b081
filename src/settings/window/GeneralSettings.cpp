#include "settings/window/GeneralSettings.h"

#include "agent/tools/BlenderTool.h"
#include "store/AppSettings.h"
#include "store/Project.h"

#include <QSettings>

GeneralSettings::GeneralSettings(SettingsLinks links, QObject* parent)
    : QObject(parent)
    , m_links(std::move(links)) {}

void GeneralSettings::load() {
    const QSettings settings;
    m_sandboxOn = AppSettings::sandboxEnabled();
    m_replierCodeOn = AppSettings::replierCodeLong();
    m_blenderPath = settings.value(QStringLiteral("blenderPath")).toString();
    m_blenderRemote = settings.value(QStringLiteral("blenderRemote")).toString();
    emit changed();
}

bool GeneralSettings::blenderDetecte() const {
    return BlenderTool::blenderBinaryPath().has_value();
}

QString GeneralSettings::blenderHelp() const {
    if (const std::optional<QString> found = BlenderTool::blenderBinaryPath())
        return QStringLiteral("Trouve ici : ") + *found +
               QStringLiteral(". L'agent modelise en 3D en ecrivant des scripts ") +
               QStringLiteral("Python, sans jamais ouvrir l'interface.");
    // The remote is tested as typed: spaces alone count as filled.
    if (m_blenderRemote.isEmpty())
        return QStringLiteral(
            "Pas installe sur cet ordinateur : l'agent ne peut pas modeliser en 3D (il proposera "
            "three.js a la place). Gratuit et libre — installe-le, ou declare un serveur distant "
            "ci-dessous.");
    return QStringLiteral("Absent de cet ordinateur — l'agent utilisera le serveur distant "
                          "ci-dessous. Installe-le ici pour aller plus vite.");
}

QString GeneralSettings::remoteHelp() {
    return QStringLiteral("Si cet ordinateur n'a pas Blender, l'agent envoie son script a cette "
                          "machine par SSH (connexion par cle, sans mot de passe) et recupere les "
                          "images et modeles produits. Exemple : ") +
           exempleSSH;
}

void GeneralSettings::chooseSandbox(int index) {
    m_sandboxOn = index == 0;
    QSettings().setValue(QStringLiteral("sandboxCommands"), m_sandboxOn);
    emit changed();
}

void GeneralSettings::chooseReplierCode(int index) {
    m_replierCodeOn = index == 0;
    QSettings().setValue(QStringLiteral("replierCodeLong"), m_replierCodeOn);
    emit changed();
}

void GeneralSettings::setBlenderPath(const QString& text) {
    if (text == m_blenderPath) return;
    m_blenderPath = text;
    QSettings().setValue(QStringLiteral("blenderPath"), text);
    emit changed();
}

void GeneralSettings::setBlenderRemote(const QString& text) {
    if (text == m_blenderRemote) return;
    m_blenderRemote = text;
    QSettings().setValue(QStringLiteral("blenderRemote"), text);
    emit changed();
}

void GeneralSettings::installBlender() {
    if (m_links.openPage) m_links.openPage(QUrl(downloadPage));
}

void GeneralSettings::revealProjects() {
    if (m_links.revealFolder) m_links.revealFolder(Project::rootDir());
}
