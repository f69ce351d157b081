#include "core/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace JsonText {

void appendString(QByteArray& out, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Three bytes per unit at most, but for the rare escapes of six, which grow it as they come.
    qsizetype used = out.size();
    out.resize(used + text.size() * 3 + 8);
    char* at = out.data() + used;
    char* room = out.data() + out.size();
    *at++ = '"';
    const char16_t* unit = text.utf16();
    const char16_t* const end = unit + text.size();
    while (unit != end) {
        if (room - at < 8) {
            used = at - out.data();
            out.resize(out.size() + std::max<qsizetype>(64, (end - unit) * 3));
            at = out.data() + used;
            room = out.data() + out.size();
        }
        const char16_t u = *unit++;
        if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\') {
            *at++ = char(u);
        } else if (u < 0x80) {
            *at++ = '\\';
            switch (u) {
            case u'"':
                *at++ = '"';
                break;
            case u'\\':
                *at++ = '\\';
                break;
            case 0x8:
                *at++ = 'b';
                break;
            case 0xc:
                *at++ = 'f';
                break;
            case 0xa:
                *at++ = 'n';
                break;
            case 0xd:
                *at++ = 'r';
                break;
            case 0x9:
                *at++ = 't';
                break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[u >> 4];
                *at++ = hex[u & 0xf];
            }
        } else if (u < 0x800) {
            *at++ = char(0xc0 | (u >> 6));
            *at++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            const char32_t c = QChar::surrogateToUcs4(u, *unit++);
            *at++ = char(0xf0 | (c >> 18));
            *at++ = char(0x80 | ((c >> 12) & 0x3f));
            *at++ = char(0x80 | ((c >> 6) & 0x3f));
            *at++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // A half of a pair alone has no UTF-8 form: it is written as an escape.
            *at++ = '\\';
            *at++ = 'u';
            *at++ = hex[u >> 12];
            *at++ = hex[(u >> 8) & 0xf];
            *at++ = hex[(u >> 4) & 0xf];
            *at++ = hex[u & 0xf];
        } else {
            *at++ = char(0xe0 | (u >> 12));
            *at++ = char(0x80 | ((u >> 6) & 0x3f));
            *at++ = char(0x80 | (u & 0x3f));
        }
    }
    *at++ = '"';
    out.resize(at - out.data());
}

QByteArray object(const QJsonObject& object, const QList<std::pair<QString, QByteArray>>& written) {
    QByteArray text("{");
    // Room for the long texts at once: a request's history is tens of kilobytes, and growing
    // to it step by step copies it several times.
    qsizetype room = 64 * object.size();
    for (const auto& [key, value] : written)
        room += key.size() + value.size() + 4;
    text.reserve(room);
    // The object's iteration order is its keys' order, the one QJsonDocument writes.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (text.size() > 1) text += ',';
        appendString(text, it.key());
        text += ':';
        const auto given = std::find_if(written.cbegin(), written.cend(),
                                        [&](const auto& entry) { return entry.first == it.key(); });
        if (given != written.cend()) {
            text += given->second;
        } else {
            const QByteArray one =
                QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
            text += QByteArrayView(one).sliced(1, one.size() - 2);
        }
    }
    text += '}';
    return text;
}

} // namespace JsonText
