#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// The terms sentence of the two gates, with its links to the conditions and the privacy
/// policy on the product's web site, and the handler those links go through.
class LibelleCgu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The sentence as styled text: our own words, two links with "korvu:" addresses.
    Q_PROPERTY(QString texte READ texte CONSTANT)

    static const QUrl siteRoot;

    [[nodiscard]] static QString texte();
    // The site page a link leads to: "korvu:" taken out everywhere and the rest appended to
    // the site's root; nothing when that is no valid address.
    [[nodiscard]] static std::optional<QUrl> adresse(const QString& lien);
    // Opens the link's page in the browser, when it has one. Every link counts as handled.
    Q_INVOKABLE static void ouvrir(const QString& lien);
};
