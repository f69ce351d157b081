#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

/// One fetched e-mail as the mail engine and the desk hold it: decoded from the raw message
/// that the IMAP fetch hands over (MIME parts, transfer encodings, charsets and encoded header
/// words through the MIME library), then classified by the store's triage, which fills the
/// category, importance and reason. A plain value, copied freely.
struct Courriel {
    QString expediteur;
    QString sujet;
    QString apercu;
    QString corps;
    QDateTime date;
    QString messageID;
    QString inReplyTo;
    QString references;
    QString categorie;
    int importance = 0;
    QString raisonImportance;
    QString propositionReponse;
    QString corpsHTML;
    /// Set by the store when a mail from another sender already holds this mail's shared id
    /// (`idCommun`): this sender's address, which the id then carries so that the two stay
    /// apart.
    QString distinction;

    /// The record of a raw message; nothing when it has no usable sender or no blank line
    /// between its header and its body.
    static std::optional<Courriel> decoder(const QByteArray& brut);

    /// The shared id followed by "#" and the `distinction` when there is one.
    [[nodiscard]] QString id() const;
    /// The Message-ID, or the date in seconds since 1970, "-" and the subject.
    [[nodiscard]] QString idCommun() const;

    /// The header text with its RFC 2047 encoded words decoded, each from its own charset.
    static QString decoderMots(const QString& texte);
    /// "address (Display Name)", or the bare address. The address is what stands in the last
    /// angle brackets outside quoted strings and comments; the name is the text before them,
    /// quotes taken off, kept as plain text.
    static QString adresseNette(const QString& from);
    /// The bare address of a header mailbox ("Name <address>") or of an `adresseNette` text
    /// ("address (Name)"); the text without its outer blanks when it holds no address.
    static QString adresseDe(const QString& texte);
    /// The Date header's moment; comments and obsolete zone names are read too. Now when the
    /// value cannot be read.
    static QDateTime dateIMAP(const QString& valeur);
    /// The plain-text body of a whole raw message: its first text part, else its first HTML
    /// part stripped of tags, else the raw body; tidied.
    static QString extraireTexte(const QByteArray& brut);
    /// The first HTML part of a whole raw message, decoded; "" when there is none.
    static QString extraireHTML(const QByteArray& brut);
    /// The header named `nom` (lower case, with its colon) in a header block: the first such
    /// line, unfolded, with its encoded words decoded; "" when absent.
    static QString valeur(const QString& entetes, const QString& nom);
    /// Whether the sender or the subject contains the (already lower-cased) query.
    [[nodiscard]] bool correspondRecherche(const QString& requete) const;

    bool operator==(const Courriel&) const = default;
};
