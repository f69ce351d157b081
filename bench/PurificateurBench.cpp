// Time of the mail reader's purifier on ordinary mails of 1 and 5 MB and on hostile texts:
// thousands of unclosed script or frame tags, or of unclosed remote style addresses. The time
// per megabyte (or per tag) must stay flat as the input grows: a purge that went back over the
// rest of the text for each tag would grow with the square.
#include "mail/engine/PurificateurHTML.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QString mailHTML(qsizetype octets) {
    const QString bloc = QStringLiteral(
        "<div class=\"ligne\" style=\"color:#333;background:url(https://pistage.example/p.png)\">"
        "<p onclick=\"suivre()\">Bonjour, voici le compte rendu de la réunion de mardi.</p>"
        "<img src=\"https://pistage.example/pixel.gif\" width=1 height=1>"
        "<a href=\"javascript:voler()\">ici</a><script>var x = 1;</script></div>\n");
    QString texte;
    texte.reserve(octets + bloc.size());
    while (texte.size() < octets)
        texte += bloc;
    return texte;
}

void ordinaryMail(benchmark::State& state) {
    const QString html = mailHTML(state.range(0) * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(PurificateurHTML::document(html));
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
}
BENCHMARK(ordinaryMail)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void unclosedTags(benchmark::State& state) {
    const QString html = QStringLiteral("<script").repeated(state.range(0)) +
                         QStringLiteral("<iframe x").repeated(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PurificateurHTML::assainirHTML(html));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(unclosedTags)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void unclosedStyleAddresses(benchmark::State& state) {
    const QString html = QStringLiteral("url(http:").repeated(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PurificateurHTML::assainirHTML(html));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(unclosedStyleAddresses)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
