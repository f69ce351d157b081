/*
 * Wraps one encrypted socket as a sequential reader for coroutines. Socket signals do no reading:
 * they record failures and wake the waiting coroutine, which checks the socket's state again.
 * `ligne`, `recevoir` and `ecarter` take bytes from a shared buffer and call `recevoirUneFois`
 * when they need more, so idle time, overall deadline and volume are enforced there. `demarrer`
 * has to succeed before anything is sent or read, and two reads must not overlap, since both would
 * move the same buffer offset.
 */
#include "mail/engine/CourrielIMAPCanal.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QStringDecoder>

namespace CourrielIMAP {

std::chrono::milliseconds Canal::delaiLecture{60000};

std::unique_ptr<Canal> Canal::creer(const QString& hote, quint16 port,
                                    std::optional<ErreurCourriel>& erreur) {
    if (hote.isEmpty() || port == 0) {
        erreur = ErreurCourriel{ErreurCourriel::Code::cannotConnectToHost, {}};
        return nullptr;
    }
    erreur.reset();
    return std::unique_ptr<Canal>(new Canal(hote, port));
}

Canal::Canal(QString hote, quint16 port)
    : m_hote(std::move(hote))
    , m_port(port)
    , m_socket(new QSslSocket(this)) {
    // Bytes are taken off the wire and decrypted a bounded piece at a time, each piece in its
    // own turn of the event loop: a large message never holds the window still.
    m_socket->setReadBufferSize(octetsParTour);
    const auto reveiller = [this] { m_reveil.reveiller(); };
    connect(m_socket, &QSslSocket::encrypted, this, reveiller);
    connect(m_socket, &QSslSocket::readyRead, this, reveiller);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        if (!m_annule) m_coupe = true;
        m_reveil.reveiller();
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
        m_echec = true;
        if (!m_annule) m_coupe = true;
        m_reveil.reveiller();
    });
}

// Aborting here lets any signal it raises reach the slots while `m_reveil` and the flags still
// exist.
Canal::~Canal() {
    m_socket->abort();
}

QCoro::Task<std::optional<ErreurCourriel>> Canal::demarrer() {
    // Fixed once before the loop, so repeated wake-ups can't stretch the opening time.
    const QDeadlineTimer limite(delaiOuverture);
    m_socket->connectToHostEncrypted(m_hote, m_port);
    for (;;) {
        if (m_socket->isEncrypted()) co_return std::nullopt;
        if (m_echec || m_socket->state() == QAbstractSocket::UnconnectedState)
            co_return ErreurCourriel{ErreurCourriel::Code::connexion, m_socket->errorString()};
        const auto reste = std::chrono::milliseconds(limite.remainingTime());
        if (reste.count() <= 0) co_return ErreurCourriel{ErreurCourriel::Code::timedOut, {}};
        co_await m_reveil.attendre(reste);
    }
}

void Canal::envoyer(const QString& texte) {
    envoyerOctets(texte.toUtf8());
}

void Canal::envoyerOctets(const QByteArray& octets) {
    if (m_socket->state() == QAbstractSocket::ConnectedState) m_socket->write(octets);
}

void Canal::limiter(std::chrono::milliseconds delai) {
    const QDeadlineTimer echeance(delai);
    // Keeps the earlier deadline: with 200 s left, a limit of 2 s replaces it; with 1 s left, it
    // changes nothing.
    if (echeance < m_echeance) m_echeance = echeance;
}

void Canal::annuler() {
    // Must precede `abort()`, whose `disconnected` signal would otherwise set `m_coupe` and make
    // our own close look like a drop.
    m_annule = true;
    m_socket->abort();
}

bool Canal::coupe() const {
    // Exceeding the volume aborts without `m_annule`, so the slot may set `m_coupe`; this test
    // keeps that from counting as a network failure.
    if (m_tropVolumineux) return false;
    return m_coupe || (!m_annule && m_socket->state() != QAbstractSocket::ConnectedState);
}

