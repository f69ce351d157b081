/*
 * Drives a web view that lives in a QML window built from the source text below. Calls go down by
 * invoking the window's QML functions by name; events come back through the host property, which
 * is this object, and leave as signals. Two checks share m_remoteAllowed: allowsNavigation()
 * judges main-frame addresses, and the request filter judges every request. If the window cannot
 * be built or filtered, m_window stays null and the methods do nothing or return empty values.
 */
#include "backends/web/engine/PilotWindow.h"

#include "backends/web/WebPilot.h"
#include "backends/web/engine/PilotRequestFilter.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>

namespace {

// Far off every screen, yet mapped: Chromium only paints a page whose window is shown.
const QByteArray windowSource = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine

Window {
    required property QtObject host
    x: -5000
    y: -5000
    width: 1280
    height: 900
    visible: true
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus

    function load(address) { view.url = address }
    function profile() { return view.profile }
    function currentUrl() { return view.url }
    function isLoading() { return view.loading }
    function stop() { view.stop() }
    function evaluate(id, script) {
        view.runJavaScript(script, function(value) { host.scriptValue(id, value) })
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: WebEngineProfile {
            offTheRecord: true
            httpCacheType: WebEngineProfile.NoCache
        }
        onLoadingChanged: function(info) { host.loadingChanged(info.status) }
        onUrlChanged: host.addressChanged()
        onNavigationRequested: function(request) {
            if (!host.allowsNavigation(request.url, request.isMainFrame))
                request.reject()
        }
        // Nobody is there to answer a dialog, and an open one stops the page's scripts: an
        // alert is acknowledged, a question declined, and leaving the page always allowed.
        onJavaScriptDialogRequested: function(request) {
            request.accepted = true
            if (request.type === JavaScriptDialogRequest.DialogTypeConfirm ||
                    request.type === JavaScriptDialogRequest.DialogTypePrompt)
                request.dialogReject()
            else
                request.dialogAccept()
        }
    }
}
)";

// WebEngineView.LoadStatus
enum LoadStatus {
    loadStarted = 0,
    loadStopped = 1,
    loadSucceeded = 2,
    loadFailed = 3
};

} // namespace

// The filter's lambda reads m_remoteAllowed at each request, so a later setRemoteAllowed() takes
// effect without a new filter.
PilotWindow::PilotWindow(QObject* parent)
    : PilotPage(parent)
    , m_filter(new PilotRequestFilter(
          [this](const QUrl& address) { return WebPilot::allowsRequest(address, m_remoteAllowed); },
          this)) {
    QQmlComponent component(&m_engine);
    component.setData(windowSource, QUrl(QStringLiteral("korvu-pilot-window.qml")));
    // The host is a required property and must be set at creation, since the view can call it from
    // its first event on.
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("host"), QVariant::fromValue<QObject*>(this)}});
    if (!created) {
        qWarning("Browser pilot window could not be created: %s",
                 qPrintable(component.errorString()));
        return;
    }
    m_window = qobject_cast<QQuickWindow*>(created);
    if (!m_window) {
        delete created;
        return;
    }
    QVariant profile;
    QMetaObject::invokeMethod(m_window, "profile", Q_RETURN_ARG(QVariant, profile));
    // Without its filter the page could reach any host: no page then.
    auto* engineProfile = qobject_cast<QQuickWebEngineProfile*>(profile.value<QObject*>());
    if (!engineProfile) {
        qWarning("Browser pilot window has no profile to filter");
        // Deleting through the QPointer also clears it, so isReady() then reports false.
        delete m_window.data();
        return;
    }
    engineProfile->setUrlRequestInterceptor(m_filter);
}

// The window goes first, while the QML engine that runs its code and the filter its profile points
// to still exist; both are destroyed after this body.
PilotWindow::~PilotWindow() {
    delete m_window.data();
}

void PilotWindow::setRemoteAllowed(bool allowed) {
    m_remoteAllowed = allowed;
}

void PilotWindow::load(const QUrl& address) {
    // Untyped QML functions take and return QVariant, so arguments and results are wrapped to
    // match their signatures.
    if (m_window) QMetaObject::invokeMethod(m_window, "load", Q_ARG(QVariant, address));
}

QUrl PilotWindow::url() const {
    if (!m_window) return {};
    QVariant current;
    QMetaObject::invokeMethod(m_window, "currentUrl", Q_RETURN_ARG(QVariant, current));
    return current.toUrl();
}

bool PilotWindow::isLoading() const {
    if (!m_window) return false;
    QVariant loading;
    QMetaObject::invokeMethod(m_window, "isLoading", Q_RETURN_ARG(QVariant, loading));
    return loading.toBool();
}

void PilotWindow::stop() {
    if (m_window) QMetaObject::invokeMethod(m_window, "stop");
}

// The script runs asynchronously: its value returns through scriptValue(), which emits
// scriptFinished() with the same id. Without a window nothing starts and no signal follows.
void PilotWindow::evaluate(quint64 id, const QString& script) {
    if (!m_window) return;
    QMetaObject::invokeMethod(m_window, "evaluate", Q_ARG(QVariant, QVariant::fromValue(id)),
                              Q_ARG(QVariant, script));
}

// Nothing is awaited, so the result is ready at once. A missing window, a null image or a failed
// encoding gives an empty array, and clear() drops any bytes already written.
QCoro::Task<QByteArray> PilotWindow::grabPNG() {
    const QImage image = m_window ? m_window->grabWindow() : QImage();
    QByteArray png;
    if (image.isNull()) co_return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) png.clear();
    co_return png;
}

// A start emits only stateChanged(). A success emits loadSettled(true), loadEnded() and
// stateChanged(), in that order. A stop with a newer navigation already loading skips
// loadSettled() but still emits loadEnded().
void PilotWindow::loadingChanged(int status) {
    if (status == loadSucceeded) emit loadSettled(true);
    if (status == loadFailed) emit loadSettled(false);
    // A load stopped for a newer navigation leaves the wait to that one; stopped with nothing
    // after it, it would otherwise hold the wait until its time runs out.
    if (status == loadStopped && !isLoading()) emit loadSettled(false);
    if (status != loadStarted) emit loadEnded();
    emit stateChanged();
}

// Subframes pass here whatever their address; the request filter still judges what they fetch.
bool PilotWindow::allowsNavigation(const QUrl& address, bool mainFrame) {
    if (!mainFrame || WebPilot::allowsAddress(address, m_remoteAllowed)) return true;
    // A refused load never finishes on its own: the awaited load ends here.
    emit loadSettled(false);
    return false;
}

void PilotWindow::addressChanged() {
    emit stateChanged();
}

// The id went through JavaScript as a QVariant and is turned back into the integer evaluate() was
// given.
void PilotWindow::scriptValue(const QVariant& id, const QVariant& value) {
    emit scriptFinished(id.toULongLong(), value);
}
