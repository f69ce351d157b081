#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class QTcpServer;
class QTcpSocket;

/// The one-shot listener of a browser sign-in, on 127.0.0.1 and a port the system picks. The
/// account server's start page sends the browser back to it with the session token and the
/// account e-mail in the query; the listener answers with a fixed page and hands the two values
/// over once. The redirect must carry back the random `state` that went out in the start
/// address, so that no other page or program can slip a session in. It closes after its
/// outcome, when stopped, and when no redirect came in time. Main thread.
class EcouteGoogle : public QObject {
    Q_OBJECT

public:
    struct Jeton {
        QString token;
        QString email;
    };
    struct ErreurGoogle {
        QString message;
    };
    using Issue = std::variant<Jeton, ErreurGoogle>;

    static constexpr qsizetype maxHead = 16 * 1024;
    static constexpr std::chrono::minutes defaultTimeout{5};

    // Nothing when the loopback port cannot be opened. `onTermine` is called at most once.
    static std::unique_ptr<EcouteGoogle> create(std::function<void(Issue)> onTermine,
                                                std::chrono::milliseconds timeout = defaultTimeout);
    ~EcouteGoogle() override;

    // The port is known once listening; 0 after stopping.
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] bool actif() const { return m_actif; }
    [[nodiscard]] bool fini() const { return m_fini; }
    // The random value the redirect must carry back (32 hexadecimal digits, 128 bits).
    [[nodiscard]] QString state() const { return m_state; }

    // The start page for a path of the account server: `port` and `state` as its query.
    [[nodiscard]] QUrl adresseDeDepart(const QUrl& serverBase, const QString& chemin) const;

    // Finished for good: no more reads, the port and the connections closed.
    void arreter();

    // The page the browser gets back.
    static QByteArray reponse();

signals:
    void finiChanged();

private:
    explicit EcouteGoogle(std::function<void(Issue)> onTermine);
    void accepter();
    void lire(QTcpSocket* connexion);
    void traiter(const QByteArray& head, QTcpSocket* connexion);
    void terminer(Issue issue);

    bool m_actif = false;
    bool m_fini = false;
    QString m_state;
    QTcpServer* m_listener = nullptr;
    QList<QPointer<QTcpSocket>> m_connexions;
    std::function<void(Issue)> m_onTermine;
    QTimer m_timeout;
};
