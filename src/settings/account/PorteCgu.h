#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The state and the actions of the terms gate: the box, the acceptance request on the
/// account server and its error line. A new gate starts afresh. Main thread.
class PorteCgu : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    Q_PROPERTY(bool acceptee READ acceptee WRITE setAcceptee NOTIFY accepteeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Empty while there is no error to show.
    Q_PROPERTY(QString erreur READ erreur NOTIFY erreurChanged)

    using QObject::QObject;

    [[nodiscard]] bool acceptee() const { return m_acceptee; }
    void setAcceptee(bool acceptee);
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString erreur() const { return m_erreur; }

    // Records the acceptance; nothing while the box is unticked or a request runs.
    Q_INVOKABLE void accepter();
    Q_INVOKABLE void plusTard() { emit refuse(); }

signals:
    void accepteeChanged();
    void busyChanged();
    void erreurChanged();
    void accepte();
    void refuse();

private:
    QCoro::Task<> envoyer();

    bool m_acceptee = false;
    bool m_busy = false;
    QString m_erreur;
};