QCoro::Task<bool> Canal::recevoirUneFois() {
    if (m_depuisPause >= octetsParTour) {
        // Bytes wait, but the event loop turns first: a short pause, cut by the next bytes.
        m_depuisPause = 0;
        co_await m_reveil.attendre(std::chrono::milliseconds(0));
    }
    // Bytes are tested before the connection state, so what arrived ahead of a remote close is
    // still delivered.
    while (m_socket->bytesAvailable() == 0) {
        if (m_echec || m_expire || m_socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_echeance.remainingTimeAsDuration());
        // Waits for the shorter of the idle limit and the time left: 60 s with 200 s left, 5 s
        // with 5 s left. With none left it doesn't wait.
        const bool reveille =
            reste.count() > 0 && co_await m_reveil.attendre(std::min(delaiLecture, reste));
        m_depuisPause = 0;
        // Bytes that arrived just as the wait ran out still count.
        if (!reveille && m_socket->bytesAvailable() == 0) {
            m_expire = true;
            m_socket->abort();
            co_return false;
        }
    }
    // A server that trickles bytes still meets the whole exchange's limits.
    if (m_echeance.hasExpired()) {
        m_expire = true;
        m_socket->abort();
        co_return false;
    }
    const QByteArray recu = m_socket->read(65536);
    if (recu.isEmpty()) co_return false;
    m_recus += recu.size();
    m_depuisPause += recu.size();
    if (m_recus > m_volumeMax) {
        m_echec = true;
        m_tropVolumineux = true;
        m_socket->abort();
        co_return false;
    }
    // Compacts only once over half the buffer is consumed, which limits copying: offset 600 of
    // 1000 moves 400 bytes, offset 400 moves none. `m_debut` can therefore change across a read,
    // and callers must recompute positions.
    if (m_debut > 0 && m_debut * 2 > m_tampon.size()) {
        m_tampon.remove(0, m_debut);
        m_debut = 0;
    }
    m_tampon.append(recu);
    co_return true;
}

// `n` may not exceed `enTampon()`, or the offset would pass the buffer's end.
void Canal::consommer(qsizetype n) {
    m_debut += n;
    if (m_debut == m_tampon.size()) {
        m_tampon.clear();
        m_debut = 0;
    }
}

QCoro::Task<QByteArray> Canal::recevoir(qint64 n) {
    QByteArray resultat;
    if (n <= 0) co_return resultat;
    // Allocates the full count before any byte arrives, so callers must bound `n`, as `executer`
    // does.
    resultat.reserve(qsizetype(n));
    while (resultat.size() < n) {
        if (enTampon() == 0 && !co_await recevoirUneFois()) break;
        const qsizetype pris = std::min<qsizetype>(enTampon(), qsizetype(n) - resultat.size());
        resultat.append(m_tampon.constData() + m_debut, pris);
        consommer(pris);
    }
    co_return resultat;
}

QCoro::Task<bool> Canal::ecarter(qint64 n) {
    // More than the exchange may still receive: no use reading any of it.
    if (n - enTampon() > m_volumeMax - m_recus) {
        m_echec = true;
        m_tropVolumineux = true;
        m_socket->abort();
        co_return false;
    }
    while (n > 0) {
        if (enTampon() == 0 && !co_await recevoirUneFois()) co_return false;
        const qsizetype pris = qsizetype(std::min<qint64>(enTampon(), n));
        consommer(pris);
        n -= pris;
    }
    co_return true;
}

QCoro::Task<QString> Canal::ligne() {
    qsizetype cherche = m_debut;
    for (;;) {
        const qsizetype fin = m_tampon.indexOf("\r\n", cherche);
        if (fin >= 0) {
            const QByteArray octets = m_tampon.mid(m_debut, fin - m_debut);
            // Consumed before decoding, so a line that isn't UTF-8 is gone from the buffer
            // although the caller gets "".
            consommer(fin + 2 - m_debut);
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString texte = utf8.decode(octets);
            co_return utf8.hasError() ? QString() : texte;
        }
        if (enTampon() > longueurLigneMax) {
            m_socket->abort();
            co_return QString();
        }
        // Only the new bytes need searching, and a CR that ended the old ones.
        const qsizetype avant = m_tampon.size() - m_debut;
        if (!co_await recevoirUneFois()) co_return QString();
        // Rebuilt from `m_debut`, which the read may have moved. With 10 bytes already searched,
        // the search resumes at the tenth, in case it is a CR whose LF has just come.
        cherche = m_debut + std::max<qsizetype>(0, avant - 1);
    }
}

} // namespace CourrielIMAP
