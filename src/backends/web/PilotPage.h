#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>

/// The browser pilot's page as the pilot drives it: one web view that loads, runs scripts and
/// is grabbed. The web engine's library makes it, in this process or in the web worker
/// (WebEngineTools); owned by the pilot; main thread only.
class PilotPage : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the page may reach other hosts than this machine, from now on: it decides each
    // navigation of the main frame (WebPilot::allowsAddress) and every request of the page
    // (WebPilot::allowsRequest). Refused until said otherwise.
    virtual void setRemoteAllowed(bool allowed) = 0;

    // Whether the page came up.
    [[nodiscard]] virtual bool isReady() const = 0;
    // Starts loading the address; loadSettled() tells how it ended.
    virtual void load(const QUrl& address) = 0;
    // Whether a navigation is still under way.
    [[nodiscard]] virtual bool isLoading() const = 0;
    // Abandons the navigation under way; loadEnded() follows.
    virtual void stop() = 0;
    // The current address (after redirects); empty before any load.
    [[nodiscard]] virtual QUrl url() const = 0;
    // Runs a script in the page; scriptFinished() brings its value back under `id`.
    virtual void evaluate(quint64 id, const QString& script) = 0;
    // The page's pixels as it paints them, as PNG; empty when there is no picture.
    virtual QCoro::Task<QByteArray> grabPNG() = 0;

signals:
    void loadSettled(bool ok);
    // Any end of a navigation, a stopped one included.
    void loadEnded();
    void scriptFinished(quint64 id, const QVariant& value);
    // The loading state or the address changed.
    void stateChanged();
};
