#include "ui/main/LomikCommands.h"

#include "platform/FileOpener.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

LomikCommands::LomikCommands(QObject* parent)
    : QObject(parent) {}

const QList<LomikCommands::Menu>& LomikCommands::menus() {
    // Command becomes Ctrl: the shortcuts of the other desktops.
    static const QList<Menu> all{
        {QStringLiteral("Korvu"),
         {{QStringLiteral("Reglages du projet…"), QStringLiteral("Ctrl+,"),
           NotificationName::openProjectSettings}}},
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

void LomikCommands::openDocumentation() {
    FileOpener::openWithDefaultApp(documentationPath());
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
                                     {QStringLiteral("documentation"), item.documentation}});
        result.append(
            QVariantMap{{QStringLiteral("title"), menu.title}, {QStringLiteral("items"), items}});
    }
    return result;
}
