// How the readers of outside text grow with their input: each is timed at four sizes, each
// twice the one before, and the ratio of each time to the one before is printed. A linear
// reader shows about x2 per doubling, a reader bounded by a constant about x1; a quadratic one
// shows x4 or more.
//
//   IMAP reply with many literals on one line (the fetch's response reader);
//   MCP reply line over standard streams, read in pipe-sized pieces;
//   search result page with a result link that never closes its tag;
//   mail body made of blank lines, and web page text made of entities;
//   recurring mission far behind the clock.
//
// An argument keeps only the series whose name holds it: ParserGrowthBench IMAP

#include "ServeurScripte.h"
#include "backends/mcp/MCPServerConnection.h"
#include "backends/web/WebReader.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/Courriel.h"
#include "mail/engine/CourrielIMAP.h"
#include "missions/Mission.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Runs `mesure` at sizes n, 2n, 4n, 8n and prints each time with its ratio to the previous;
// each time is the best of `essais` runs, so that a busy machine blurs the figures less.
QString filtre; // only the series whose name holds this, when given on the command line

void serie(const char* nom, qint64 premiere, const char* unite,
           const std::function<double(qint64)>& mesure, int essais = 3) {
    if (!QString::fromUtf8(nom).contains(filtre)) return;
    std::printf("%s\n", nom);
    double precedent = 0;
    for (qint64 taille = premiere; taille <= premiere * 8; taille *= 2) {
        double ms = mesure(taille);
        for (int i = 1; i < essais; ++i)
            ms = std::min(ms, mesure(taille));
        if (precedent > 0)
            std::printf("  %10lld %s  %9.2f ms  x%.1f\n", qlonglong(taille), unite, ms,
                        ms / precedent);
        else
            std::printf("  %10lld %s  %9.2f ms\n", qlonglong(taille), unite, ms);
        precedent = ms;
        std::fflush(stdout);
    }
}

template <typename F>
double chronometrer(F&& f) {
    QElapsedTimer chrono;
    chrono.start();
    f();
    return double(chrono.nsecsElapsed()) / 1e6;
}

double reponseIMAP(qint64 octets) {
    // One FETCH line holding literals of 8 bytes, as a message's parts would come.
    QByteArray reponse = "* 1 FETCH (";
    while (reponse.size() < octets)
        reponse += "B {8}\r\n12345678 ";
    reponse += ")\r\na1 OK\r\n";
    ServeurScripte serveur("", [&reponse](QSslSocket* s, const QByteArray&) { s->write(reponse); });
    std::optional<ErreurCourriel> erreur;
    auto canal = CourrielIMAP::Canal::creer(QStringLiteral("127.0.0.1"), serveur.port(), erreur);
    if (!canal || QCoro::waitFor(canal->demarrer())) return -1;
    return chronometrer([&] {
        const auto lue = QCoro::waitFor(
            CourrielIMAP::executer(canal.get(), QStringLiteral("a1"), QStringLiteral("FETCH 1")));
        if (!lue.ok) std::fprintf(stderr, "the IMAP reply was not read whole\n");
    });
}

double ligneMCP(qint64 octets) {
    MCPServerConnection::Options options;
    options.replyTimeout = std::chrono::minutes(5);
    auto connexion = QCoro::waitFor(MCPServerConnection::launch(
        QStringLiteral("farceur"), QStandardPaths::findExecutable(QStringLiteral("python3")),
        {QStringLiteral(KORVU_MCP_FIXTURE)}, options));
    if (!connexion || !QCoro::waitFor(connexion->handshake())) return -1;
    const QString texte(octets, u'x');
    const double ms = chronometrer([&] {
        const MCPCallResult resultat =
            QCoro::waitFor(connexion->call(QStringLiteral("echo"), {{"t", texte}}));
        if (!resultat.ok) std::fprintf(stderr, "the MCP reply did not come\n");
    });
    connexion->shutdown();
    return ms;
}

double lienNonFerme(qint64 caracteres) {
    QString page = QStringLiteral("<a class=\"result__a\" href=\"https://a.example/\">A</a>");
    while (page.size() < caracteres)
        page += QStringLiteral("<a class=\"result__a\" ");
    return chronometrer([&] { WebReader::parseSearchResults(page, 8); });
}

double lignesVides(qint64 octets) {
    QByteArray brut = "From: a@example.org\r\nSubject: vide\r\n\r\ndebut";
    brut += QByteArray("\r\n").repeated(octets / 2);
    brut += "fin\r\n";
    return chronometrer([&] { Courriel::extraireTexte(brut); });
}

double entites(qint64 caracteres) {
    const QString page = QStringLiteral("a&amp;").repeated(caracteres / 6);
    return chronometrer([&] { WebReader::flatten(page); });
}

double retardMission(qint64 annees) {
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    const QDateTime depart = maintenant.addYears(-int(annees));
    return chronometrer([&] {
        for (int i = 0; i < 100; ++i)
            Recurrence::firstAfter(Recurrence::quotidienne, depart, maintenant);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TestCertificate::trustInProcess();
    if (argc > 1) filtre = QString::fromLocal8Bit(argv[1]);
    serie("IMAP reply with literals on one line", 256 * 1024, "bytes", reponseIMAP);
    serie("MCP reply line over standard streams", 4 << 20, "bytes", ligneMCP, 1);
    serie("search results after an unclosed result link", 128 * 1024, "chars", lienNonFerme);
    serie("mail body of blank lines", 2 << 20, "bytes", lignesVides);
    serie("web page text of entities", 2 << 20, "chars", entites);
    serie("daily mission behind the clock (100 calls)", 100, "years", retardMission);
    return 0;
}
