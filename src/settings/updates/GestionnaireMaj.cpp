/*
 * Decides whether a newer version is on offer. The feed's address is chosen, its body read within
 * a size limit and parsed into a record, and the record's version compared with the running one.
 * The result goes into the state, the offer and the status sentence, which the properties expose.
 * Checks and installs share m_etat, so a check gives way to an install both before it starts and
 * after its wait. The coroutines hold a QPointer to this object and test it after their co_await,
 * because the object may have been destroyed meanwhile.
 */
#include "settings/updates/GestionnaireMaj.h"

#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"
#include "platform/DesktopNotifications.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>

namespace {

// The holder is the manager's parent and may delete it; the QPointer then reads null and the next
// call creates a new one instead of returning a dangling reference.
QNetworkAccessManager& feedNetwork() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return *manager;
}

// The numbers of a version: dotted pieces that read whole as 64-bit integers.
QList<qint64> nombres(const QString& version) {
    // A dropped piece moves the later ones up: "1.4-rc.2" splits into "1", "4-rc" and "2" and
    // yields 1 and 2, so it compares as 1.2.
    QList<qint64> found;
    for (const QString& piece : version.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok, 10);
        if (ok) found.append(value);
    }
    return found;
}

} // namespace

const QUrl GestionnaireMaj::adresseParDefaut(QStringLiteral("https://korvu.app/mise-a-jour.json"));

