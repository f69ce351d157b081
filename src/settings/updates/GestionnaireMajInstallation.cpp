#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"
#include "platform/ProcessRunner.h"
#include "settings/updates/GestionnaireMaj.h"
#include "settings/updates/SignatureMaj.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// The download failed: its cause named, a 404 being no full disk.
QString echecTelechargement(const QString& cause) {
    return QStringLiteral("Téléchargement impossible (") + cause +
           QStringLiteral(") — réessaie plus tard.");
}
const QString altere = QStringLiteral("Le fichier téléchargé est altéré — installation annulée.");
// The private folder of an install: its name's beginning, its lock and the swap script in it.
const QString prefixeDossier = QStringLiteral("korvu-maj-");
constexpr const char* nomVerrou = "verrou";
constexpr const char* nomScript = "korvu-echange.sh";

QNetworkAccessManager& downloadNetwork() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return *manager;
}

// Waits for the program it replaces to end (by its id), swaps the trees by renames once the
// new one is wholly copied beside the old one, restores the old one on any failure, and starts
// whichever stands, checking that it came up. $1 new tree, $2 installed tree, $3 process id,
// $4 the private folder to remove at the end.
const char* scriptEchange = R"script(#!/bin/bash
SRC="$1"; DST="$2"; OLDPID="$3"; WORK="$4"
for i in $(seq 1 20); do kill -0 "$OLDPID" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$OLDPID" 2>/dev/null; then
  kill -TERM "$OLDPID" 2>/dev/null
  for i in $(seq 1 6); do kill -0 "$OLDPID" 2>/dev/null || break; sleep 0.5; done
  kill -0 "$OLDPID" 2>/dev/null && kill -KILL "$OLDPID" 2>/dev/null
  sleep 0.5
fi
PARENT="$(dirname "$DST")"
NEW="$(mktemp -d "$PARENT/.korvu-nouvelle.XXXXXX")" || NEW=""
OLD=""
if [ -n "$NEW" ] && cp -a "$SRC/." "$NEW/" 2>/dev/null; then
  OLD="$(mktemp -u "$PARENT/.korvu-ancienne.XXXXXX")"
  if mv "$DST" "$OLD" 2>/dev/null; then
    if mv "$NEW" "$DST" 2>/dev/null; then
      rm -rf "$OLD"
    else
      mv "$OLD" "$DST"
    fi
  fi
fi
[ -n "$NEW" ] && rm -rf "$NEW"
rm -rf "$WORK"
for i in 1 2 3; do
  "$DST/bin/korvu" </dev/null >/dev/null 2>&1 &
  PID=$!
  for j in 1 2 3 4; do
    if ! kill -0 "$PID" 2>/dev/null; then
      wait "$PID" && exit 0
      break
    fi
    sleep 0.5
  done
  kill -0 "$PID" 2>/dev/null && exit 0
  sleep 1
done
exit 1
)script";

} // namespace

void GestionnaireMaj::installer() {
    if (m_offre) telechargerEtInstaller(*m_offre);
}

void GestionnaireMaj::echouer(const QString& message) {
    supprimerDossierPrive();
    setEtat(Etat::echec, 0, message);
}

void GestionnaireMaj::abandonner() {
    // Once the swap script has it, the folder is the script's to remove.
    if (m_etat != Etat::pret) supprimerDossierPrive();
}

void GestionnaireMaj::supprimerDossierPrive() {
    // The lock is let go while its file is still there: a lock whose folder went first cannot
    // remove its own file and says so.
    m_verrou.reset();
    if (!m_dossierPrive.isEmpty()) QDir(m_dossierPrive).removeRecursively();
    m_dossierPrive.clear();
}

