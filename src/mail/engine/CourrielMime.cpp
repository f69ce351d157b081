// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "mail/engine/CourrielMime.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <memory>
#include <mutex>

namespace CourrielMime {

namespace {

void initialiser() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // Raw 8-bit header text that declares no charset: UTF-8 when it is, else Latin-1.
        const char* repli[] = {"UTF-8", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), repli);
    });
}

struct Unref {
    void operator()(gpointer objet) const {
        if (objet) g_object_unref(objet);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;

QString utf8OuLatin1(const QByteArray& octets) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texte = utf8.decode(octets);
    if (!utf8.hasError()) return texte;
    return QString::fromLatin1(octets);
}

QString texteDansCharset(const QByteArray& octets, const char* charset) {
    if (charset && *charset) {
        const QByteArray nom = QByteArray(g_mime_charset_canon_name(charset));
        QStringDecoder decodeur(nom.constData(), QStringDecoder::Flag::Stateless);
        if (decodeur.isValid()) {
            QString texte = decodeur.decode(octets);
            if (!decodeur.hasError()) return texte;
        }
    }
    return utf8OuLatin1(octets);
}

QString contenuDecode(GMimePart* part) {
    GMimeDataWrapper* contenu = g_mime_part_get_content(part);
    if (!contenu) return {};
    GPtr<GMimeStream> flux(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(contenu, flux.get());
    GByteArray* tableau = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(flux.get()));
    const QByteArray octets(reinterpret_cast<const char*>(tableau->data), int(tableau->len));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return texteDansCharset(octets, charset);
}

bool estPieceJointe(GMimeObject* objet) {
    const char* disposition = g_mime_object_get_disposition(objet);
    return disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

void parcourir(GMimeObject* objet, Parties& parties) {
    if (GMIME_IS_MULTIPART(objet)) {
        GMimeMultipart* multi = GMIME_MULTIPART(objet);
        const int n = g_mime_multipart_get_count(multi);
        for (int i = 0; i < n; ++i)
            parcourir(g_mime_multipart_get_part(multi, i), parties);
        return;
    }
    // A forwarded message is content of its own, not this mail's text.
    if (!GMIME_IS_PART(objet) || estPieceJointe(objet)) return;
    GMimeContentType* type = g_mime_object_get_content_type(objet);
    if (!type) return;
    if (g_mime_content_type_is_type(type, "text", "plain") && !parties.texte)
        parties.texte = contenuDecode(GMIME_PART(objet));
    else if (g_mime_content_type_is_type(type, "text", "html") && !parties.html)
        parties.html = contenuDecode(GMIME_PART(objet));
}

} // namespace

Parties parties(const QByteArray& message) {
    initialiser();
    Parties resultat;
    GPtr<GMimeStream> flux(g_mime_stream_mem_new_with_buffer(message.constData(), message.size()));
    GPtr<GMimeParser> parseur(g_mime_parser_new_with_stream(flux.get()));
    GPtr<GMimeMessage> mime(g_mime_parser_construct_message(parseur.get(), nullptr));
    if (!mime) return resultat;
    GMimeObject* racine = g_mime_message_get_mime_part(mime.get());
    if (racine) parcourir(racine, resultat);
    return resultat;
}

QString decoderMots(const QString& texte) {
    initialiser();
    if (!texte.contains(QLatin1String("=?"))) return texte;
    const QByteArray octets = texte.toUtf8();
    char* decode = g_mime_utils_header_decode_text(nullptr, octets.constData());
    if (!decode) return texte;
    QString resultat = QString::fromUtf8(decode);
    g_free(decode);
    return resultat;
}

std::optional<QDateTime> date(const QString& valeur) {
    initialiser();
    const QByteArray octets = valeur.trimmed().toUtf8();
    if (octets.isEmpty()) return std::nullopt;
    GDateTime* moment = g_mime_utils_header_decode_date(octets.constData());
    if (!moment) return std::nullopt;
    const qint64 ms =
        g_date_time_to_unix(moment) * 1000 + g_date_time_get_microsecond(moment) / 1000;
    g_date_time_unref(moment);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QByteArray encoderEntete(const QString& valeur) {
    initialiser();
    bool ascii = true;
    for (QChar c : valeur)
        if (c.unicode() > 0x7E || c.unicode() < 0x20) ascii = false;
    if (ascii) return valeur.toLatin1();
    const QByteArray octets = valeur.toUtf8();
    char* encode = g_mime_utils_header_encode_text(nullptr, octets.constData(), "UTF-8");
    QByteArray resultat(encode);
    g_free(encode);
    return resultat;
}

} // namespace CourrielMime
