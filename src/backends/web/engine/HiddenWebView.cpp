/*
 * Runs a web page in an unseen Qt Quick window and offers its callbacks as awaitable calls. The
 * QML view forwards load ends, script results and PDF data as signals; the slots store them in
 * m_lastEnd, m_results or m_pdf, then emit a plain signal that wakes the waiting coroutine. The
 * waits test the stored value, not the signal, so a result that came early is not lost. Console
 * messages are not stored: those with the report prefix go straight out as pageMessage(). load()
 * comes before waitForLoad(), because it clears the previous end.
 */
#include "backends/web/engine/HiddenWebView.h"

#include "core/SignalOnce.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace {

// The view and the few bridges C++ needs: load ends, console messages, script results and PDF
// data come back as plain signals.
constexpr char viewSource[] = R"(
import QtQuick
import QtWebEngine

WebEngineView {
    id: view
    signal loadEnded(int status, string errorText, int errorDomain)
    signal consoleMessage(string message)
    signal evaluated(int id, var result, bool ok)
    signal pdfReady(var data)

    // A failed load leaves the view empty, as it was, rather than showing the engine's own
    // error page, which the checks would read as the page.
    settings.errorPageEnabled: false

    function evaluate(id, script) {
        runJavaScript(script, function(result) { view.evaluated(id, result, true) })
    }
    function addScript(name, source, allFrames) {
        var script = WebEngine.script()
        script.name = name
        script.sourceCode = source
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.MainWorld
        script.runsOnSubFrames = allFrames
        userScripts.insert(script)
    }
    function printPdf() {
        printToPdf(function(data) { view.pdfReady(data) }, WebEngineView.A4, WebEngineView.Portrait)
    }

    onLoadingChanged: function(info) {
        if (info.status !== WebEngineView.LoadStartedStatus)
            view.loadEnded(info.status, info.errorString, info.errorDomain)
    }
    onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
        view.consoleMessage(message)
    }
    // A page may go to another web page, never to a file, a script or inline data.
    onNavigationRequested: function(request) {
        var address = request.url.toString()
        if (request.isMainFrame && !(address.startsWith("http://") ||
                                     address.startsWith("https://") || address === "about:blank"))
            request.action = WebEngineNavigationRequest.IgnoreRequest
    }
}
)";

// The application object owns the engine. The QPointer turns null when that object deletes it, so
// a later call builds a new engine instead of returning a dangling one.
QQmlEngine* qmlEngine() {
    static QPointer<QQmlEngine> engine;
    if (!engine) engine = new QQmlEngine(QCoreApplication::instance());
    return engine;
}

// Nothing a hidden page does is kept: no disk storage, no HTTP cache, for the whole process.
QQuickWebEngineProfile* privateProfile() {
    // All hidden views of the process share this one profile, owned by the application object like
    // the engine.
    static QPointer<QQuickWebEngineProfile> profile;
    if (!profile) {
        profile = new QQuickWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
    }
    return profile;
}

QQmlComponent* viewComponent() {
    static QPointer<QQmlComponent> component;
    if (!component) {
        component = new QQmlComponent(qmlEngine(), qmlEngine());
        // The source comes from the string above; the address only serves as its base and as the
        // name shown in QML errors.
        component->setData(viewSource, QUrl(QStringLiteral("qrc:/korvu/HiddenWebView.qml")));
    }
    return component;
}

} // namespace

