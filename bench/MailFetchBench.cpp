// Fetches and decodes ten messages of 5 MB from a local Dovecot over IMAPS, the way the mail
// store does, and prints the time taken and the process's peak memory.

#include "ServeursCourriel.h"
#include "mail/engine/CourrielIMAP.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

long piqueKo() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A short text part and an attachment that bring the message to about 5 MB.
QByteArray message(int n) {
    QByteArray piece(3800 * 1024, '\0');
    for (qsizetype i = 0; i < piece.size(); ++i)
        piece[i] = char((i * 131 + n) & 0xFF);
    QByteArray base64 = piece.toBase64();
    QByteArray lignes;
    lignes.reserve(base64.size() + base64.size() / 76 * 2);
    for (qsizetype i = 0; i < base64.size(); i += 76)
        lignes += base64.mid(i, 76) + "\r\n";
    return "From: Expediteur <exp@example.org>\r\n"
           "Subject: Gros message " +
           QByteArray::number(n) +
           "\r\n"
           "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\n"
           "Message-ID: <gros" +
           QByteArray::number(n) +
           "@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=limite\r\n\r\n"
           "--limite\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nVoici le fichier.\r\n"
           "--limite\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=donnees.bin\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           lignes + "--limite--\r\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ServeursCourriel serveurs;
    qint64 taille = 0;
    for (int n = 1; n <= 10; ++n) {
        const QByteArray brut = message(n);
        taille += brut.size();
        serveurs.deposer(brut);
    }
    if (!serveurs.demarrer()) {
        std::fprintf(stderr, "mail servers did not start:\n%s\n", qPrintable(serveurs.journal()));
        return 1;
    }
    const long avant = piqueKo();
    QElapsedTimer chrono;
    chrono.start();
    const CourrielIMAP::Releve releve = QCoro::waitFor(
        CourrielIMAP::relever(ServeursCourriel::adresse, ServeursCourriel::motDePasse, 10));
    const qint64 ms = chrono.elapsed();
    if (releve.erreur || releve.mails.size() != 10) {
        std::fprintf(stderr, "fetch failed (%lld mails)\n", qlonglong(releve.mails.size()));
        return 1;
    }
    std::printf("mail fetch: 10 messages, %.1f MB in all, fetched and decoded in %lld ms\n",
                double(taille) / (1024 * 1024), qlonglong(ms));
    std::printf("peak memory: %ld MB before the fetch, %ld MB after\n", avant / 1024,
                piqueKo() / 1024);
    return 0;
}
