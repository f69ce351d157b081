// Fetches and decodes ten messages from a local Dovecot over IMAPS, the way the mail store
// does: ten of 5 MB each, then nine small ones and one holding a 30 MB attachment. Prints the
// time taken, the process's peak memory and the longest the event loop went without turning
// during the fetch (the window would stand still that long).

#include "ServeursCourriel.h"
#include "mail/engine/CourrielIMAP.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

long piqueKo() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A short text part and an attachment of `ko` kilobytes (5 MB in all for 3800).
QByteArray message(int n, qsizetype ko = 3800) {
    QByteArray piece(ko * 1024, '\0');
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

// The longest gap between two turns of the event loop while it runs, in ms.
class Jauge {
public:
    Jauge() {
        m_tic.setTimerType(Qt::PreciseTimer);
        m_tic.setInterval(2);
        QObject::connect(&m_tic, &QTimer::timeout,
                         [this] { m_plusLong = std::max(m_plusLong, m_depuis.restart()); });
        m_depuis.start();
        m_tic.start();
    }
    /// Up to now: a stall that ends the fetch counts too.
    [[nodiscard]] qint64 plusLong() const { return std::max(m_plusLong, m_depuis.elapsed()); }

private:
    QTimer m_tic;
    QElapsedTimer m_depuis;
    qint64 m_plusLong = 0;
};

bool releverEtDire(const char* titre, const QList<QByteArray>& messages) {
    ServeursCourriel serveurs;
    qint64 taille = 0;
    for (const QByteArray& brut : messages) {
        taille += brut.size();
        serveurs.deposer(brut);
    }
    if (!serveurs.demarrer()) {
        std::fprintf(stderr, "mail servers did not start:\n%s\n", qPrintable(serveurs.journal()));
        return false;
    }
    const long avant = piqueKo();
    QElapsedTimer chrono;
    chrono.start();
    const Jauge jauge;
    const CourrielIMAP::Releve releve = QCoro::waitFor(CourrielIMAP::relever(
        ServeursCourriel::adresse, ServeursCourriel::motDePasse, int(messages.size())));
    const qint64 ms = chrono.elapsed();
    if (releve.erreur || releve.mails.size() != messages.size()) {
        std::fprintf(stderr, "fetch failed (%lld mails)\n", qlonglong(releve.mails.size()));
        return false;
    }
    std::printf("mail fetch, %s: %lld messages, %.1f MB in all, fetched and decoded in %lld ms\n",
                titre, qlonglong(messages.size()), double(taille) / (1024 * 1024), qlonglong(ms));
    std::printf("  longest main-thread stall during the fetch: %lld ms\n",
                qlonglong(jauge.plusLong()));
    std::printf("  peak memory: %ld MB before the fetch, %ld MB after\n", avant / 1024,
                piqueKo() / 1024);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QList<QByteArray> gros;
    for (int n = 1; n <= 10; ++n)
        gros.append(message(n));
    QList<QByteArray> uneGrossePiece;
    for (int n = 1; n <= 9; ++n)
        uneGrossePiece.append(message(n, 4));
    uneGrossePiece.append(message(10, 30 * 1024));
    if (!releverEtDire("ten of 5 MB", gros)) return 1;
    if (!releverEtDire("one with a 30 MB attachment", uneGrossePiece)) return 1;
    return 0;
}
