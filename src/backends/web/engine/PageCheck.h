#pragma once

#include "backends/web/WebCheck.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class HiddenWebView;

/// The page check and the page-to-PDF export on the web engine: what WebCheck::run and
/// WebCheck::pdf do once the web engine's library is open.
namespace PageCheck {

QCoro::Task<WebCheck::Report> run(QUrl url, double settleSeconds, double timeout);
QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout);

/// The view's picture as PNG, or nothing.
std::optional<QByteArray> snapshotPNG(HiddenWebView& view);

/// The readability and layout findings of the page in `view`.
QCoro::Task<QStringList> auditQuality(HiddenWebView* view);

/// The page-side scripts: the error collector injected at document start, the probe and the
/// quality audit evaluated after the load.
QString errorCollectorScript();
QString probeScript();
QString qualityScript();

} // namespace PageCheck
