// Fetches and decodes ten messages from a local Dovecot over IMAPS, the way the mail store
// does: ten of 5 MB each, then nine small ones and one holding a 30 MB attachment. Prints the
// time taken, the process's peak memory and the longest the event loop went without turning
// during the fetch (the window would stand still that long). Fails when a fetch holds the
// event loop longer than the goal.

#include "ServeursCourriel.h"
#include "mail/engine/CourrielIMAP.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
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

// The main thread's processor time so far, in ms.
double tempsProcesseurMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The longest gap between two turns of the event loop while it runs, in ms, and the time the
// main thread itself worked in that gap (on a loaded machine the rest is time it waited for a
// processor).
class Jauge {
public:
    Jauge() {
        m_tic.setTimerType(Qt::PreciseTimer);
        m_tic.setInterval(2);
        QObject::connect(&m_tic, &QTimer::timeout, [this] {
            const qint64 ecart = m_depuis.restart();
            const double processeur = tempsProcesseurMs();
            if (ecart > m_plusLong) {
                m_plusLong = ecart;
                m_travailDansLePlusLong = processeur - m_processeur;
            }
            m_processeur = processeur;
        });
        m_depuis.start();
        m_processeur = tempsProcesseurMs();
        m_tic.start();
    }
    /// Up to now: a stall that ends the fetch counts too.
    [[nodiscard]] qint64 plusLong() const { return std::max(m_plusLong, m_depuis.elapsed()); }
    [[nodiscard]] double travailDansLePlusLong() const {
        return m_depuis.elapsed() > m_plusLong ? tempsProcesseurMs() - m_processeur
                                               : m_travailDansLePlusLong;
    }

private:
    QTimer m_tic;
    QElapsedTimer m_depuis;
    qint64 m_plusLong = 0;
    double m_processeur = 0;
    double m_travailDansLePlusLong = 0;
};

// The longest the window may stand still during a fetch.
constexpr qint64 arretMaxMs = 50;

// The longest stall in ms; -1 when the fetch failed.
qint64 releverEtDire(const char* titre, const QList<QByteArray>& messages) {
    ServeursCourriel serveurs;
    qint64 taille = 0;
    for (const QByteArray& brut : messages) {
        taille += brut.size();
        serveurs.deposer(brut);
    }
    if (!serveurs.demarrer()) {
        std::fprintf(stderr, "mail servers did not start:\n%s\n", qPrintable(serveurs.journal()));
        return -1;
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
        return -1;
    }
    std::printf("mail fetch, %s: %lld messages, %.1f MB in all, fetched and decoded in %lld ms\n",
                titre, qlonglong(messages.size()), double(taille) / (1024 * 1024), qlonglong(ms));
    const qint64 arret = jauge.plusLong();
    std::printf("  longest main-thread stall during the fetch: %lld ms (goal: at most %lld ms), "
                "of which the main thread worked %.1f ms\n",
                qlonglong(arret), qlonglong(arretMaxMs), jauge.travailDansLePlusLong());
    std::printf("  peak memory: %ld MB before the fetch, %ld MB after\n", avant / 1024,
                piqueKo() / 1024);
    return arret;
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
    const qint64 arretGros = releverEtDire("ten of 5 MB", gros);
    const qint64 arretPiece = releverEtDire("one with a 30 MB attachment", uneGrossePiece);
    if (arretGros < 0 || arretPiece < 0) return 1;
    if (std::max(arretGros, arretPiece) > arretMaxMs) {
        std::printf("FAIL: a fetch held the main thread longer than %lld ms\n",
                    qlonglong(arretMaxMs));
        return 2;
    }
    return 0;
}
