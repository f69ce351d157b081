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
/// Bytes read as windows-1252 (what mail declared Latin-1 or ASCII holds), without C1
/// control characters.
QString windows1252(const QByteArray& octets);
/// The text with each C1 control character (U+0080-U+009F) replaced by what windows-1252 puts
/// at that byte, U+FFFD where it puts nothing: text that shows no control boxes.
QString sansC1(QString texte);
/// UTF-8 when the bytes are, else windows-1252; never a C1 control character.
QString utf8OuWindows1252(const QByteArray& octets);
/// RFC 2047 encoded words decoded, each from its own charset.
QString decoderMots(const QString& texte);
/// The moment of an RFC 5322 date (obsolete forms included); nothing when unreadable.
std::optional<QDateTime> date(const QString& valeur);
/// The longest word left as plain text in a header value; a longer one is encoded so that
/// the header line can fold.
constexpr qsizetype motClairMax = 900;
/// The UTF-8 bytes in one encoded word: 52 base64 characters, so "Subject: " and the word
/// fit in 78 columns.
constexpr qsizetype octetsParMot = 39;

/// A header value for the wire: unchanged when printable ASCII, else the whole value as
/// UTF-8 base64 encoded words separated by single blanks (where the line may fold).
QByteArray encoderEntete(const QString& valeur);

} // namespace CourrielMime
