// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "core/Text.h"
#include "mail/engine/CourrielMime.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <memory>
#include <mutex>

namespace CourrielMime {

namespace {

void initialiser() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // Raw 8-bit header text that declares no charset: UTF-8 when it is, else
        // windows-1252, as Latin-1 is read everywhere.
        const char* repli[] = {"UTF-8", "CP1252", nullptr};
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

// The Encoding Standard's labels of windows-1252: mail declared Latin-1 or ASCII is read
// as windows-1252, as browsers and mail readers read it.
bool estWindows1252(QByteArray nom) {
    static const QSet<QByteArray> labels = {
        "ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
        "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
        "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
        "windows-1252",   "x-cp1252"};
    return labels.contains(nom.trimmed().toLower());
}

QString texteDansCharset(const QByteArray& octets, const char* charset) {
    if (charset && *charset) {
        if (estWindows1252(charset)) return windows1252(octets);
        // The library's canonical names ("windows-cp1252") are not the decoder's; its iconv
        // names ("CP1252", "GBK" for "gb2312") are, and the declared name often is.
        const QByteArray noms[] = {QByteArray(g_mime_charset_iconv_name(charset)),
                                   QByteArray(charset)};
        for (const QByteArray& nom : noms) {
            QStringDecoder decodeur(nom.constData(), QStringDecoder::Flag::Stateless);
            if (!decodeur.isValid()) continue;
            QString texte = decodeur.decode(octets);
            if (!decodeur.hasError()) return sansC1(std::move(texte));
            break;
        }
    }
    return utf8OuWindows1252(octets);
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

// One RFC 2047 word's text; nothing when its encoded text is unreadable.
std::optional<QString> decoderMot(QStringView charset, QStringView codage, QStringView texte) {
    QByteArray octets;
    if (codage.compare(u"B", Qt::CaseInsensitive) == 0) {
        const auto lu = QByteArray::fromBase64Encoding(texte.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
        if (!lu) return std::nullopt;
        octets = *lu;
    } else {
        const QByteArray brut = texte.toLatin1();
        for (qsizetype i = 0; i < brut.size(); ++i) {
            const char c = brut[i];
            if (c == '_') {
                octets += ' ';
            } else if (c == '=' && i + 2 < brut.size() && Text::hexDigitValue(brut[i + 1]) >= 0 &&
                       Text::hexDigitValue(brut[i + 2]) >= 0) {
                octets +=
                    char(Text::hexDigitValue(brut[i + 1]) * 16 + Text::hexDigitValue(brut[i + 2]));
                i += 2;
            } else {
                octets += c;
            }
        }
    }
    // "UTF-8*fr": a language may follow the charset.
    const QByteArray nom = charset.left(charset.indexOf(u'*')).toLatin1();
    return texteDansCharset(octets, nom.constData());
}

} // namespace

QString windows1252(const QByteArray& octets) {
    QString texte = QString::fromLatin1(octets);
    return sansC1(std::move(texte));
}

QString sansC1(QString texte) {
    // What windows-1252 puts at 0x80-0x9F; the five places it leaves empty read as U+FFFD.
    static constexpr char16_t table[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    const auto c1 = [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; };
    if (std::none_of(texte.cbegin(), texte.cend(), c1)) return texte;
    for (QChar& c : texte)
        if (c1(c)) c = QChar(table[c.unicode() - 0x80]);
    return texte;
}

QString utf8OuWindows1252(const QByteArray& octets) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texte = utf8.decode(octets);
    if (!utf8.hasError()) return sansC1(std::move(texte));
    return windows1252(octets);
}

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
    // Each word on its own: the library reads a run of words in one charset as one base64
    // stream and stops at the first padding.
    static const QRegularExpression mot(
        QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    QString resultat;
    qsizetype copie = 0;
    qsizetype finMotPrecedent = -1;
    for (auto it = mot.globalMatch(texte); it.hasNext();) {
        const QRegularExpressionMatch trouve = it.next();
        const QStringView entre = QStringView(texte).sliced(copie, trouve.capturedStart() - copie);
        // Blanks between two encoded words are no content.
        const bool adjacent = finMotPrecedent == copie && !entre.isEmpty() &&
                              std::all_of(entre.begin(), entre.end(), [](QChar c) {
                                  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
                              });
        if (!adjacent) resultat += entre;
        const std::optional<QString> decode =
            decoderMot(trouve.capturedView(1), trouve.capturedView(2), trouve.capturedView(3));
        resultat += decode ? *decode : trouve.captured(0);
        copie = trouve.capturedEnd();
        finMotPrecedent = decode ? copie : -1;
    }
    resultat += QStringView(texte).sliced(copie);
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
    // Plain text that folds: printable ASCII without a word too long for one line.
    bool clair = true;
    qsizetype mot = 0;
    for (QChar c : valeur) {
        if (c.unicode() > 0x7E || c.unicode() < 0x20) clair = false;
        mot = c == u' ' ? 0 : mot + 1;
        if (mot > motClairMax) clair = false;
    }
    if (clair) return valeur.toLatin1();
    // The whole value, blanks at both ends included, in words of whole characters that a
    // reader joins again without the blank between them.
    QByteArrayList mots;
    QByteArray morceau;
    for (qsizetype i = 0; i < valeur.size();) {
        const qsizetype pas = valeur.at(i).isHighSurrogate() && i + 1 < valeur.size() ? 2 : 1;
        const QByteArray caractere = valeur.mid(i, pas).toUtf8();
        if (morceau.size() + caractere.size() > octetsParMot) {
            mots.append(morceau);
            morceau.clear();
        }
        morceau += caractere;
        i += pas;
    }
    if (!morceau.isEmpty()) mots.append(morceau);
    QByteArray resultat;
    for (const QByteArray& octets : std::as_const(mots)) {
        if (!resultat.isEmpty()) resultat += ' ';
        resultat += "=?UTF-8?B?" + octets.toBase64() + "?=";
    }
    return resultat;
}

} // namespace CourrielMime
