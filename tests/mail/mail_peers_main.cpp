// korvu-mail-peers: the real mail servers of the mail tests as a separate program, for tests that
// drive the real program's window.
//
//   korvu-mail-peers [--retenir] MAIL...
//
// Each MAIL is a file holding one raw message, put in INBOX, unseen, in that order. With
// --retenir, OpenSMTPD holds its answer to each message's end while the file "retenir" of the
// servers' folder stays; "retenu" shows there while it holds one. Once the
// servers accept connections, the account is stored as the program keeps it (the switch and the
// address in the user defaults, the password in the keyring of the session bus), and one JSON
// line is printed on standard output:
//   {"imap": "imaps://127.0.0.1:<port>", "smtp": "smtps://127.0.0.1:<port>",
//    "certificate": <PEM path>, "folder": <the servers' folder, its Maildir inside>}
// The caller hands "imap" and "smtp" to the program as KORVU_IMAP_URL and KORVU_SMTP_URL and
// trusts "certificate" through SSL_CERT_FILE. Serves until terminated (SIGTERM, SIGINT), then
// stops the servers and removes their folder.

#include "ServeursCourriel.h"
#include "fixtures/TestCertificate.h"
#include "platform/TerminationSignals.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program's own user defaults.
    QCoreApplication::setApplicationName(QStringLiteral("Korvu"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvu"));
    TerminationSignals::quitOnTermination();

    ServeursCourriel serveurs;
    QStringList chemins = app.arguments().mid(1);
    if (chemins.value(0) == QLatin1String("--retenir")) {
        serveurs.retenirFinDeMessage();
        chemins.removeFirst();
    }
    for (const QString& chemin : chemins) {
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << chemin << '\n';
            return 2;
        }
        serveurs.deposer(fichier.readAll());
    }
    if (!serveurs.demarrer()) {
        QTextStream(stderr) << serveurs.journal();
        return 1;
    }
    QSettings().setValue(CourrielReglages::cleActif, true);
    QSettings().setValue(CourrielReglages::cleAdresse, ServeursCourriel::adresse);
    if (!KeychainStore::set(ServeursCourriel::motDePasse, CourrielReglages::serviceMotDePasse)) {
        QTextStream(stderr) << "the keyring refused the password\n";
        return 1;
    }
    const QJsonObject pret{{"imap", QString::fromUtf8(qgetenv("KORVU_IMAP_URL"))},
                           {"smtp", QString::fromUtf8(qgetenv("KORVU_SMTP_URL"))},
                           {"certificate", TestCertificate::shared().certificatePath},
                           {"folder", serveurs.dossier()}};
    QTextStream(stdout) << QJsonDocument(pret).toJson(QJsonDocument::Compact) << '\n' << Qt::flush;
    return app.exec();
}
