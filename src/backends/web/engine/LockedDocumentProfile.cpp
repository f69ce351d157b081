/*
 * Serves one HTML document from memory to a web view. setDocument() stores the bytes and makes a
 * fresh address; when a view loads it, the filter compares the request with m_url and the scheme
 * handler answers from m_document. Both callbacks read these members at the time of each request,
 * so a new document takes over without any change to the profile.
 */
#include "backends/web/engine/LockedDocumentProfile.h"

#include <QBuffer>
#include <QUuid>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <functional>

namespace {

class Filter : public QWebEngineUrlRequestInterceptor {
public:
    explicit Filter(std::function<bool(const QUrl&)> allowed)
        : m_allowed(std::move(allowed)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!m_allowed(info.requestUrl())) info.block(true);
    }

private:
    std::function<bool(const QUrl&)> m_allowed;
};

class Handler : public QWebEngineUrlSchemeHandler {
public:
    explicit Handler(std::function<QByteArray(const QUrl&)> document)
        : m_document(std::move(document)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QByteArray body = m_document(job->requestUrl());
        // Null stands for no document at that address; an empty array that is not null is still
        // served.
        if (body.isNull()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The reply is read from the buffer after this method returns, so the buffer belongs to
        // the job and lives as long as it does.
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    std::function<QByteArray(const QUrl&)> m_document;
};

} // namespace

void LockedDocumentProfile::registerScheme() {
    QWebEngineUrlScheme lecture(scheme);
    lecture.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not local, not secure: such a page cannot read files nor reach any other scheme.
    lecture.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(lecture);
}

LockedDocumentProfile::LockedDocumentProfile(QObject* parent)
    : LockedDocument(parent)
    , m_profile(new QQuickWebEngineProfile(this)) {
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    // Before the first setDocument() m_url is empty and must match nothing, hence the test ahead
    // of the comparison.
    m_filter = std::make_unique<Filter>([this](const QUrl& url) {
        // The document itself, and the pictures and fonts written inside it.
        const bool allowed = (!m_url.isEmpty() && url == m_url) ||
                             url.scheme() == QLatin1String("data") ||
                             url.toString() == QLatin1String("about:blank");
        if (!allowed) ++m_refused;
        return allowed;
    });
    m_handler = std::make_unique<Handler>(
        [this](const QUrl& url) { return url == m_url ? m_document : QByteArray(); });
    m_profile->setUrlRequestInterceptor(m_filter.get());
    m_profile->installUrlSchemeHandler(scheme, m_handler.get());
}

// The profile is a child object, deleted by the QObject base after m_handler and m_filter are
// gone. Detaching both here keeps it from calling a destroyed object.
LockedDocumentProfile::~LockedDocumentProfile() {
    m_profile->removeAllUrlSchemeHandlers();
    m_profile->setUrlRequestInterceptor(nullptr);
}

QObject* LockedDocumentProfile::webProfile() const {
    return m_profile;
}

QUrl LockedDocumentProfile::setDocument(const QByteArray& html) {
    m_document = html;
    // The handler takes null for a missing document, so null input becomes an empty array and
    // loads as a blank page.
    if (m_document.isNull()) m_document = QByteArray("");
    // A new address per document: nothing of an earlier one can be asked for again.
    m_url = QUrl(QString::fromLatin1(scheme) + QStringLiteral(":document/") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    return m_url;
}
