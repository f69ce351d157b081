#include "backends/web/WebPilot.h"

#include "backends/web/PilotPage.h"
#include "backends/web/WebEngineTools.h"
#include "backends/web/WebPilotScripts.h"
#include "core/SignalOnce.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QHostAddress>

using namespace std::chrono_literals;

namespace {

const QString noPage = QStringLiteral("(aucune page)");

// A script that never answers (its page went away) must not hold the tool forever.
constexpr auto scriptLimit = 30s;
// How long an abandoned navigation may take to wind down before the next load starts anyway.
constexpr auto stopLimit = 5s;
// How long a page may take to answer a trivial script before it counts as hung.
constexpr auto responseLimit = 5s;

bool isThisMachine(const QString& host) {
    const QString lowered = host.toLower();
    if (lowered == u"localhost") return true;
    const QHostAddress address(lowered);
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv4);
}

QString absoluteText(const QUrl& address) {
    return QString::fromUtf8(address.toEncoded());
}

} // namespace

WebPilot& WebPilot::shared() {
    static QPointer<WebPilot> pilot;
    if (!pilot) pilot = new WebPilot(QCoreApplication::instance());
    return *pilot;
}

WebPilot::WebPilot(QObject* parent)
    : QObject(parent)
    , m_currentURL(noPage) {}

WebPilot::~WebPilot() {
    reset();
}

bool WebPilot::allowsAddress(const QUrl& address, bool remoteAllowed) {
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https")) return false;
    if (address.host().isEmpty()) return false;
    return remoteAllowed || isThisMachine(address.host());
}

bool WebPilot::allowsRequest(const QUrl& address, bool remoteAllowed) {
    // Addresses without a host (data:, blob:, about:) carry nothing from elsewhere.
    return remoteAllowed || address.host().isEmpty() || isThisMachine(address.host());
}

PilotPage* WebPilot::ensureWebView() {
    if (m_view) return m_view;
    WebEngineTools* tools = WebEngineTools::hidden();
    if (!tools) return nullptr;
    m_view = tools->newPilotPage(this);
    connect(m_view, &PilotPage::loadSettled, this, &WebPilot::loadSettled);
    connect(m_view, &PilotPage::scriptFinished, this, &WebPilot::scriptFinished);
    return m_view;
}

bool WebPilot::hasPage() const {
    return m_view && m_view->isReady() && !m_view->url().isEmpty();
}

void WebPilot::noteViewAddress() {
    if (m_view && !m_view->url().isEmpty()) m_currentURL = absoluteText(m_view->url());
}

QCoro::Task<WebPilot::Answer> WebPilot::open(QUrl address, std::chrono::milliseconds timeout,
                                             bool remoteAllowed) {
    const QString failure =
        QStringLiteral("Chargement expire ou refuse : ") + absoluteText(address);
    // Nothing is loaded at all for an address the pilot may not reach: a javascript: address
    // would even run in the page already there.
    if (!allowsAddress(address, remoteAllowed)) co_return Answer{false, failure};

    // A hung page goes with its window, and with it the renderer that the site would share.
    if (m_view && !co_await responds()) reset();
    QPointer<PilotPage> view = ensureWebView();
    if (!view || !view->isReady()) co_return Answer{false, failure};
    view->setRemoteAllowed(remoteAllowed);
    const QDeadlineTimer deadline(timeout);
    // A navigation still waiting on its server is abandoned first: replaced in flight, it can
    // take the new load down with it.
    bool abandoned = false;
    if (view->isLoading()) {
        const SignalOnce ended(view.data(), &PilotPage::loadEnded, {.limit = stopLimit});
        view->stop();
        co_await ended;
        if (!view) co_return Answer{false, failure};
        abandoned = true;
    }
    bool ok = false;
    // The abandoned navigation's late end can still cancel the new load: that one is started
    // again, once.
    for (int attempt = 0; attempt < (abandoned ? 2 : 1) && view; ++attempt) {
        // Listening starts before the load, so that no outcome is missed.
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        // The first end tells how the load went.
        std::optional<bool> loaded;
        const QMetaObject::Connection first =
            connect(this, &WebPilot::loadSettled, this, [&loaded](bool settledOk) {
                if (!loaded) loaded = settledOk;
            });
        const SignalOnce settled(this, &WebPilot::loadSettled, {.limit = left, .owner = this});
        view->load(address);
        co_await settled;
        disconnect(first);
        ok = loaded.value_or(false);
        if (ok || deadline.hasExpired()) break;
    }

    co_await QCoro::sleepFor(1200ms); // the page's own scripts run

    m_currentURL =
        view && !view->url().isEmpty() ? absoluteText(view->url()) : absoluteText(address);
    // Decided on the address really loaded, after every redirect.
    if (ok && (!view || !allowsAddress(view->url(), remoteAllowed))) ok = false;
    if (!ok) co_return Answer{false, failure};
    co_return Answer{true, QStringLiteral("Page chargee : ") + m_currentURL};
}

