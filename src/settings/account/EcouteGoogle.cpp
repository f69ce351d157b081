#include "settings/account/EcouteGoogle.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

const QString illisible = QStringLiteral("La réponse de Google est illisible. Réessaie.");
const QString expire = QStringLiteral("Le navigateur n'a pas répondu à temps. Réessaie.");

QString randomState() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// The first item of that name: nothing when missing, and nothing when it is a bare name
// without "=", which says no value at all (unlike "name=", an empty value).
std::optional<QString> firstItem(const QString& query, const QString& name) {
    for (const QString& piece : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const QString key =
            QUrl::fromPercentEncoding((equals < 0 ? piece : piece.left(equals)).toUtf8());
        if (key != name) continue;
        if (equals < 0) return std::nullopt;
        return QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// Constant time for equal lengths, so the state cannot be guessed a digit at a time.
bool sameText(const QString& a, const QString& b) {
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    if (left.size() != right.size()) return false;
    char difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= char(left[i] ^ right[i]);
    return difference == 0;
}

} // namespace

EcouteGoogle::EcouteGoogle(std::function<void(Issue)> onTermine)
    : m_state(randomState())
    , m_onTermine(std::move(onTermine)) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { terminer(ErreurGoogle{expire}); });
}

std::unique_ptr<EcouteGoogle> EcouteGoogle::create(std::function<void(Issue)> onTermine,
                                                   std::chrono::milliseconds timeout) {
    std::unique_ptr<EcouteGoogle> ecoute(new EcouteGoogle(std::move(onTermine)));
    ecoute->m_listener = new QTcpServer(ecoute.get());
    if (!ecoute->m_listener->listen(QHostAddress::LocalHost, 0)) return nullptr;
    connect(ecoute->m_listener, &QTcpServer::newConnection, ecoute.get(), &EcouteGoogle::accepter);
    ecoute->m_actif = true;
    ecoute->m_timeout.start(timeout);
    return ecoute;
}

EcouteGoogle::~EcouteGoogle() {
    m_onTermine = nullptr;
    arreter();
}

quint16 EcouteGoogle::port() const {
    return m_listener && m_listener->isListening() ? m_listener->serverPort() : 0;
}

QUrl EcouteGoogle::adresseDeDepart(const QUrl& serverBase, const QString& chemin) const {
    QUrl url = serverBase;
    QString path = url.path();
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + chemin);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("port"), QString::number(port()));
    query.addQueryItem(QStringLiteral("state"), m_state);
    url.setQuery(query);
    return url;
}

void EcouteGoogle::arreter() {
    const bool wasFini = m_fini;
    m_fini = true;
    m_timeout.stop();
    if (m_listener) m_listener->close();
    for (const QPointer<QTcpSocket>& connexion : std::as_const(m_connexions)) {
        // A reply on its way still goes out before the connection closes.
        if (connexion) connexion->disconnectFromHost();
    }
    m_connexions.clear();
    if (!wasFini) emit finiChanged();
}

void EcouteGoogle::accepter() {
    while (QTcpSocket* connexion = m_listener->nextPendingConnection()) {
        connect(connexion, &QTcpSocket::disconnected, connexion, &QObject::deleteLater);
        if (m_fini) {
            connexion->abort();
            connexion->deleteLater();
            continue;
        }
        m_connexions.append(connexion);
        connect(connexion, &QTcpSocket::readyRead, this, [this, connexion] { lire(connexion); });
        lire(connexion);
    }
}

// The request head is gathered across reads up to its empty line; anything that is not a GET,
// or a head larger than 16 KiB, is dropped unanswered.
void EcouteGoogle::lire(QTcpSocket* connexion) {
    if (m_fini) return;
    QByteArray head = connexion->property("head").toByteArray();
    head += connexion->read(maxHead + 1 - head.size());
    connexion->setProperty("head", head);
    const qsizetype prefix = std::min<qsizetype>(head.size(), 4);
    if (head.left(prefix) != QByteArrayLiteral("GET ").left(prefix) || head.size() > maxHead) {
        connexion->abort();
        return;
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) return;
    traiter(head.left(end), connexion);
}

void EcouteGoogle::traiter(const QByteArray& head, QTcpSocket* connexion) {
    // A head of the request line alone has no line break left in it.
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QString requestLine = QString::fromUtf8(lineEnd < 0 ? head : head.left(lineEnd));
    const QStringList pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
    const QString target = pieces.size() >= 2 ? pieces[1] : QString();
    const QUrl url(QStringLiteral("http://127.0.0.1") + target, QUrl::StrictMode);
    const QString query = url.isValid() ? url.query(QUrl::FullyEncoded) : QString();

    const std::optional<QString> state = firstItem(query, QStringLiteral("state"));
    if (!state || !sameText(*state, m_state)) {
        // Not the redirect of this sign-in: nothing is taken from it, and the wait goes on.
        connexion->write(
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        connexion->disconnect(this);
        connexion->disconnectFromHost();
        m_connexions.removeAll(connexion);
        return;
    }

    // The page goes out even when the gate lets go of this listener at once: the connection
    // lives on its own until it has closed.
    connexion->setParent(nullptr);
    connexion->disconnect(this);
    connexion->write(reponse());
    const std::optional<QString> token = firstItem(query, QStringLiteral("token"));
    const std::optional<QString> email = firstItem(query, QStringLiteral("email"));
    if (!token || !email) {
        terminer(ErreurGoogle{illisible});
        return;
    }
    terminer(Jeton{*token, *email});
}

void EcouteGoogle::terminer(Issue issue) {
    if (m_fini) return;
    arreter();
    // The caller may let go of this listener in its handler.
    if (auto onTermine = std::exchange(m_onTermine, nullptr)) onTermine(std::move(issue));
}

QByteArray EcouteGoogle::reponse() {
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n"
                             "Connection: close\r\n"
                             "\r\n") +
           QStringLiteral("<html><body style=\"background:#0d0f12;color:#e8e8e8;font-family:-apple-"
                          "system;display:flex;align-items:center;justify-content:center;height:"
                          "100vh\"><p>Connexion réussie — retourne dans Korvu.</p></body></html>")
               .toUtf8();
}
