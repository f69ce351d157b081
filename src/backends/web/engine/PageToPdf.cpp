#include "backends/web/engine/HiddenWebView.h"
#include "backends/web/engine/PageCheck.h"

#include <QCoroTimer>
#include <memory>

using namespace std::chrono_literals;

namespace PageCheck {

namespace {

// An A4 page at 96 pixels per inch.
constexpr QSize pdfViewSize(794, 1123);
constexpr auto settleAfterLoad = 1500ms;
constexpr auto printLimit = 60s;

} // namespace

QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout) {
    auto view = std::make_unique<HiddenWebView>(pdfViewSize);
    view->load(url);
    const auto end = co_await view->waitForLoad(
        std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, timeout) * 1000.0)));
    // A document of an error page would be written as if it were the page; a page still
    // loading at the deadline is printed as it shows then.
    if (end && end->kind != HiddenWebView::LoadEnd::Kind::succeeded) co_return std::nullopt;
    co_await QCoro::sleepFor(settleAfterLoad);
    co_return co_await view->printToPdf(printLimit);
}

} // namespace PageCheck
