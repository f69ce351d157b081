/*
 * Runs real mail servers for the tests out of one temporary folder: Dovecot for reading and
 * submission and, when the tests run as root, OpenSMTPD as the relay behind it. Mails are written
 * straight into a Maildir, demarrer() writes the configurations, starts the processes and
 * publishes their addresses in the environment, and what the relay delivers lands in that same
 * Maildir, where boite() reads it back. Holding a message at its end goes through two flag files
 * shared with a filter script. The servers' output gathers in a journal, which also decides
 * whether a failed start is tried again.
 */
#include "ServeursCourriel.h"

#include "fixtures/TestCertificate.h"
#include "support/LoopbackPorts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// WriteOnly empties an existing file, so a new start attempt replaces the configuration of the one
// before. A short write counts as a failure.
bool ecrire(const QString& chemin, const QByteArray& contenu) {
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly) && fichier.write(contenu) == contenu.size();
}

// The account that owns the mail: an unprivileged one, since Dovecot refuses to give a mail
// user root's rights.
struct Proprietaire {
    QByteArray nom;
    uid_t uid;
    gid_t gid;
};

// Root looks up the account with uid 65534, any other user takes their own. The fixed values serve
// when the account database has no entry.
Proprietaire proprietaire() {
    const passwd* compte = getpwuid(geteuid() == 0 ? 65534 : geteuid());
    if (!compte) return {"nobody", 65534, 65534};
    return {compte->pw_name, compte->pw_uid, compte->pw_gid};
}

// Only root may give files away; without root the files already belong to the account that runs
// the servers.
void donner(const QString& chemin, const Proprietaire& p) {
    if (geteuid() != 0) return;
    [[maybe_unused]] const int r = chown(QFile::encodeName(chemin).constData(), p.uid, p.gid);
}

} // namespace

