#pragma once

#include "backends/web/WebEngineTools.h"

/// The web engine's tools in a process without a graphical application object: each runs in
/// the web worker (WebWorker). A worker that dies during a request gives a failure: a check
/// report with an issue, no PDF, a pilot page that fails its step. The window's locked
/// document and preview profile have no worker form.
class WebWorkerTools : public WebEngineTools {
public:
    QCoro::Task<WebCheck::Report> check(QUrl url, double settleSeconds, double timeout) override;
    QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout) override;
    PilotPage* newPilotPage(QObject* parent) override;
    std::unique_ptr<LockedDocument> newLockedDocument() override { return nullptr; }
    QObject* newPreviewProfile(QObject* /*parent*/) override { return nullptr; }
};