HiddenWebView::HiddenWebView(QSize size, QObject* parent)
    : QObject(parent)
    , m_window(std::make_unique<QQuickWindow>()) {
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::WindowTransparentForInput);
    m_window->resize(size);
    m_window->setPosition(-5000, -5000);

    QQmlComponent* component = viewComponent();
    // Creation is split in two so that the profile can be set before the view is completed; a view
    // completed first would start on the default profile.
    QObject* created =
        component->isReady() ? component->beginCreate(qmlEngine()->rootContext()) : nullptr;
    // From here on a failed creation leaves m_view null, which isReady() reports and the other
    // methods check before they use the view.
    if (!created) {
        qWarning("hidden web view: %s", qPrintable(component->errorString()));
        return;
    }
    created->setProperty("profile", QVariant::fromValue(privateProfile()));
    component->completeCreate();
    m_view = qobject_cast<QQuickItem*>(created);
    if (!m_view) {
        delete created;
        return;
    }
    // This sets the visual parent only, not the owner, which is why the destructor deletes the
    // view itself.
    m_view->setParentItem(m_window->contentItem());
    m_view->setSize(size);

    // These signals are declared in QML, so C++ knows them only by name and the connections are
    // made by text at run time. The argument types must match the QML declarations, where "var"
    // arrives as QVariant; a mismatch shows up only as a warning and a signal that never arrives.
    connect(m_view, SIGNAL(loadEnded(int, QString, int)), this,
            SLOT(onLoadEnded(int, QString, int)));
    connect(m_view, SIGNAL(consoleMessage(QString)), this, SLOT(onConsoleMessage(QString)));
    connect(m_view, SIGNAL(evaluated(int, QVariant, bool)), this,
            SLOT(onEvaluated(int, QVariant, bool)));
    connect(m_view, SIGNAL(pdfReady(QVariant)), this, SLOT(onPdfReady(QVariant)));
    m_window->show();
}

HiddenWebView::~HiddenWebView() {
    // The page goes before its window.
    delete m_view.data();
}

bool HiddenWebView::isLoadable(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

void HiddenWebView::addUserScript(const QString& name, const QString& source, bool allFrames) {
    if (!m_view) return;
    // Untyped parameters of a QML function are QVariant, so each argument is passed as one; other
    // types would not match the method.
    QMetaObject::invokeMethod(m_view, "addScript", Q_ARG(QVariant, name), Q_ARG(QVariant, source),
                              Q_ARG(QVariant, allFrames));
}

void HiddenWebView::load(const QUrl& url) {
    // The old end is cleared before anything starts, or waitForLoad() would return the result of
    // the previous page.
    m_lastEnd.reset();
    if (!m_view || !isLoadable(url)) {
        // The refusal is stored before the signal goes out, and the signal fires inside load()
        // itself. A waitForLoad() called afterwards therefore finds the end already there and
        // returns without waiting.
        m_lastEnd =
            LoadEnd{LoadEnd::Kind::failedBeforeCommit,
                    QStringLiteral("adresse refusee (seules les adresses http(s) se chargent)")};
        emit loadEnded();
        return;
    }
    m_view->setProperty("url", url);
}

void HiddenWebView::onLoadEnded(int status, const QString& errorText, int errorDomain) {
    if (status == QWebEngineLoadingInfo::LoadStoppedStatus) return; // replaced by another load
    if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_lastEnd = LoadEnd{LoadEnd::Kind::succeeded, QString()};
    } else {
        // Errors of the network, the name or the certificate mean nothing reached the page; an
        // HTTP error status means the server answered with an error page.
        const bool beforeCommit = errorDomain == QWebEngineLoadingInfo::ConnectionErrorDomain ||
                                  errorDomain == QWebEngineLoadingInfo::DnsErrorDomain ||
                                  errorDomain == QWebEngineLoadingInfo::CertificateErrorDomain ||
                                  errorDomain == QWebEngineLoadingInfo::InternalErrorDomain ||
                                  errorDomain == QWebEngineLoadingInfo::HttpErrorDomain;
        // A domain not listed above, such as HttpStatusCodeDomain, gives failedAfterCommit.
        m_lastEnd = LoadEnd{beforeCommit ? LoadEnd::Kind::failedBeforeCommit
                                         : LoadEnd::Kind::failedAfterCommit,
                            errorText};
    }
    emit loadEnded();
}

