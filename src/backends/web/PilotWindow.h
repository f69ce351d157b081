#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <functional>

class PilotRequestFilter;
class QQuickWindow;

/// The browser pilot's page: one web view in a frameless window mapped far off screen, so that
/// Chromium lays the page out, runs its animation frames and paints it (an unmapped view does
/// none of that) without the user ever seeing it. The view uses an off-the-record profile with
/// no HTTP cache, so nothing a page leaves behind outlives the window. Owned by the pilot;
/// main thread only.
class PilotWindow : public QObject {
    Q_OBJECT

public:
    // Decides each navigation of the main frame (a load, a redirect, a link the page follows).
    using NavigationPolicy = std::function<bool(const QUrl&)>;
    // Decides every request of the page: frames, pictures, scripts, connections.
    using RequestPolicy = std::function<bool(const QUrl&)>;

    PilotWindow(NavigationPolicy policy, RequestPolicy requests, QObject* parent = nullptr);
    ~PilotWindow() override;

    // Whether the window and its view came up.
    [[nodiscard]] bool isReady() const { return !m_window.isNull(); }
    // Starts loading the address; loadSettled() tells how it ended.
    void load(const QUrl& address);
    // Whether a navigation is still under way.
    [[nodiscard]] bool isLoading() const;
    // Abandons the navigation under way; loadEnded() follows.
    void stop();
    // The view's current address (after redirects); empty before any load.
    [[nodiscard]] QUrl url() const;
    // Runs a script in the page; scriptFinished() brings its value back under `id`.
    void evaluate(quint64 id, const QString& script);
    // The window's pixels as the page paints them.
    [[nodiscard]] QImage grab() const;

    // Called from the view's QML: a change of its loading state.
    Q_INVOKABLE void loadingChanged(int status);
    // Called from the view's QML before each navigation; false refuses it.
    Q_INVOKABLE bool allowsNavigation(const QUrl& address, bool mainFrame);
    // Called from the view's QML with the value of a script started by evaluate().
    Q_INVOKABLE void scriptValue(const QVariant& id, const QVariant& value);

signals:
    void loadSettled(bool ok);
    // Any end of a navigation, a stopped one included.
    void loadEnded();
    void scriptFinished(quint64 id, const QVariant& value);

private:
    NavigationPolicy m_policy;
    PilotRequestFilter* m_filter = nullptr;
    QQmlEngine m_engine;
    QPointer<QQuickWindow> m_window;
};
