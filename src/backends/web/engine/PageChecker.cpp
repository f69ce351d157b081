/*
 * Loads a page in a hidden view and gathers what is wrong with it into a report. Errors reach the
 * collector by two ways: messages sent while the page runs, and the list the probe script reads
 * back after the settling time. The picture is then taken and, if the page has a canvas, measured
 * for a single dominant colour. The quality audit comes last because it resizes the view.
 */
#include "backends/web/engine/HiddenWebView.h"
#include "backends/web/engine/PageCheck.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace PageCheck {

using namespace WebCheck;

namespace {

constexpr QSize checkSize(1280, 800);
constexpr QSize mobileSize(375, 780);
// Share of one colour above which a picture counts as uniform; exactly 0.985 still passes.
constexpr double uniformShare = 0.985;
constexpr int canvasRechecks = 2;
constexpr auto recheckPause = 2500ms;
constexpr auto mobileSettle = 700ms;

// Negative values become zero and fractions of a millisecond are dropped: 2.5 gives 2500 ms, -1
// gives 0 ms.
std::chrono::milliseconds seconds(double value) {
    return std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, value) * 1000.0));
}

QString loadFailureText(const HiddenWebView::LoadEnd& end) {
    using Kind = HiddenWebView::LoadEnd::Kind;
    switch (end.kind) {
    case Kind::succeeded:
        return {};
    case Kind::failedBeforeCommit:
        return QStringLiteral("Page inaccessible : ") + end.errorText;
    case Kind::failedAfterCommit:
        return QStringLiteral("Chargement echoue : ") + end.errorText;
    }
    return {};
}

// The share is rounded down, so 0.987 reads 98 % and 100 % appears only when the whole picture is
// one colour.
QString canvasIssue(double firstShare) {
    return QStringLiteral("La page contient un <canvas> mais l'image rendue est uniforme (") +
           QString::number(static_cast<int>(std::floor(firstShare * 100.0))) +
           QStringLiteral(" % d'une seule couleur) : rien n'a ete dessine, alors qu'aucune erreur "
                          "n'est levee. Verifie que ta boucle de rendu est bien APPELEE — une "
                          "fonction animate() definie mais jamais invoquee est la cause la plus "
                          "frequente — et que renderer.render(...) s'execute.");
}

} // namespace

std::optional<QByteArray> snapshotPNG(HiddenWebView& view) {
    const QImage image = view.grab();
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return png;
}

// Each finding is a key and a text joined by a bar, as in "responsive|...". The view may be
// destroyed while this coroutine is suspended, so the guard is tested after each wait before the
// view is touched again.
QCoro::Task<QStringList> auditQuality(HiddenWebView* view) {
    QPointer<HiddenWebView> guard(view);
    QStringList findings;
    const std::optional<QVariant> listed = co_await view->evaluate(qualityScript());
    // Any result other than a string adds no findings, but the narrow-width test below still runs.
    if (listed && listed->typeId() == QMetaType::QString) {
        const QJsonDocument document = QJsonDocument::fromJson(listed->toString().toUtf8());
        for (const QJsonValue& value : document.array()) {
            if (value.isString()) findings.append(value.toString());
        }
    }
    if (!guard) co_return findings;

    const QSize remembered = view->size();
    view->resize(mobileSize);
    co_await QCoro::sleepFor(mobileSettle);
    if (!guard) co_return findings;
    // Two pixels of overflow are tolerated: with a client width of 375, a content width of 377
    // passes and 378 is reported.
    const std::optional<QVariant> overflows = co_await view->evaluate(QStringLiteral(
        "document.documentElement.scrollWidth > document.documentElement.clientWidth + 2"));
    if (overflows && overflows->typeId() == QMetaType::Bool && overflows->toBool()) {
        findings.append(QStringLiteral(
            "responsive|La page deborde horizontalement sur un ecran de 375 px (mobile) : il faut "
            "faire defiler de cote pour lire. Utilise des largeurs relatives (max-width, %, "
            "flex-wrap) plutot que des tailles fixes."));
    }
    if (guard) view->resize(remembered);
    co_return findings;
}

QCoro::Task<Report> run(QUrl url, double settleSeconds, double timeout) {
    Collector collector;
    auto view = std::make_unique<HiddenWebView>(checkSize);
    QObject::connect(view.get(), &HiddenWebView::pageMessage, view.get(),
                     [&collector](const QString& text) { collector.add(text); });
    HiddenWebView* host = view.get();
    // The view is the connection's context object, so the lambda cannot run once the view, and
    // with it host, is gone.
    QObject::connect(view.get(), &HiddenWebView::loadEnded, view.get(), [&collector, host] {
        if (const auto end = host->lastLoadEnd()) collector.add(loadFailureText(*end));
        collector.finished = true;
    });
    // The collector script and both connections must be in place before load(), or early errors
    // would be missed.
    view->addUserScript(QStringLiteral("lomikCheck"), errorCollectorScript(), true);
    view->load(url);

    co_await view->waitForLoad(seconds(timeout));
    // Read before the settling pause: a load that ends only during that pause is still reported as
    // timed out.
    const bool finished = collector.finished;
    co_await QCoro::sleepFor(seconds(settleSeconds));

    Report report;
    const std::optional<QVariant> probed = co_await view->evaluate(probeScript());
    const QJsonObject probe = probed && probed->typeId() == QMetaType::QString
                                  ? QJsonDocument::fromJson(probed->toString().toUtf8()).object()
                                  : QJsonObject();
    report.title = probe.value(QLatin1String("title")).toString();
    report.canvasCount = probe.value(QLatin1String("canvas")).toInt();
    for (const QJsonValue& selector : probe.value(QLatin1String("orphanSelectors")).toArray())
        report.orphanSelectors.append(selector.toString());
    report.scrolls = probe.value(QLatin1String("scrolls")).toBool();
    for (const QJsonValue& error : probe.value(QLatin1String("errors")).toArray())
        collector.add(error.toString());

    report.screenshotPNG = snapshotPNG(*view);
    if (report.canvasCount >= 1) {
        if (const std::optional<double> first = dominantColourShare(report.screenshotPNG)) {
            double share = *first;
            // A slow first frame gets up to two more chances, 2.5 s apart. With shares of 0.99
            // then 0.60 the loop stops after one recheck, the newer picture is kept and no issue
            // is raised; if the share stays at 0.99, the issue quotes the first measurement.
            for (int recheck = 0; share > uniformShare && recheck < canvasRechecks; ++recheck) {
                co_await QCoro::sleepFor(recheckPause);
                const std::optional<QByteArray> again = snapshotPNG(*view);
                // A picture that cannot be measured leaves the earlier share and screenshot in
                // place, yet uses up a recheck.
                if (const std::optional<double> measured = dominantColourShare(again)) {
                    share = *measured;
                    report.screenshotPNG = again;
                }
            }
            if (share > uniformShare) collector.add(canvasIssue(*first));
            report.dominantShare = share;
        }
    }
    report.quality = co_await auditQuality(view.get());

    // The view's signals write into the collector, so the view goes before the issues are read.
    view.reset();
    report.issues = collector.uniqueIssues();
    report.timedOut = !finished;
    if (!finished) {
        report.issues.append(QStringLiteral("La page n'a pas fini de charger en ") +
                             QString::number(static_cast<qint64>(std::floor(timeout))) +
                             QStringLiteral("s."));
    }
    co_return report;
}

} // namespace PageCheck
