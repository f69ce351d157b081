#pragma once

#include "backends/web/PilotPage.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

class WebWorker;

/// A pilot page that lives in the web worker: each call goes there as a message, and its
/// loading state and address are mirrored from what the worker tells. A worker that dies ends
/// the page: a load under way fails, scripts under way answer nothing, and it is no longer
/// ready. Main thread only.
class RemotePilotPage : public PilotPage {
    Q_OBJECT

public:
    // A page in `worker`; never ready without one.
    RemotePilotPage(WebWorker* worker, QObject* parent = nullptr);
    ~RemotePilotPage() override;

    void setRemoteAllowed(bool allowed) override;
    [[nodiscard]] bool isReady() const override { return m_ready && m_worker; }
    void load(const QUrl& address) override;
    [[nodiscard]] bool isLoading() const override { return m_loading; }
    void stop() override;
    [[nodiscard]] QUrl url() const override { return m_url; }
    void evaluate(quint64 id, const QString& script) override;
    QCoro::Task<QByteArray> grabPNG() override;

private:
    void take(const QVariantMap& message);
    void end();
    void send(const QString& kind, QVariantMap fields = {});

    QPointer<WebWorker> m_worker;
    quint64 m_page = 0;
    bool m_ready = false;
    bool m_loading = false;
    QUrl m_url;
    QSet<quint64> m_scripts;
};
