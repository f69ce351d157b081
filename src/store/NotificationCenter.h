#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

/// The application-wide notification hub: services post a named notification, with an
/// optional object, and the shell's views listen to `posted`. Main thread.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    static NotificationCenter& shared();

    void post(const QString& name, const QVariant& object = {});

signals:
    void posted(const QString& name, const QVariant& object);

private:
    NotificationCenter() = default;
};

namespace NotificationName {
// The menus' commands and the sidebar's actions, to the root view; no object.
inline const QString newProject = QStringLiteral("korvu.newProject");
inline const QString newChat = QStringLiteral("korvu.newChat");
inline const QString openExistingFolder = QStringLiteral("korvu.openExistingFolder");
inline const QString toggleSidebar = QStringLiteral("korvu.toggleSidebar");
inline const QString toggleWorkspace = QStringLiteral("korvu.toggleWorkspace");
inline const QString openProjectSettings = QStringLiteral("korvu.openProjectSettings");
inline const QString ouvrirCourriel = QStringLiteral("korvu.ouvrirCourriel");
inline const QString courrielReinitialisee = QStringLiteral("korvu.courrielReinitialisee");
// Object: the repository address, a string.
inline const QString cloneRepo = QStringLiteral("korvu.cloneRepo");
// Object: the new project's identifier.
inline const QString agentCreatedProject = QStringLiteral("korvu.agentCreatedProject");
inline const QString sessionExpiree = QStringLiteral("korvu.sessionExpiree");
inline const QString cguRequise = QStringLiteral("korvu.cguRequise");
} // namespace NotificationName
