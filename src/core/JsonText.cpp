#include "core/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace JsonText {

void appendString(QByteArray& out, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Three bytes per unit at most but for the rare escapes, which grow it as they come.
    qsizetype used = out.size();
    out.resize(used + text.size() * 3 + 2);
    auto room = [&](qsizetype bytes) {
        if (out.size() - used < bytes) out.resize(out.size() + std::max<qsizetype>(bytes, 64));
        return out.data() + used;
    };
    auto put = [&](std::initializer_list<char> bytes) {
        char* at = room(qsizetype(bytes.size()));
        for (const char byte : bytes)
            *at++ = byte;
        used += qsizetype(bytes.size());
    };
    put({'"'});
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t u = *at++;
        if (u < 0x80) {
            switch (u) {
            case u'"':
                put({'\\', '"'});
                break;
            case u'\\':
                put({'\\', '\\'});
                break;
            case 0x8:
                put({'\\', 'b'});
                break;
            case 0xc:
                put({'\\', 'f'});
                break;
            case 0xa:
                put({'\\', 'n'});
                break;
            case 0xd:
                put({'\\', 'r'});
                break;
            case 0x9:
                put({'\\', 't'});
                break;
            default:
                if (u < 0x20)
                    put({'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xf]});
                else
                    put({char(u)});
            }
        } else if (u < 0x800) {
            put({char(0xc0 | (u >> 6)), char(0x80 | (u & 0x3f))});
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t c = QChar::surrogateToUcs4(u, *at++);
            put({char(0xf0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3f)),
                 char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))});
        } else if (QChar::isSurrogate(u)) {
            // A half of a pair alone has no UTF-8 form: it is written as an escape.
            put({'\\', 'u', hex[u >> 12], hex[(u >> 8) & 0xf], hex[(u >> 4) & 0xf], hex[u & 0xf]});
        } else {
            put({char(0xe0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3f)), char(0x80 | (u & 0x3f))});
        }
    }
    put({'"'});
    out.resize(used);
}

QByteArray object(const QJsonObject& object, const QList<std::pair<QString, QByteArray>>& written) {
    QByteArray text("{");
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
