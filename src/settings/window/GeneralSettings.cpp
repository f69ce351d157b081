/*
 * Mirrors four stored settings in members for the General tab. load() fills them, and the four
 * setters go through save(), which writes to the settings first and changes the member only on
 * success. Blender's presence is not kept: blenderDetecte() and blenderHelp() look it up at each
 * call. Opening the download page and showing the projects folder are left to callbacks, and
 * nothing happens when one is empty.
 */
#include "settings/window/GeneralSettings.h"

#include "agent/tools/BlenderTool.h"
#include "core/SettingsWrite.h"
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
    // A missing key gives an empty string, which blenderHelp() takes as no remote declared.
    m_blenderPath = settings.value(QStringLiteral("blenderPath")).toString();
    m_blenderRemote = settings.value(QStringLiteral("blenderRemote")).toString();
    emit changed();
}

bool GeneralSettings::blenderDetecte() const {
    return BlenderTool::blenderBinaryPath().has_value();
}

// A Blender found here wins over a remote one: with both present, the text names the local path
// and leaves the remote out.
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

// Any index other than 0 stores false.
void GeneralSettings::chooseSandbox(int index) {
    save(m_sandboxOn, index == 0, QStringLiteral("sandboxCommands"));
}

void GeneralSettings::chooseReplierCode(int index) {
    save(m_replierCodeOn, index == 0, QStringLiteral("replierCodeLong"));
}

// Unchanged text causes neither a write nor a signal, and leaves an earlier save failure on show.
void GeneralSettings::setBlenderPath(const QString& text) {
    if (text == m_blenderPath) return;
    save(m_blenderPath, text, QStringLiteral("blenderPath"));
}

void GeneralSettings::setBlenderRemote(const QString& text) {
    if (text == m_blenderRemote) return;
    save(m_blenderRemote, text, QStringLiteral("blenderRemote"));
}

// T is deduced from both the field and the value, so the two must have the same type: bool for the
// switches, QString for the texts. A caller in another source file would need this definition in
// the header.
template <typename T>
void GeneralSettings::save(T& field, const T& value, const QString& key) {
    // The control goes back to what is stored when the file does not take the change.
    if (const std::optional<QString> failure = SettingsWrite::set(key, value)) {
        m_saveFailure = SettingsWrite::unsavedLine(*failure);
    } else {
        field = value;
        m_saveFailure.clear();
    }
    // Sent after a failure too: the member still holds the old value, and reading it again is what
    // resets the control.
    emit changed();
}

void GeneralSettings::installBlender() {
    if (m_links.openPage) m_links.openPage(QUrl(downloadPage));
}

void GeneralSettings::revealProjects() {
    if (m_links.revealFolder) m_links.revealFolder(Project::rootDir());
}
