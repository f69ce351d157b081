#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

/// The freedesktop notification service on the test's session bus, on a connection of its
/// own so that calls really cross the bus. Records every notification it is asked to show.
class StubNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Recue {
        QString titre;
        QString corps;
        QString identifiant; // the "x-korvu-identifier" hint
        uint remplace = 0;   // the id of the notification it replaces, 0 for none
    };

    StubNotifications();
    ~StubNotifications() override;
    [[nodiscard]] bool enService() const { return m_enService; }
    [[nodiscard]] const QList<Recue>& recues() const { return m_recues; }

public slots:
    uint Notify(const QString& application, uint remplace, const QString& icone,
                const QString& titre, const QString& corps, const QStringList& actions,
                const QVariantMap& indices, int delai);
    QStringList GetCapabilities() {
        return {QStringLiteral("body"), QStringLiteral("body-markup")};
    }

signals:
    void recue();

private:
    QDBusConnection m_bus;
    bool m_enService = false;
    QList<Recue> m_recues;
};