QCoro::Task<WebPilot::Report> WebPilot::report(QString message) {
    const QString list = co_await elements();
    Report report;
    report.text = message + QStringLiteral("\nPage : ") + m_currentURL +
                  QStringLiteral("\n\nELEMENTS INTERACTIFS :\n") + list;
    report.screenshot = co_await screenshotB64();
    co_return report;
}

QCoro::Task<WebPilot::Answer> WebPilot::click(QString text) {
    const std::optional<QVariant> value = co_await eval(WebPilotScripts::click(text));
    const QString result = value && value->typeId() == QMetaType::QString
                               ? value->toString()
                               : QStringLiteral("INTROUVABLE");
    co_await QCoro::sleepFor(900ms); // a navigation started by the click begins
    noteViewAddress();
    if (result == u"INTROUVABLE")
        co_return Answer{false, QStringLiteral("Aucun element ne correspond a « ") + text +
                                    QStringLiteral(" ». Regarde la liste des elements et reprends "
                                                   "le texte exact.")};
    co_return Answer{true, QStringLiteral("Clic ") + result};
}

QCoro::Task<WebPilot::Answer> WebPilot::fill(QString label, QString value) {
    const std::optional<QVariant> answer = co_await eval(WebPilotScripts::fill(label, value));
    const QString result = answer && answer->typeId() == QMetaType::QString
                               ? answer->toString()
                               : QStringLiteral("INTROUVABLE");
    if (result == u"INTROUVABLE")
        co_return Answer{false, QStringLiteral("Aucun champ ne correspond a « ") + label +
                                    QStringLiteral(" ». Regarde la liste des elements.")};
    if (result == u"OPTION_INTROUVABLE")
        co_return Answer{false, QStringLiteral("Le menu « ") + label +
                                    QStringLiteral(" » n'a aucune option contenant « ") + value +
                                    QStringLiteral(" ».")};
    co_return Answer{true, QStringLiteral("Rempli ") + result + QStringLiteral(" avec « ") + value +
                               QStringLiteral(" »")};
}

QCoro::Task<QString> WebPilot::pageText() {
    const std::optional<QVariant> value = co_await eval(WebPilotScripts::pageText());
    const QString text =
        value && value->typeId() == QMetaType::QString ? value->toString().trimmed() : QString();
    co_return text.isEmpty() ? QStringLiteral("(page sans texte visible)") : text;
}

QCoro::Task<QString> WebPilot::elements() {
    const std::optional<QVariant> value = co_await eval(WebPilotScripts::elements());
    if (!value || value->typeId() != QMetaType::QString)
        co_return QStringLiteral("(page vide ou aucune page chargee)");
    co_return value->toString();
}

void WebPilot::reset() {
    const bool hadView = !m_view.isNull();
    delete m_view.data();
    m_currentURL = noPage;
    // A load still awaited ends with its page.
    if (hadView) emit loadSettled(false);
}

QCoro::Task<std::optional<QString>> WebPilot::screenshotB64() {
    if (!m_view || !m_view->isReady()) co_return std::nullopt;
    const QByteArray png = co_await m_view->grabPNG();
    if (png.isEmpty()) co_return std::nullopt;
    co_return QString::fromLatin1(png.toBase64());
}

QCoro::Task<bool> WebPilot::responds() {
    co_return (co_await evalWithin(QStringLiteral("1"), responseLimit)).has_value();
}

QCoro::Task<std::optional<QVariant>> WebPilot::eval(QString script) {
    co_return co_await evalWithin(std::move(script), scriptLimit);
}

QCoro::Task<std::optional<QVariant>> WebPilot::evalWithin(QString script,
                                                          std::chrono::milliseconds limit) {
    if (!m_view || !m_view->isReady()) co_return std::nullopt;
    const quint64 id = m_nextScript++;
    // Values of scripts whose caller gave up may still arrive, several in one turn of the
    // loop: only ours counts, kept as it comes.
    std::optional<QVariant> value;
    const QMetaObject::Connection ours =
        connect(this, &WebPilot::scriptFinished, this,
                [&value, id](quint64 finished, const QVariant& result) {
                    if (finished == id && !value) value = result;
                });
    m_view->evaluate(id, script);
    const QDeadlineTimer deadline(limit);
    while (!value && !deadline.hasExpired())
        co_await SignalOnce(
            this, &WebPilot::scriptFinished,
            {.limit = std::chrono::milliseconds(deadline.remainingTime()), .owner = this});
    disconnect(ours);
    if (!value || !value->isValid() || value->isNull()) co_return std::nullopt;
    co_return value;
}

QString WebPilot::jsQuote(const QString& text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            quoted += QStringLiteral("\\\"");
            break;
        case u'\\':
            quoted += QStringLiteral("\\\\");
            break;
        case u'\n':
            quoted += QStringLiteral("\\n");
            break;
        case u'\r':
            quoted += QStringLiteral("\\r");
            break;
        case u'\t':
            quoted += QStringLiteral("\\t");
            break;
        default:
            // Line separators end a line in older script engines; controls are escaped too.
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.unicode() == 0x7f)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}
