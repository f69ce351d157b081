#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// The terms sentence of the two gates, with its links to the conditions and the privacy
/// policy on the product's web site, and the handler those links go through.
class LibelleCgu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The sentence cut into pieces the views lay out in a row: {"texte", "lien"}, the link
    // empty for plain words.
    Q_PROPERTY(QVariantList morceaux READ morceauxPourVues CONSTANT)

    struct Morceau {
        QString texte;
        QString lien;
        bool operator==(const Morceau&) const = default;
    };

    static const QUrl siteRoot;

    // The sentence as inline Markdown, its links with "korvu:" addresses.
    [[nodiscard]] static QString texte();
    // The sentence's words and links; the text unparsed, as one piece, when it does not parse.
    [[nodiscard]] static QList<Morceau> morceaux(const QString& markdown = texte());
    // The site page a link leads to: "korvu:" taken out everywhere and the rest appended to
    // the site's root; nothing when that is no valid address.
    [[nodiscard]] static std::optional<QUrl> adresse(const QString& lien);
    // Opens the link's page in the browser, when it has one. Every link counts as handled.
    Q_INVOKABLE static void ouvrir(const QString& lien);

private:
    [[nodiscard]] static QVariantList morceauxPourVues();
};