QCoro::Task<std::optional<HiddenWebView::LoadEnd>>
HiddenWebView::waitForLoad(std::chrono::milliseconds limit) {
    // The view may be deleted while the coroutine sleeps, so after each wake-up its members are
    // reached only through this pointer, once it is known not to be null.
    QPointer<HiddenWebView> self(this);
    const QDeadlineTimer deadline(limit);
    while (self && !self->m_lastEnd && !deadline.hasExpired()) {
        co_await SignalOnce(self.data(), &HiddenWebView::loadEnded,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    }
    if (!self) co_return std::nullopt;
    // When the limit passed first, m_lastEnd is still empty and the caller gets nothing, just as
    // when the view is gone.
    co_return self->m_lastEnd;
}

void HiddenWebView::onConsoleMessage(const QString& message) {
    const QStringView prefix(hiddenWebViewReportPrefix);
    // Ordinary console output of the page is dropped here; only the text after the prefix goes on.
    if (message.startsWith(prefix)) emit pageMessage(message.mid(prefix.size()));
}

void HiddenWebView::onEvaluated(int id, const QVariant& result, bool ok) {
    // Results are filed under their id, so several scripts can run at once and finish in any
    // order.
    m_results.insert(id, ok ? std::optional<QVariant>(result) : std::nullopt);
    emit evaluated();
}

QCoro::Task<std::optional<QVariant>> HiddenWebView::evaluate(QString script,
                                                             std::chrono::milliseconds limit) {
    if (!m_view) co_return std::nullopt;
    // Ids start at 1 and grow by one for each call, which ties the callback's result to this call.
    const int id = ++m_nextEvaluation;
    QMetaObject::invokeMethod(m_view, "evaluate", Q_ARG(QVariant, id), Q_ARG(QVariant, script));
    QPointer<HiddenWebView> self(this);
    const QDeadlineTimer deadline(limit);
    // The test is whether the id is present, not what it holds: a script that returns undefined
    // still has an entry, and so ends the wait.
    while (self && !self->m_results.contains(id) && !deadline.hasExpired()) {
        co_await SignalOnce(self.data(), &HiddenWebView::evaluated,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    }
    if (!self) co_return std::nullopt;
    if (!self->m_results.contains(id)) co_return std::nullopt;
    // Taking the entry out keeps m_results from growing with answers already delivered.
    co_return self->m_results.take(id);
}

QImage HiddenWebView::grab() {
    if (!m_view) return {};
    return m_window->grabWindow();
}

void HiddenWebView::onPdfReady(const QVariant& data) {
    // There is a single slot for the PDF, unlike the script results, so prints on one view must
    // run one after the other.
    m_pdf = data.toByteArray();
    emit pdfReady();
}

QCoro::Task<std::optional<QByteArray>> HiddenWebView::printToPdf(std::chrono::milliseconds limit) {
    if (!m_view) co_return std::nullopt;
    // Without this reset the loop below would end at once with the document of an earlier print.
    m_pdf.reset();
    QMetaObject::invokeMethod(m_view, "printPdf");
    QPointer<HiddenWebView> self(this);
    const QDeadlineTimer deadline(limit);
    while (self && !self->m_pdf && !deadline.hasExpired()) {
        co_await SignalOnce(self.data(), &HiddenWebView::pdfReady,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    }
    // A failed print reports empty data, which ends the wait but is given to the caller as
    // nothing.
    if (!self || !self->m_pdf || self->m_pdf->isEmpty()) co_return std::nullopt;
    co_return self->m_pdf;
}

QSize HiddenWebView::size() const {
    return m_window->size();
}

// The view's size is not bound to the window's, so both are set; with the window alone, the page
// would keep its old layout.
void HiddenWebView::resize(QSize size) {
    m_window->resize(size);
    if (m_view) m_view->setSize(size);
}

QUrl HiddenWebView::url() const {
    return m_view ? m_view->property("url").toUrl() : QUrl();
}
