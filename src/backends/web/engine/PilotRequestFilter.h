#pragma once

#include <QWebEngineUrlRequestInterceptor>
#include <functional>

/// Judges every request of the pilot's pages, frames, pictures, scripts and connections
/// included, not only the main frame's navigations: a page the user did not allow to reach
/// other hosts must not fetch anything from them either. Set on the pilot's profile, which
/// calls it on the main thread; owned by the pilot's window.
class PilotRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    // Whether a request to that address may go.
    using Policy = std::function<bool(const QUrl&)>;

    explicit PilotRequestFilter(Policy policy, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Policy m_policy;
};
