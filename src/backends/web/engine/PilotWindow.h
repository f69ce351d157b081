#pragma once

#include "backends/web/PilotPage.h"

#include <QPointer>
#include <QQmlEngine>

class PilotRequestFilter;
class QQuickWindow;

/// The browser pilot's page: one web view in a frameless window mapped far off screen, so that
/// Chromium lays the page out, runs its animation frames and paints it (an unmapped view does
/// none of that) without the user ever seeing it; only made on the offscreen platform or an X
/// display outside a Wayland session (WebEngineTools::hidden()). The view uses an off-the-record
/// profile with no HTTP cache, so nothing a page leaves behind outlives the window. Owned by the
/// pilot; main thread only.
class PilotWindow : public PilotPage {
    Q_OBJECT

public:
    explicit PilotWindow(QObject* parent = nullptr);
    ~PilotWindow() override;

    void setRemoteAllowed(bool allowed) override;
    // Whether the window and its view came up.
    [[nodiscard]] bool isReady() const override { return !m_window.isNull(); }
    // Starts loading the address; loadSettled() tells how it ended.
    void load(const QUrl& address) override;
    // Whether a navigation is still under way.
    [[nodiscard]] bool isLoading() const override;
    // Abandons the navigation under way; loadEnded() follows.
    void stop() override;
    // The view's current address (after redirects); empty before any load.
    [[nodiscard]] QUrl url() const override;
    // Runs a script in the page; scriptFinished() brings its value back under `id`.
    void evaluate(quint64 id, const QString& script) override;
    // The window's pixels as the page paints them, as PNG.
    QCoro::Task<QByteArray> grabPNG() override;

    // Called from the view's QML: a change of its loading state.
    Q_INVOKABLE void loadingChanged(int status);
    // Called from the view's QML before each navigation; false refuses it.
    Q_INVOKABLE bool allowsNavigation(const QUrl& address, bool mainFrame);
    // Called from the view's QML with the value of a script started by evaluate().
    Q_INVOKABLE void scriptValue(const QVariant& id, const QVariant& value);
    // Called from the view's QML when its address changes.
    Q_INVOKABLE void addressChanged();

private:
    bool m_remoteAllowed = false;
    PilotRequestFilter* m_filter = nullptr;
    QQmlEngine m_engine;
    QPointer<QQuickWindow> m_window;
};