bool GestionnaireMaj::adresseAcceptee(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    // Plain HTTP only on this machine, for a local feed.
    return url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

// The running version is read from the member, as the parameter has already been moved from;
// m_installation must therefore stay declared before m_versionActuelle. Without a version file it
// is "0", which any published version with a positive first number exceeds.
GestionnaireMaj::GestionnaireMaj(InstallationMaj installation, QObject* parent)
    : QObject(parent)
    , m_installation(std::move(installation))
    , m_versionActuelle(m_installation.version.value_or(QStringLiteral("0")))
    , m_quitter([] {
        QCoreApplication::quit();
        // Whatever holds the loop up, the process ends: the script waits for it.
        QTimer::singleShot(2000, [] { ::exit(0); });
    })
    , m_pidRemplace(QCoreApplication::applicationPid()) {
    // Quitting stops a download like any other end: nothing of it stays behind.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &GestionnaireMaj::abandonner);
}

GestionnaireMaj::~GestionnaireMaj() {
    abandonner();
}

GestionnaireMaj& GestionnaireMaj::shared() {
    // Leftovers are removed once, before the instance can own a folder. Nothing here deletes the
    // instance, so at exit the cleanup relies on the aboutToQuit connection, not on the
    // destructor.
    static GestionnaireMaj* instance = [] {
        nettoyerRestes();
        return new GestionnaireMaj(InstallationMaj::courante());
    }();
    return *instance;
}

bool GestionnaireMaj::plusRecente(const QString& a, const QString& b) {
    const QList<qint64> left = nombres(a);
    const QList<qint64> right = nombres(b);
    if (left.isEmpty()) return false;
    // 1.10 against 1.9: the first numbers tie, then 10 > 9 gives true. 1.2 against 1.2.0 ties to
    // the end and gives false in both directions.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

QUrl GestionnaireMaj::urlMaj() const {
    // A setting that is malformed or refused by adresseAcceptee falls back to the default address
    // without any message.
    const QString text = QSettings().value(QStringLiteral("korvuMajURL")).toString();
    if (!text.isEmpty()) {
        const QUrl url(text, QUrl::StrictMode);
        if (adresseAcceptee(url)) return url;
    }
    return adresseParDefaut;
}

void GestionnaireMaj::setEtat(Etat etat, double progression, const QString& echec) {
    if (m_etat == etat && m_progression == progression && m_messageEchec == echec) return;
    m_etat = etat;
    m_progression = progression;
    m_messageEchec = echec;
    emit etatChanged();
}

void GestionnaireMaj::setStatut(const QString& statut) {
    // Before the first check the optional is unset and equals no text, so the first status is
    // signalled whatever it says.
    if (m_statutVerif == statut) return;
    m_statutVerif = statut;
    emit statutVerifChanged();
}

QCoro::Task<> GestionnaireMaj::verifier(bool automatique) {
    if (m_etat == Etat::telechargement || m_etat == Etat::pret) co_return;
    // Two checks can overlap, since the verification state does not hold back a second one. One
    // may end in an offer that gets installed while the other still waits; the changed count tells
    // the late one to stop.
    const int installations = m_installations;
    setEtat(Etat::verification);

    QPointer<GestionnaireMaj> self(this);
    const std::optional<QByteArray> corps = co_await lireFlux();
    // An install started meanwhile owns the state.
    if (!self || m_installations != installations) co_return;

    const QJsonDocument document = QJsonDocument::fromJson(corps.value_or(QByteArray()));
    // Judged by the body alone, whatever the status.
    const std::optional<InfoMaj> info =
        document.isObject() ? InfoMaj::fromJson(document.object()) : std::nullopt;
    // A failed read, malformed JSON and an incomplete record all end here. An automatic check
    // shows no failure state and leaves only the status sentence.
    if (!info) {
        if (automatique) {
            setEtat(Etat::inactif);
        } else {
            setEtat(Etat::echec, 0, QStringLiteral("Serveur de mise à jour injoignable."));
        }
        m_offre.reset();
        setStatut(QStringLiteral("Vérification impossible : le serveur de mise à jour n'a pas "
                                 "répondu. Réessaie dans un instant."));
        co_return;
    }

    if (plusRecente(info->version, m_versionActuelle)) {
        if (estBundleInstalle()) {
            // Stored before the state changes: etatChanged also announces versionDisponible, which
            // reads the offer.
            m_offre = *info;
            setEtat(Etat::disponible);
            setStatut(QStringLiteral("Tu n'es pas à jour : la version %1 est disponible et tu "
                                     "utilises la %2.")
                          .arg(info->version, m_versionActuelle));
            if (automatique) notifierMaj(*info);
            co_return;
        }
        m_offre.reset();
        setEtat(Etat::inactif);
        setStatut(QStringLiteral("Version %1 disponible en ligne — le téléchargement automatique "
                                 "est réservé à l'app installée (ce binaire est une version de "
                                 "développement).")
                      .arg(info->version));
        co_return;
    }
    m_offre.reset();
    setEtat(Etat::inactif);
    // When neither version is newer than the other they count as equal, even if written
    // differently, such as 1.2 and 1.2.0.
    if (plusRecente(m_versionActuelle, info->version)) {
        setStatut(QStringLiteral("Tu es en avance : ta version %1 dépasse la %2 publiée en ligne.")
                      .arg(m_versionActuelle, info->version));
    } else {
        setStatut(QStringLiteral("Tu es à jour : la version %1 est la plus récente publiée.")
                      .arg(m_versionActuelle));
    }
}

QCoro::Task<std::optional<QByteArray>> GestionnaireMaj::lireFlux() {
    QNetworkRequest request(urlMaj());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // This timeout restarts whenever bytes arrive, so on its own it does not bound a body that
    // trickles in.
    request.setTransferTimeout(10'000);
    const HttpSupport::ReplyPtr reply(feedNetwork().get(request));
    HttpSupport::limitTotalTime(reply.get(), 10'000);
    QPointer<GestionnaireMaj> self(this);
    QByteArray corps;
    while (true) {
        corps += reply->readAll();
        // A record is a few hundred bytes: a longer body is no record, however it goes on.
        if (corps.size() > tailleMaximaleFlux) {
            reply->abort();
            co_return std::nullopt;
        }
        // Bytes may arrive with the end of the reply, after the last readAll; the loop goes round
        // again until none are left.
        if (reply->isFinished() && reply->bytesAvailable() == 0) break;
        co_await HttpSupport::moreDataOrEnd(reply.get());
        if (!self) co_return std::nullopt;
    }
    // The reply's error is not examined: whatever arrived is returned, perhaps empty, and verifier
    // judges it by parsing.
    co_return corps;
}

void GestionnaireMaj::notifierMaj(const InfoMaj& info) {
    DesktopNotifications::poster(
        QStringLiteral("korvu-maj-") + info.version,
        QStringLiteral("Korvu %1 est disponible").arg(info.version),
        QStringLiteral(
            "Ouvre Korvu et clique « Installer » dans la barre latérale : l'app se met à "
            "jour et redémarre toute seule."));
}
