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
// Object: the new project's identifier.
inline const QString agentCreatedProject = QStringLiteral("korvu.agentCreatedProject");
inline const QString sessionExpiree = QStringLiteral("korvu.sessionExpiree");
inline const QString cguRequise = QStringLiteral("korvu.cguRequise");
} // namespace NotificationName