void GestionnaireMaj::nettoyerRestes() {
    static const QRegularExpression forme(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(prefixeDossier));
    const QFileInfoList entrees =
        QDir::temp().entryInfoList({prefixeDossier + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot |
                                                                QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entree : entrees) {
        if (!forme.match(entree.fileName()).hasMatch() || entree.isSymLink() ||
            entree.ownerId() != ::getuid())
            continue;
        QDir dossier(entree.absoluteFilePath());
        if (dossier.exists(QString::fromLatin1(nomScript))) continue;
        QLockFile verrou(dossier.filePath(QString::fromLatin1(nomVerrou)));
        // Held only while its program runs, however long the download takes.
        verrou.setStaleLockTime(0);
        if (!verrou.tryLock(0)) continue;
        // Let go before its file goes with the folder.
        verrou.unlock();
        dossier.removeRecursively();
    }
}

void GestionnaireMaj::telechargerEtInstaller(const InfoMaj& info) {
    if (m_etat != Etat::disponible) return;
    if (!estBundleInstalle()) {
        setEtat(Etat::echec, 0,
                QStringLiteral("L'installation automatique demande l'app installée — en "
                               "développement, remplace le binaire à la main."));
        return;
    }
    if (SignatureMaj::clePublique().isEmpty()) {
        setEtat(Etat::echec, 0,
                QStringLiteral("Cette version de Korvu ne contient pas de clé pour vérifier les "
                               "mises à jour — installe la nouvelle version à la main."));
        return;
    }
    ++m_installations;
    setEtat(Etat::telechargement, 0);
    installerTache(info);
}

QCoro::Task<> GestionnaireMaj::installerTache(InfoMaj info) {
    QPointer<GestionnaireMaj> self(this);
    const QUrl url(info.url, QUrl::StrictMode);
    if (!adresseAcceptee(url)) {
        echouer(QStringLiteral("Adresse de téléchargement invalide."));
        co_return;
    }
    // Everything of this install lives in a folder only this user can enter.
    QTemporaryDir prive(QDir::temp().filePath(prefixeDossier + QStringLiteral("XXXXXX")));
    if (!prive.isValid()) {
        echouer(echecTelechargement(QStringLiteral("dossier temporaire impossible à créer : ") +
                                    prive.errorString()));
        co_return;
    }
    prive.setAutoRemove(false);
    m_dossierPrive = prive.path();
    m_verrou =
        std::make_unique<QLockFile>(QDir(m_dossierPrive).filePath(QString::fromLatin1(nomVerrou)));
    if (!m_verrou->tryLock(0)) {
        echouer(echecTelechargement(QStringLiteral("dossier temporaire déjà pris")));
        co_return;
    }

    const Telechargement recu = co_await telecharger(url, info.taille);
    if (!self) co_return;
    if (recu.tropLong) {
        echouer(altere);
        co_return;
    }
    if (!recu.chemin) {
        echouer(echecTelechargement(recu.cause));
        co_return;
    }
    const std::optional<QString> paquet = recu.chemin;

    QFile file(*paquet);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        echouer(echecTelechargement(QStringLiteral("lecture du paquet impossible : ") +
                                    file.errorString()));
        co_return;
    }
    file.close();
    const QByteArray digest = hash.result();
    if (QString::fromLatin1(digest.toHex()) != info.sha256.toLower() ||
        !SignatureMaj::verifier(digest, info.signature.value_or(QString()),
                                SignatureMaj::clePublique())) {
        echouer(altere);
        co_return;
    }

    setEtat(Etat::telechargement, 1);
    const std::optional<QString> arbre = co_await deballer(*paquet);
    if (!self) co_return;
    QFile::remove(*paquet);
    if (!arbre) {
        echouer(echecTelechargement(QStringLiteral("paquet illisible")));
        co_return;
    }
    setEtat(Etat::pret);
    if (!lancerEchange(*arbre)) {
        echouer(QStringLiteral("Impossible de préparer la relance — réessaie dans un instant."));
        co_return;
    }
    QTimer::singleShot(500, this, [this] {
        if (m_quitter) m_quitter();
    });
}

