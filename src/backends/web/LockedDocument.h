#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

/// A web profile that shows one document and loads nothing else, as the mail reader needs it.
/// The web engine's library makes it (WebEngineTools::newLockedDocument), so that a view that
/// holds one does not link the web engine. Owned by whoever asked for it; main thread only.
class LockedDocument : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The profile a web view shows the document with (a WebEngineProfile to QML).
    [[nodiscard]] virtual QObject* webProfile() const = 0;
    // Serves this document; the address to load it from.
    virtual QUrl setDocument(const QByteArray& html) = 0;
    // How many requests the profile refused.
    [[nodiscard]] virtual int refused() const = 0;
};
