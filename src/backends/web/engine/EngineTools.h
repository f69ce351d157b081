#pragma once

#include "backends/web/WebEngineTools.h"

/// The web engine's tools, as this library hands them to the program (WebEngineTools).
class EngineTools : public WebEngineTools {
public:
    QCoro::Task<WebCheck::Report> check(QUrl url, double settleSeconds, double timeout) override;
    QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout) override;
    PilotPage* newPilotPage(QObject* parent) override;
    std::unique_ptr<LockedDocument> newLockedDocument() override;
    QObject* newPreviewProfile(QObject* parent) override;
};
