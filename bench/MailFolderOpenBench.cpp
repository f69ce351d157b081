// Opens the mail reading folder on a plain body of 5 MB, once on one line and once on short
// lines, as the desk does: prints the time from the mail's opening to its first drawn frame,
// and how much the process grew. The folder shows the head of such a body and a line that
// says the rest is cut; the goal is a folder drawn within a second.

#include "BenchView.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/views/CourrielZoneControleur.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MailPlugin)

namespace {

constexpr qint64 ouvertureMaxMs = 1000;

long residentMo() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> champs = statm.readAll().split(' ');
    return champs.size() > 1 ? champs[1].toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024) : 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchView::prepare(home.path());
    QGuiApplication application(argc, argv);

    constexpr qsizetype taille = 5 * 1024 * 1024;
    QString uneLigne;
    QString courtes;
    for (int n = 0; uneLigne.size() < taille; ++n)
        uneLigne += QStringLiteral("mot%1 ").arg(n % 1000);
    uneLigne.truncate(taille);
    for (int n = 0; courtes.size() < taille; ++n)
        courtes += QStringLiteral("Ligne %1 du message, courte.\n").arg(n);

    CourrielStore store;
    BureauModel bureau(store);
    CourrielZoneControleur controleur(bureau, store);
    QQuickWindow window;
    window.resize(1000, 720);
    QQmlEngine qml;
    qml.rootContext()->setContextProperty(QStringLiteral("banc"), &controleur);
    QQuickItem* vue = BenchView::show(
        qml, window,
        "import QtQuick\nimport Korvu.Mail\nItem { property bool ouvert: banc.dossierOuvert\n"
        "Loader { anchors.fill: parent; active: parent.ouvert\n"
        "sourceComponent: DossierLectureView { controleur: banc } } }");
    if (!vue) return 1;
    window.show();
    window.grabWindow();

    qint64 plusLong = 0;
    for (const auto& [nom, corps] :
         {std::pair{"one line", uneLigne}, std::pair{"short lines", courtes}}) {
        Courriel mail;
        mail.expediteur = QStringLiteral("a@example.org (A)");
        mail.sujet = QStringLiteral("Un long message");
        mail.corps = corps;
        mail.apercu = corps.left(280);
        mail.messageID = QString::fromLatin1(nom);
        const long avant = residentMo();
        QElapsedTimer chrono;
        chrono.start();
        bureau.setDossierOuvert(mail);
        window.grabWindow(); // lays the folder out and draws it
        const qint64 ms = chrono.elapsed();
        plusLong = std::max(plusLong, ms);
        std::printf("reading folder, 5 MB plain body on %s: drawn in %lld ms (goal: at most "
                    "%lld ms), process grew by %ld MB\n",
                    nom, qlonglong(ms), qlonglong(ouvertureMaxMs), residentMo() - avant);
        bureau.setDossierOuvert(std::nullopt);
        window.grabWindow();
    }
    if (plusLong > ouvertureMaxMs) {
        std::printf("FAIL: the folder took longer than %lld ms\n", qlonglong(ouvertureMaxMs));
        return 2;
    }
    return 0;
}