ServeursCourriel::ServeursCourriel() {
    // Under /tmp rather than the test's own folder: the mail processes run as another account
    // and must reach the Maildir.
    QByteArray modele = QByteArray("/tmp/korvu-mail-XXXXXX");
    // mkdtemp() writes the final name over the X's, hence the writable copy. It creates the folder
    // for its owner alone, so the permissions are widened next to let the other accounts in.
    m_dossier = QString::fromLocal8Bit(mkdtemp(modele.data()));
    QFile::setPermissions(m_dossier, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
    for (const char* sous : {"run", "state", "home", "Maildir/cur", "Maildir/new", "Maildir/tmp"})
        QDir(m_dossier).mkpath(QString::fromLatin1(sous));
}

// The servers stop first, so that nothing still writes into the folder while it is removed. An
// empty path is skipped because QDir would take it for the current directory.
ServeursCourriel::~ServeursCourriel() {
    arreter();
    qunsetenv("KORVU_IMAP_URL");
    qunsetenv("KORVU_SMTP_URL");
    if (!m_dossier.isEmpty()) QDir(m_dossier).removeRecursively();
}

// The first mail is named 1700000001.M000001P1.korvu:2, and the second
// 1700000002.M000002P1.korvu:2, with no flag after the last comma, so each starts unread.
void ServeursCourriel::deposer(const QByteArray& brut) {
    ++m_deposes;
    // Dovecot numbers new files in name order; the serial keeps that order.
    const QString nom = QStringLiteral("%1/Maildir/cur/%2.M%3P1.korvu:2,")
                            .arg(m_dossier)
                            .arg(1700000000 + m_deposes)
                            .arg(m_deposes, 6, 10, QLatin1Char('0'));
    ecrire(nom, brut);
}

// Waits for the sign in the log, then for the port to accept a connection, with one limit of 60
// seconds for both. The output is accumulated because the sign may arrive in two pieces. A process
// that has ended stops the wait at once.
bool ServeursCourriel::attendrePret(QProcess& processus, const QByteArray& signe, quint16 port) {
    QDeadlineTimer limite(60000);
    QByteArray lu;
    while (!lu.contains(signe)) {
        if (processus.state() == QProcess::NotRunning || limite.hasExpired()) return false;
        // Qt takes a negative timeout as no limit, and the time left may reach zero after the
        // check above; the wait therefore lasts at least 1 ms.
        processus.waitForReadyRead(int(std::max<qint64>(1, limite.remainingTime())));
        const QByteArray recu = processus.readAll();
        lu += recu;
        m_journal += recu;
    }
    // The line is printed once the listeners exist; one connection proves it.
    while (!limite.hasExpired()) {
        QTcpSocket sonde;
        sonde.connectToHost(QHostAddress::LocalHost, port);
        if (sonde.waitForConnected(int(std::max<qint64>(1, limite.remainingTime())))) return true;
        if (processus.state() == QProcess::NotRunning) return false;
        processus.waitForReadyRead(200); // gives the server time to bind, reading its log
        m_journal += processus.readAll();
    }
    return false;
}

// Asks politely, then kills after 15 seconds. The last output is read before the process objects
// go, since demarrer() searches it. Pointers may be null, so this also works after a partial start
// and a second time from the destructor.
void ServeursCourriel::arreter() {
    for (auto* processus : {m_smtpd.get(), m_dovecot.get()}) {
        if (!processus) continue;
        processus->terminate();
        if (!processus->waitForFinished(15000)) processus->kill();
        processus->waitForFinished(5000);
        m_journal += processus->readAll();
    }
    m_smtpd.reset();
    m_dovecot.reset();
}

bool ServeursCourriel::demarrer() {
    // The ports are picked free before the servers bind them: a server of another test may take
    // one in between. The servers then start again on other ports.
    for (int essai = 1;; ++essai) {
        // Only the text added by this attempt counts: a port clash in the first try must not cause
        // a third one when the second failed for another reason. arreter() has to run before the
        // search, as it collects the last output.
        const qsizetype dejaLu = m_journal.size();
        if (demarrerUneFois()) return true;
        arreter();
        if (essai == 3 || !m_journal.mid(dejaLu).contains("Address already in use")) return false;
    }
}

bool ServeursCourriel::demarrerUneFois() {
    const TestCertificate& certificat = TestCertificate::shared();
    if (!certificat.isValid()) {
        m_journal += "no test certificate\n";
        return false;
    }
    TestCertificate::trustInProcess();
    const Proprietaire p = proprietaire();
    const bool root = geteuid() == 0;
    // Three different ports: the relay once fell on the IMAP port, where its greeting never came.
    const QList<quint16> ports = LoopbackPorts::unused(3);
    if (ports.isEmpty()) {
        m_journal += "no free loopback ports\n";
        return false;
    }
    m_portIMAP = ports[0];
    m_portSubmission = ports[1];
    m_portSMTP = ports[2];

    // passwd-file: "user:{PLAIN}password"; the password holds a quote and a backslash.
    ecrire(m_dossier + QStringLiteral("/passwd"),
           (adresse + QStringLiteral(":{PLAIN}") + motDePasse + u'\n').toUtf8());
    ecrire(m_dossier + QStringLiteral("/cert.pem"), certificat.certificate.toPem());
    ecrire(m_dossier + QStringLiteral("/key.pem"), certificat.key.toPem());
    QFile::setPermissions(m_dossier + QStringLiteral("/key.pem"),
                          QFile::ReadOwner | QFile::WriteOwner);

    const QByteArray d = QFile::encodeName(m_dossier);
    // Started as root, Dovecot switches to its own system accounts. Without root it cannot change
    // user, so the current account plays both roles.
    const QByteArray utilisateur = root ? QByteArray("dovenull") : p.nom;
    const QByteArray interne = root ? QByteArray("dovecot") : p.nom;
    QByteArray conf;
    conf += "base_dir = " + d + "/run\n";
    conf += "state_dir = " + d + "/state\n";
    conf += "log_path = /dev/stderr\n";
    conf += "protocols = imap submission\n";
    conf += "listen = 127.0.0.1\n";
    conf += "hostname = localhost\n";
    conf += "ssl = required\n";
    // The "<" makes Dovecot read the value from the file instead of taking the path as the value.
    conf += "ssl_cert = <" + d + "/cert.pem\n";
    conf += "ssl_key = <" + d + "/key.pem\n";
    conf += "auth_mechanisms = plain login\n";
    conf += "default_login_user = " + utilisateur + "\n";
    conf += "default_internal_user = " + interne + "\n";
    if (!root) conf += "default_internal_group = " + QByteArray(getgrgid(p.gid)->gr_name) + "\n";
    // Dovecot refuses mail users below this uid, and its default would shut out low-numbered
    // system accounts.
    conf += "first_valid_uid = 1\n";
    conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d +
            "/passwd\n}\n";
    // Every login gets the same uid, gid and home, so the passwd file needs no more than a name
    // and a password.
    conf += "userdb {\n  driver = static\n  args = uid=" + QByteArray::number(p.uid) +
            " gid=" + QByteArray::number(p.gid) + " home=" + d + "/home\n}\n";
    conf += "mail_location = maildir:" + d + "/Maildir\n";
    // Port 0 turns off the plain listener, which leaves TLS as the only way in. The submission
    // service below does the same.
    conf += "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
            "  inet_listener imaps {\n    port = " +
            QByteArray::number(m_portIMAP) + "\n    ssl = yes\n  }\n}\n";
    conf += "service submission-login {\n  inet_listener submission {\n    port = 0\n  }\n"
            "  inet_listener submissions {\n    port = " +
            QByteArray::number(m_portSubmission) + "\n    ssl = yes\n  }\n}\n";
    conf += "submission_relay_host = 127.0.0.1\n";
    conf += "submission_relay_port = " + QByteArray::number(m_portSMTP) + "\n";
    conf += "submission_relay_trusted = yes\n";
    // chroot() needs root. Dovecot merges these blocks with the services of the same name above,
    // so their listeners stay.
    if (!root) {
        conf += "service anvil {\n  chroot =\n}\nservice imap-login {\n  chroot =\n}\n"
                "service submission-login {\n  chroot =\n}\n";
    }
    ecrire(m_dossier + QStringLiteral("/dovecot.conf"), conf);

    // Runs once the folders, the mails dropped so far and Dovecot's files exist, so that the mail
    // account can use them. The iterator does not return the top folder, which is handed over
    // separately.
    QDirIterator fichiers(m_dossier, QDir::AllEntries | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (fichiers.hasNext())
        donner(fichiers.next(), p);
    donner(m_dossier, p);
    // The configuration, passwords and key stay the starting account's.
    for (const char* prive : {"/passwd", "/key.pem", "/dovecot.conf"})
        if (root) [[maybe_unused]]
            const int r = chown((d + prive).constData(), 0, 0);

    m_dovecot = std::make_unique<QProcess>();
    // Dovecot logs to stderr while readAll() reads standard output; without the merge the awaited
    // line would not be seen. The -F option below keeps it in the foreground, so that QProcess
    // follows the server itself.
    m_dovecot->setProcessChannelMode(QProcess::MergedChannels);
    m_dovecot->start(
        QStringLiteral("/usr/sbin/dovecot"),
        {QStringLiteral("-F"), QStringLiteral("-c"), m_dossier + QStringLiteral("/dovecot.conf")});
    if (!attendrePret(*m_dovecot, "starting up", m_portIMAP)) return false;

    if (root) {
        QByteArray smtpd;
        // "@" is the catch-all entry: mail for any recipient goes to the one account that owns the
        // Maildir.
        smtpd += "table vusers { \"@\" = \"" + p.nom + "\" }\n";
        QByteArray filtre;
        // The script takes the session and the token from fields 6 and 7 of the request. Protocol
        // versions 0.1 to 0.4 expect the token first in the answer, later ones the session first.
        if (m_retenir) {
            // A filter of the commit phase: the answer to the message's end waits while the
            // flag file stays; "retenu" says a message is held.
            const QByteArray script =
                "#!/bin/sh\n"
                "while IFS= read -r ligne; do\n"
                "  case \"$ligne\" in\n"
                "  'config|ready') printf 'register|filter|smtp-in|commit\\nregister|ready\\n' ;;\n"
                "  filter'|'*)\n"
                "    version=$(echo \"$ligne\" | cut -d'|' -f2)\n"
                "    session=$(echo \"$ligne\" | cut -d'|' -f6)\n"
                "    jeton=$(echo \"$ligne\" | cut -d'|' -f7)\n"
                "    touch " +
                d +
                "/retenu\n"
                "    while [ -e " +
                d +
                "/retenir ]; do sleep 0.05; done\n"
                "    rm -f " +
                d +
                "/retenu\n"
                "    case \"$version\" in\n"
                "    0.[1-4]) echo \"filter-result|$jeton|$session|proceed\" ;;\n"
                "    *) echo \"filter-result|$session|$jeton|proceed\" ;;\n"
                "    esac ;;\n"
                "  esac\n"
                "done\n";
            ecrire(m_dossier + QStringLiteral("/retenue.sh"), script);
            QFile::setPermissions(m_dossier + QStringLiteral("/retenue.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther);
            // The flag exists before the relay starts, so the very first message is already held.
            ecrire(m_dossier + QStringLiteral("/retenir"), {});
            smtpd += "filter \"retenue\" proc-exec \"" + d + "/retenue.sh\" user root\n";
            filtre = " filter \"retenue\"";
        }
        smtpd += "listen on 127.0.0.1 port " + QByteArray::number(m_portSMTP) +
                 " hostname localhost" + filtre + "\n";
        smtpd += "action \"boite\" maildir \"" + d + "/Maildir\" virtual <vusers>\n";
        smtpd += "match from local for any action \"boite\"\n";
        ecrire(m_dossier + QStringLiteral("/smtpd.conf"), smtpd);
        // Its queue and control socket are fixed system paths: give each run its own.
        m_smtpd = std::make_unique<QProcess>();
        m_smtpd->setProcessChannelMode(QProcess::MergedChannels);
        // Private propagation keeps the two tmpfs mounts inside this process tree. After the -c
        // command, "sh" fills $0 and the configuration path becomes $1. The exec puts smtpd in the
        // shell's place, so terminate() reaches the server and not a wrapper.
        m_smtpd->start(QStringLiteral("unshare"),
                       {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                        QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -p /var/spool && "
                                       "mount -t tmpfs tmpfs /var/spool && exec /usr/sbin/smtpd "
                                       "-d -f \"$1\""),
                        QStringLiteral("sh"), m_dossier + QStringLiteral("/smtpd.conf")});
        if (!attendrePret(*m_smtpd, "starting", m_portSMTP)) return false;
    }
    // Set only once everything answers. A test that points these variables elsewhere must save
    // them after demarrer() to restore them.
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:" + QByteArray::number(m_portIMAP));
    qputenv("KORVU_SMTP_URL", "smtps://127.0.0.1:" + QByteArray::number(m_portSubmission));
    return true;
}

// Call it before demarrer(), which reads this flag when it writes the relay's configuration; a
// relay already running is not changed.
void ServeursCourriel::retenirFinDeMessage() {
    m_retenir = true;
}

// The script creates this file when a message reaches its end and removes it just before
// answering, so a test can poll here to know that a send is waiting.
bool ServeursCourriel::retient() const {
    return QFile::exists(m_dossier + QStringLiteral("/retenu"));
}

// The script checks the flag every 0.05 seconds. Once removed, it stays away until the next start,
// so later messages pass without waiting.
void ServeursCourriel::liberer() {
    QFile::remove(m_dossier + QStringLiteral("/retenir"));
}

QString ServeursCourriel::journal() const {
    QByteArray tout = m_journal;
    for (auto* processus : {m_dovecot.get(), m_smtpd.get()})
        if (processus) tout += processus->readAll();
    return QString::fromUtf8(tout);
}

// Lists "cur" before "new", each in name order, so a mail's place can change when Dovecot moves it
// from one to the other. A file renamed between the listing and the read is left out.
QList<QByteArray> ServeursCourriel::boite() const {
    QStringList noms;
    for (const char* sous : {"/Maildir/cur", "/Maildir/new"}) {
        QDir dossier(m_dossier + QString::fromLatin1(sous));
        for (const QString& nom : dossier.entryList(QDir::Files, QDir::Name))
            noms.append(dossier.filePath(nom));
    }
    QList<QByteArray> contenus;
    for (const QString& nom : noms) {
        QFile fichier(nom);
        if (fichier.open(QIODevice::ReadOnly)) contenus.append(fichier.readAll());
    }
    return contenus;
}

int ServeursCourriel::nombreVus() const {
    int vus = 0;
    QDir dossier(m_dossier + QStringLiteral("/Maildir/cur"));
    for (const QString& nom : dossier.entryList(QDir::Files)) {
        // The Maildir flags follow ":2,", and S means seen: a name ending in ":2,RS" counts, one
        // ending in ":2," does not. Searching only after the marker keeps an S in the rest of the
        // name from counting.
        const qsizetype info = nom.lastIndexOf(QLatin1String(":2,"));
        if (info >= 0 && nom.mid(info + 3).contains(u'S')) ++vus;
    }
    return vus;
}