QCoro::Task<GestionnaireMaj::Telechargement>
GestionnaireMaj::telecharger(QUrl url, std::optional<qint64> tailleAttendue) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(120'000);
    const HttpSupport::ReplyPtr reply(downloadNetwork().get(request));
    QPointer<GestionnaireMaj> self(this);
    const auto echec = [](const QString& cause) {
        Telechargement failed;
        failed.cause = cause;
        return failed;
    };
    Telechargement tropLong;
    tropLong.tropLong = true;

    // The head first: a 200 and a known size, before anything is written.
    co_await HttpSupport::moreDataOrEnd(reply.get());
    if (!self) co_return Telechargement{};
    const std::optional<int> status = HttpSupport::status(reply.get());
    if (!status)
        co_return echec(QStringLiteral("pas de réponse du serveur : ") + reply->errorString());
    if (*status != 200) co_return echec(QStringLiteral("le serveur répond HTTP %1").arg(*status));
    const qint64 annoncee = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    qint64 attendue = tailleAttendue.value_or(0);
    if (attendue <= 0) attendue = annoncee;
    if (attendue <= 0) co_return echec(QStringLiteral("taille du paquet inconnue"));
    // Not one byte past the record's size (or the server's, without one), nor past the ceiling:
    // a package that does not fit is not the one the record describes.
    if (attendue > tailleMaximale || annoncee > attendue) co_return tropLong;

    const QString chemin = QDir(m_dossierPrive).filePath(QStringLiteral("paquet.tar.gz"));
    QFile file(chemin);
    // Read at once: the system's word for it (a full disk), before anything else changes it.
    const auto ecritureImpossible = [&] {
        return echec(QStringLiteral("écriture impossible : ") + qt_error_string(errno));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) co_return ecritureImpossible();
    QByteArray tampon;
    tampon.reserve(tailleMorceau);
    qint64 recus = 0;
    const auto ecrire = [&] { return file.write(tampon) == tampon.size(); };
    const auto abandon = [&](const Telechargement& issue) {
        reply->abort();
        file.remove();
        return issue;
    };
    while (true) {
        const QByteArray morceau = reply->readAll();
        if (morceau.size() > attendue - recus) co_return abandon(tropLong);
        for (qsizetype offset = 0; offset < morceau.size();) {
            const qsizetype part = std::min(morceau.size() - offset, tailleMorceau - tampon.size());
            tampon.append(morceau.constData() + offset, part);
            offset += part;
            recus += part;
            if (tampon.size() >= tailleMorceau) {
                if (!ecrire()) co_return abandon(ecritureImpossible());
                tampon.clear();
                setEtat(Etat::telechargement, std::min(0.99, double(recus) / double(attendue)));
            }
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) break;
        co_await HttpSupport::moreDataOrEnd(reply.get());
        if (!self) co_return Telechargement{};
    }
    // A body that ends short of the expected size was cut on its way.
    if (recus < attendue)
        co_return abandon(echec(QStringLiteral("téléchargement arrêté après %1 octets sur %2")
                                    .arg(recus)
                                    .arg(attendue)));
    if (reply->error() != QNetworkReply::NoError)
        co_return abandon(echec(QStringLiteral("connexion coupée : ") + reply->errorString()));
    if (!tampon.isEmpty() && !ecrire()) co_return abandon(ecritureImpossible());
    if (!file.flush()) co_return abandon(ecritureImpossible());
    file.close();
    Telechargement fini;
    fini.chemin = chemin;
    co_return fini;
}

QCoro::Task<std::optional<QString>> GestionnaireMaj::deballer(QString paquet) {
    const QString arbre = QDir(m_dossierPrive).filePath(QStringLiteral("arbre"));
    if (!QDir().mkpath(arbre)) co_return std::nullopt;
    ProcessRequest request;
    request.program = QStringLiteral("tar");
    request.arguments = {QStringLiteral("-x"),
                         QStringLiteral("-z"),
                         QStringLiteral("--no-same-owner"),
                         QStringLiteral("-f"),
                         paquet,
                         QStringLiteral("-C"),
                         arbre};
    request.timeout = std::chrono::minutes(5);
    const ProcessOutcome outcome = co_await ProcessRunner::run(request);
    if (!outcome.started || outcome.timedOut || outcome.code != 0) co_return std::nullopt;
    // The package holds a whole installed tree.
    const InstallationMaj nouvelle = InstallationMaj::depuis(arbre);
    if (!nouvelle.installee() ||
        !QFileInfo(QDir(arbre).filePath(QString::fromLatin1(InstallationMaj::programme)))
             .isExecutable())
        co_return std::nullopt;
    co_return arbre;
}

bool GestionnaireMaj::lancerEchange(const QString& nouvelle) {
    const QString script = QDir(m_dossierPrive).filePath(QString::fromLatin1(nomScript));
    QSaveFile file(script);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray text(scriptEchange);
    if (file.write(text) != text.size() || !file.commit()) return false;
    return QProcess::startDetached(
        QStringLiteral("/bin/bash"),
        {script, nouvelle, m_installation.racine, QString::number(m_pidRemplace), m_dossierPrive});
}
