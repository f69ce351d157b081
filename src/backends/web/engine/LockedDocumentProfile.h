#pragma once

#include "backends/web/LockedDocument.h"

#include <QByteArray>
#include <QUrl>
#include <memory>

class QQuickWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebEngineUrlSchemeHandler;

/// A web profile that shows one document and loads nothing else: off the record (no cookie,
/// cache or storage outlives it), its document served from memory under a private scheme (any
/// size, unlike an HTML string), and a request filter that refuses every request but that
/// document and inline data. The mail reader shows untrusted HTML through it. Main thread.
class LockedDocumentProfile : public LockedDocument {
    Q_OBJECT

public:
    static inline const QByteArray scheme = QByteArrayLiteral("korvu-lecture");
    /// Before the application object exists (WebEngineSetup does it).
    static void registerScheme();

    explicit LockedDocumentProfile(QObject* parent = nullptr);
    ~LockedDocumentProfile() override;

    [[nodiscard]] QQuickWebEngineProfile* profile() const { return m_profile; }
    [[nodiscard]] QObject* webProfile() const override;
    /// Serves this document; the address to load it from.
    QUrl setDocument(const QByteArray& html) override;
    [[nodiscard]] QUrl documentUrl() const { return m_url; }
    /// How many requests the filter refused.
    [[nodiscard]] int refused() const override { return m_refused; }

private:
    QQuickWebEngineProfile* m_profile;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_filter;
    std::unique_ptr<QWebEngineUrlSchemeHandler> m_handler;
    QByteArray m_document;
    QUrl m_url;
    int m_refused = 0;
};
