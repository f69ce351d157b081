#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// The window's menu commands: four menus whose items post the shell's notifications, the
/// help entry that opens the documentation file, and the quit entry. The menu bar
/// (AppMenuBar.qml) lays out `menus`; the commands themselves run here.
class LomikCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each menu is a map {title, items}; each item a map {title, shortcut, notification,
    // divider, documentation, quit}.
    Q_PROPERTY(QVariantList menus READ menusForViews CONSTANT)

public:
    struct Item {
        QString title;
        QString shortcut;     // in Qt's portable text form, empty for none
        QString notification; // posted with no object; empty for the dividers, help and quit
        bool divider = false;
        bool documentation = false;
        bool quit = false;
    };
    struct Menu {
        QString title;
        QList<Item> items;
    };

    explicit LomikCommands(QObject* parent = nullptr);

    static const QList<Menu>& menus();
    // "DOCUMENTATION.md" in the application data folder, the parent of the projects folder.
    static QString documentationPath();

    // Posts one of the menus' notifications, with no object.
    Q_INVOKABLE void post(const QString& notification);
    // Puts the document that ships with the program at documentationPath() when nothing is
    // there, never over a file already there; false when it could not be written.
    static bool installDocumentation();
    // Hands the documentation file to the desktop, written first when missing.
    Q_INVOKABLE void openDocumentation();
    // Ends the application as closing its windows does.
    Q_INVOKABLE void quit();

private:
    [[nodiscard]] QVariantList menusForViews() const;
};
