#pragma once

#include "mail/engine/ErreurCourriel.h"
#include "mail/engine/Reveil.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

class QSslSocket;

namespace CourrielIMAP {

/// The byte pipe under IMAP and SMTP: one TLS connection from the first byte (system
/// certificate checks; a test trusts its own authority through the default TLS
/// configuration, never by ignoring errors), and a receive buffer that hands out CR LF lines
/// or exact byte counts in arrival order. Used by one task at a time, which cancels it on
/// every way out. Reads never fail: the end of the stream, an error and an idle time-out all
/// read as an empty line or a short count; `expire()` tells the time-out apart.
class Canal : public QObject {
    Q_OBJECT

public:
    /// Opening must finish within this.
    static constexpr std::chrono::milliseconds delaiOuverture{12000};
    /// A read waits at most this long for the next bytes; tests shorten it.
    static std::chrono::milliseconds delaiLecture;
    /// The longest line kept waiting for its CR LF; a longer one ends the exchange.
    static constexpr qsizetype longueurLigneMax = 1 << 20;
    /// The most bytes read in one turn of the event loop: the window keeps drawing while a
    /// large message comes in.
    static constexpr qint64 octetsParTour = 256 * 1024;
    /// How long the last reply of an exchange (to LOGOUT, to QUIT) is waited for.
    static constexpr std::chrono::milliseconds delaiFermeture{2000};

    /// Fails with cannotConnectToHost for an empty host or port 0.
    static std::unique_ptr<Canal> creer(const QString& hote, quint16 port,
                                        std::optional<ErreurCourriel>& erreur);
    ~Canal() override;

    /// Connects and completes TLS, within `delaiOuverture`.
    QCoro::Task<std::optional<ErreurCourriel>> demarrer();
    /// Queues the text's UTF-8 bytes; send errors show up as failed reads.
    void envoyer(const QString& texte);
    void envoyerOctets(const QByteArray& octets);
    /// `n` bytes, fewer when the stream ends first.
    QCoro::Task<QByteArray> recevoir(qint64 n);
    /// Reads `n` bytes without keeping them; whether all of them came.
    QCoro::Task<bool> ecarter(qint64 n);
    /// The next line without its CR LF; "" at the end or when it is not UTF-8.
    QCoro::Task<QString> ligne();
    /// Every later read ends within `delai` from now (an earlier limit stays); a read cut
    /// short reads as a time-out.
    void limiter(std::chrono::milliseconds delai);
    /// The whole exchange receives at most `octets` bytes; past them the connection drops.
    void limiterVolume(qint64 octets) { m_volumeMax = octets; }
    /// Drops the connection at once.
    void annuler();
    /// A read ended because the server stayed silent past `delaiLecture`.
    [[nodiscard]] bool expire() const { return m_expire; }
    /// The connection dropped (closed by the other end, or a network or TLS error) before
    /// `annuler()`; not for a reply that outgrew the exchange's volume.
    [[nodiscard]] bool coupe() const;

private:
    Canal(QString hote, quint16 port);
    QCoro::Task<bool> recevoirUneFois();
    [[nodiscard]] qsizetype enTampon() const { return m_tampon.size() - m_debut; }
    void consommer(qsizetype n);

    QString m_hote;
    quint16 m_port;
    QSslSocket* m_socket;
    QByteArray m_tampon;
    qsizetype m_debut = 0;
    bool m_echec = false;
    bool m_expire = false;
    bool m_tropVolumineux = false;
    bool m_annule = false; // annuler() ran: what drops after it is ours
    bool m_coupe = false;  // the connection dropped before annuler()
    QDeadlineTimer m_echeance{QDeadlineTimer::Forever};
    qint64 m_recus = 0;
    qint64 m_depuisPause = 0; // bytes read since the event loop last turned
    qint64 m_volumeMax = std::numeric_limits<qint64>::max();
    Reveil m_reveil;
};

} // namespace CourrielIMAP
