#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

/// The mail engine's use of the MIME library, kept behind plain Qt types.
namespace CourrielMime {

struct Parties {
    std::optional<QString> texte; // first text/plain part that is not an attachment
    std::optional<QString> html;  // first text/html part that is not an attachment
};

/// The decoded text parts of a whole raw message, each converted from its own charset.
Parties parties(const QByteArray& message);
/// RFC 2047 encoded words decoded, each from its own charset.
QString decoderMots(const QString& texte);
/// The moment of an RFC 5322 date (obsolete forms included); nothing when unreadable.
std::optional<QDateTime> date(const QString& valeur);
/// A header value for the wire: unchanged when ASCII, else RFC 2047 encoded words.
QByteArray encoderEntete(const QString& valeur);

} // namespace CourrielMime
