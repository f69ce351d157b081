/*
 * Prints web pages through WebCheck::pdf and judges what comes back, mostly against a
 * StandinServer on loopback. Each test blocks on the coroutine with QCoro::waitFor and gets an
 * optional: the PDF bytes, or nothing when the load fails or the address is refused. pdfText and
 * pageCount read the bytes back with Poppler, so the tests compare text and pagination rather than
 * raw PDF content.
 */
#include "backends/web/WebCheck.h"
#include "fixtures/StandinServer.h"
#include "support/LoopbackPorts.h"
#include "support/QtPrinters.h"
#include "support/WebEngineReady.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

namespace {

// The whole text of a PDF document as Poppler reads it, pages joined.
QString pdfText(const QByteArray& pdf) {
    // Poppler gives null for data it cannot parse. The empty text returned then fails the
    // expectations instead of crashing the test.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document) return {};
    QString text;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        // A null rectangle asks for the whole page. The added newline makes sure a paragraph at
        // the foot of a page is still followed by a line end.
        if (page) text += page->text(QRectF()) + u'\n';
    }
    return text;
}

int pageCount(const QByteArray& pdf) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    // Zero for unreadable data also fails the "more than one page" expectation.
    return document ? document->numPages() : 0;
}

TEST(PageToPdf, LongPageGivesItsWholeText) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    QByteArray html = "<!doctype html><html><head><meta charset=utf-8></head><body>";
    for (int i = 1; i <= 120; ++i)
        html += "<p>Paragraphe numero " + QByteArray::number(i) + "</p>";
    html += "<p>Fin du rapport</p></body></html>";
    server.route("GET", "/rapport.html",
                 StandinResponse::text(200, html, "text/html; charset=utf-8"));

    const std::optional<QByteArray> pdf =
        QCoro::waitFor(WebCheck::pdf(server.baseUrl().resolved(QUrl("rapport.html")), 20));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->startsWith("%PDF"));
    EXPECT_GT(pageCount(*pdf), 1);
    const QString text = pdfText(*pdf);
    // The line end in the sought text keeps "Paragraphe numero 1" from being found inside
    // "Paragraphe numero 12".
    for (int i = 1; i <= 120; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Paragraphe numero %1\n").arg(i))) << i;
    EXPECT_TRUE(text.contains("Fin du rapport"));
}

TEST(PageToPdf, UnreachablePageGivesNothing) {
    const quint16 port = LoopbackPorts::unused();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(
        QCoro::waitFor(WebCheck::pdf(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 20))
            .has_value());
}

TEST(PageToPdf, ErrorStatusGivesNothing) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    EXPECT_FALSE(QCoro::waitFor(WebCheck::pdf(server.baseUrl().resolved(QUrl("absente.html")), 20))
                     .has_value());
}

// A page whose picture never arrives never finishes loading: at the deadline, and the settling
// pause after it, what it shows is printed.
TEST(PageToPdf, APageStillLoadingAtTheDeadlineIsPrintedAsShown) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/lente.html",
                 StandinResponse::text(200,
                                       "<!doctype html><html><head><meta charset=utf-8></head>"
                                       "<body><p>Premier chapitre</p><img src=\"image.png\">"
                                       "</body></html>",
                                       "text/html; charset=utf-8"));
    server.route("GET", "/image.png", StandinResponse::silence());
    // Started before the call, so it spans the 2 s deadline and the pause after it. The lower
    // bound below works out to 3500 * 95 / 100 = 3325 ms.
    QElapsedTimer clock;
    clock.start();
    const std::optional<QByteArray> pdf =
        QCoro::waitFor(WebCheck::pdf(server.baseUrl().resolved(QUrl("lente.html")), 2));
    // The deadline and the settling pause are coarse timers, which may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 3500 * 95 / 100);
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->startsWith("%PDF"));
    EXPECT_TRUE(pdfText(*pdf).contains("Premier chapitre"));
    // One request proves that the page did ask for its picture, so the load really was pending at
    // the deadline.
    EXPECT_EQ(server.requests("/image.png").size(), 1);
}

TEST(PageToPdf, FileAddressIsRefused) {
    EXPECT_FALSE(QCoro::waitFor(WebCheck::pdf(QUrl("file:///etc/hostname"), 5)).has_value());
}

} // namespace
