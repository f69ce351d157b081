#include "ui/main/LomikCommands.h"

#include "core/DurableFile.h"
#include "platform/FileOpener.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

LomikCommands::LomikCommands(QObject* parent)
    : QObject(parent) {}

const QList<LomikCommands::Menu>& LomikCommands::menus() {
    // Command becomes Ctrl: the shortcuts of the other desktops.
    static const QList<Menu> all{
        {QStringLiteral("Korvu"),
         {{QStringLiteral("Reglages du projet…"), QStringLiteral("Ctrl+,"),
           NotificationName::openProjectSettings},
          {{}, {}, {}, true},
          // The application menu's own last item on every desktop.
          {QStringLiteral("Quitter Korvu"), QStringLiteral("Ctrl+Q"), {}, false, false, true}}},
        {QStringLiteral("Fichier"),
         {{QStringLiteral("Nouveau projet"), QStringLiteral("Ctrl+N"),
           NotificationName::newProject},
          {QStringLiteral("Nouvelle conversation"), QStringLiteral("Ctrl+K"),
           NotificationName::newChat},
          {QStringLiteral("Ouvrir un dossier existant…"), QStringLiteral("Ctrl+O"),
           NotificationName::openExistingFolder}}},
        {QStringLiteral("Presentation"),
         {{QStringLiteral("Barre laterale"), QStringLiteral("Ctrl+B"),
           NotificationName::toggleSidebar},
          {QStringLiteral("Panneau des fichiers"), QStringLiteral("Ctrl+Shift+E"),
           NotificationName::toggleWorkspace},
          {{}, {}, {}, true}}},
        {QStringLiteral("Aide"), {{QStringLiteral("Documentation Korvu"), {}, {}, false, true}}},
    };
    return all;
}

QString LomikCommands::documentationPath() {
    // The folders may not exist yet: the parent is taken from the path alone.
    const QString data = QFileInfo(ProjectManager::rootDir()).absolutePath();
    return QDir(data).filePath(QStringLiteral("DOCUMENTATION.md"));
}

void LomikCommands::post(const QString& notification) {
    NotificationCenter::shared().post(notification);
}

bool LomikCommands::installDocumentation() {
    const QString path = documentationPath();
    // The copy in the data folder is the user's to annotate: whatever stands there stays.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) return true;
    QFile bundled(QStringLiteral(":/Korvu/Main/documentation/DOCUMENTATION.md"));
    if (!bundled.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = bundled.readAll();
    if (!QDir().mkpath(existing.absolutePath())) return false;
    return !DurableFile::replace(path, text);
}

void LomikCommands::openDocumentation() {
    // Unwritten, the desktop is still asked: it says itself that the file is missing.
    installDocumentation();
    FileOpener::openWithDefaultApp(documentationPath());
}

void LomikCommands::quit() {
    // Each window is asked to close, as by its close button, before the loop ends: the root
    // view stops its work, and the program then stops the turn and keeps what it streamed.
    QCoreApplication::quit();
}

QVariantList LomikCommands::menusForViews() const {
    QVariantList result;
    for (const Menu& menu : menus()) {
        QVariantList items;
        for (const Item& item : menu.items)
            items.append(QVariantMap{{QStringLiteral("title"), item.title},
                                     {QStringLiteral("shortcut"), item.shortcut},
                                     {QStringLiteral("notification"), item.notification},
                                     {QStringLiteral("divider"), item.divider},
                                     {QStringLiteral("documentation"), item.documentation},
                                     {QStringLiteral("quit"), item.quit}});
        result.append(
            QVariantMap{{QStringLiteral("title"), menu.title}, {QStringLiteral("items"), items}});
    }
    return result;
}
