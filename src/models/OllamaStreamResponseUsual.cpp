// The direct reading of the usual line of a streamed answer: one pass over the bytes, texts
// decoded straight into their strings, no JSON document in between. Whatever it is not sure
// to read exactly as the general parse does, it leaves to the general parse.
#include "core/HugePages.h"
#include "core/Text.h"
#include "models/OllamaStreamResponse.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>

namespace {

// A string of `size` UTF-16 units, not yet written: a very long one in memory advised for huge
// pages (page faults were most of the cost of a line of several megabytes).
QString unwrittenText(qsizetype size) {
    QString text(size, Qt::Uninitialized);
    HugePages::advise(text.data(), std::size_t(size) * sizeof(QChar));
    return text;
}

// Texts from this many bytes are decoded into such a string.
constexpr qsizetype longTextUnits = qsizetype(HugePages::worthFrom / sizeof(QChar));

// Bit of each known member, to leave a doubled one to the general parse (which keeps the
// last value).
enum Member : unsigned {
    modelMember = 1u << 0,
    messageMember = 1u << 1,
    doneMember = 1u << 2,
    errorMember = 1u << 3,
    doneReasonMember = 1u << 4,
    evalCountMember = 1u << 5,
    promptEvalCountMember = 1u << 6,
    roleMember = 1u << 7,
    contentMember = 1u << 8,
    thinkingMember = 1u << 9,
    toolNameMember = 1u << 10,
};

// The last value of a text that repeats on every line, and its bytes.
struct SharedText {
    QByteArray bytes;
    QString text;
};

// A string token as it stands between its quotes.
struct RawString {
    QByteArrayView bytes;
    bool escaped = false;
};

class UsualLine {
public:
    explicit UsualLine(QByteArrayView line)
        : m_at(line.data())
        , m_end(line.data() + line.size()) {}

    std::optional<OllamaStreamResponse> read() {
        OllamaStreamResponse response;
        if (!readObject([&](QByteArrayView key) { return readTopMember(key, response); }))
            return std::nullopt;
        skipSpace();
        if (m_at != m_end) return std::nullopt;
        return response;
    }

private:
    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool eat(char c) {
        skipSpace();
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }

    bool eatWord(QByteArrayView word) {
        if (QByteArrayView(m_at, m_end - m_at).startsWith(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    [[nodiscard]] char next() {
        skipSpace();
        return m_at == m_end ? '\0' : *m_at;
    }

    // An object whose members `member` reads, one key at a time; false for anything unusual.
    template <typename ReadMember>
    bool readObject(ReadMember member) {
        if (!eat('{')) return false;
        if (eat('}')) return true;
        while (true) {
            const std::optional<RawString> key = rawString();
            if (!key || key->escaped || !eat(':')) return false;
            skipSpace();
            if (!member(key->bytes)) return false;
            if (eat(',')) continue;
            return eat('}');
        }
    }

    bool once(unsigned member) {
        if (m_seen & member) return false;
        m_seen |= member;
        return true;
    }

    bool readTopMember(QByteArrayView key, OllamaStreamResponse& response) {
        if (key == "model")
            return once(modelMember) && optionalString(response.model, &lastModel());
        if (key == "message") {
            if (!once(messageMember)) return false;
            if (eatNull()) return true;
            return readMessage(response.message);
        }
        if (key == "done") return once(doneMember) && optionalBool(response.done);
        if (key == "error") return once(errorMember) && optionalString(response.error);
        if (key == "done_reason")
            return once(doneReasonMember) && optionalString(response.doneReason);
        if (key == "eval_count")
            return once(evalCountMember) && optionalInteger(response.evalCount);
        if (key == "prompt_eval_count")
            return once(promptEvalCountMember) && optionalInteger(response.promptEvalCount);
        return skipSimpleValue();
    }

    bool readMessage(std::optional<OllamaMessage>& into) {
        std::optional<QString> role;
        std::optional<QString> content;
        std::optional<QString> thinking;
        std::optional<QString> toolName;
        const bool read = readObject([&](QByteArrayView key) {
            if (key == "role") return once(roleMember) && requiredString(role, &lastRole());
            if (key == "content") return once(contentMember) && requiredString(content);
            if (key == "thinking") return once(thinkingMember) && optionalString(thinking);
            if (key == "tool_name") return once(toolNameMember) && optionalString(toolName);
            // Calls and images are rare; the general parse reads them.
            if (key == "tool_calls" || key == "images") return eatNull();
            return skipSimpleValue();
        });
        if (!read || !role || !content) return false;
        into.emplace(std::move(*role), std::move(*content));
        into->thinking = std::move(thinking);
        into->toolName = std::move(toolName);
        return true;
    }

    bool eatNull() { return eatWord("null"); }

    bool optionalBool(std::optional<bool>& into) {
        if (eatNull()) return true;
        if (eatWord("true"))
            into = true;
        else if (eatWord("false"))
            into = false;
        else
            return false;
        return true;
    }

    bool requiredString(std::optional<QString>& into, SharedText* last = nullptr) {
        const std::optional<RawString> raw = rawString();
        if (!raw) return false;
        into = last ? sharedText(*raw, *last) : text(*raw);
        return into.has_value();
    }

    bool optionalString(std::optional<QString>& into, SharedText* last = nullptr) {
        if (eatNull()) return true;
        return requiredString(into, last);
    }

    // A whole number of at most 15 digits, without fraction or exponent; any other number is
    // left to the general parse.
    bool optionalInteger(std::optional<qint64>& into) {
        if (eatNull()) return true;
        const bool negative = m_at < m_end && *m_at == '-';
        const char* digits = m_at + (negative ? 1 : 0);
        const char* at = digits;
        qint64 value = 0;
        while (at < m_end && *at >= '0' && *at <= '9' && at - digits < 16)
            value = value * 10 + (*at++ - '0');
        const qsizetype count = at - digits;
        if (count == 0 || count > 15 || (count > 1 && *digits == '0')) return false;
        if (at < m_end && (*at == '.' || *at == 'e' || *at == 'E' || (*at >= '0' && *at <= '9')))
            return false;
        m_at = at;
        into = negative ? -value : value;
        return true;
    }

    // A value of a member nobody reads: a string, a plain number, true, false or null.
    bool skipSimpleValue() {
        switch (next()) {
        case '"': {
            const std::optional<RawString> raw = rawString();
            return raw && (!raw->escaped || validEscapes(raw->bytes));
        }
        case 't':
            return eatWord("true");
        case 'f':
            return eatWord("false");
        case 'n':
            return eatNull();
        default:
            return skipPlainNumber();
        }
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)? with at most 18 digits: always finite, always valid.
    bool skipPlainNumber() {
        const char* at = m_at;
        if (at < m_end && *at == '-') ++at;
        const char* first = at;
        while (at < m_end && *at >= '0' && *at <= '9')
            ++at;
        qsizetype digits = at - first;
        if (digits == 0 || (digits > 1 && *first == '0')) return false;
        if (at < m_end && *at == '.') {
            const char* fraction = ++at;
            while (at < m_end && *at >= '0' && *at <= '9')
                ++at;
            if (at == fraction) return false;
            digits += at - fraction;
        }
        if (digits > 18 || (at < m_end && (*at == 'e' || *at == 'E' || *at == '.'))) return false;
        m_at = at;
        return true;
    }

    // The token up to its closing quote. Control characters and byte order marks, which the
    // general parse treats its own way, are left to it.
    std::optional<RawString> rawString() {
        if (!eat('"')) return std::nullopt;
        RawString raw;
        const char* start = m_at;
        const char* at = m_at;
        while (at < m_end) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte == '"') break;
            if (byte == '\\') {
                raw.escaped = true;
                at += 2;
                continue;
            }
            if (byte < 0x20 || byte == 0xEF) {
                if (byte < 0x20) return std::nullopt;
                if (m_end - at >= 3 && static_cast<unsigned char>(at[1]) == 0xBB &&
                    static_cast<unsigned char>(at[2]) == 0xBF)
                    return std::nullopt;
            }
            ++at;
        }
        if (at >= m_end) return std::nullopt;
        raw.bytes = QByteArrayView(start, at - start);
        m_at = at + 1;
        return raw;
    }

    // The UTF-16 unit of a "\u" escape, when it is one the general parse reads as plainly.
    static std::optional<char16_t> unicodeEscape(const char* hex, const char* end) {
        if (end - hex < 4) return std::nullopt;
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = Text::hexDigitValue(hex[i]);
            if (digit < 0) return std::nullopt;
            unit = char16_t(unit * 16 + digit);
        }
        // Surrogates and the byte order mark are left to the general parse.
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0xFEFF) return std::nullopt;
        return unit;
    }

    static std::optional<char16_t> simpleEscape(char c) {
        switch (c) {
        case '"':
            return u'"';
        case '\\':
            return u'\\';
        case '/':
            return u'/';
        case 'b':
            return u'\b';
        case 'f':
            return u'\f';
        case 'n':
            return u'\n';
        case 'r':
            return u'\r';
        case 't':
            return u'\t';
        default:
            return std::nullopt;
        }
    }

    static bool validEscapes(QByteArrayView bytes) { return decode(bytes, nullptr); }

    // Decodes the escapes of `bytes` into `out` (or only checks them when `out` is null).
    // The line was checked to be valid UTF-8, so the runs between escapes are whole.
    static bool decode(QByteArrayView bytes, QString* out) {
        QChar* write = nullptr;
        if (out) {
            *out = unwrittenText(bytes.size());
            write = out->data();
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const char* at = bytes.data();
        const char* end = at + bytes.size();
        while (at < end) {
            const char* slash = static_cast<const char*>(std::memchr(at, '\\', end - at));
            const char* runEnd = slash ? slash : end;
            if (write && runEnd > at)
                write = utf8.appendToBuffer(write, QByteArrayView(at, runEnd));
            if (!slash) break;
            if (end - slash < 2) return false;
            std::optional<char16_t> unit;
            if (slash[1] == 'u') {
                unit = unicodeEscape(slash + 2, end);
                at = slash + 6;
            } else {
                unit = simpleEscape(slash[1]);
                at = slash + 2;
            }
            if (!unit) return false;
            if (write) *write++ = QChar(*unit);
        }
        if (out) out->truncate(write - out->constData());
        return true;
    }

    static std::optional<QString> text(const RawString& raw) {
        if (!raw.escaped && raw.bytes.size() < longTextUnits) return QString::fromUtf8(raw.bytes);
        QString decoded;
        if (!decode(raw.bytes, &decoded)) return std::nullopt;
        return decoded;
    }

    // A text that repeats on every line (the model's name, the role) is decoded once and
    // shared after that.
    static std::optional<QString> sharedText(const RawString& raw, SharedText& last) {
        if (raw.escaped) return text(raw);
        if (raw.bytes != last.bytes || last.text.isNull()) {
            last.bytes = raw.bytes.toByteArray();
            last.text = QString::fromUtf8(raw.bytes);
        }
        return last.text;
    }

    static SharedText& lastModel() {
        thread_local SharedText last;
        return last;
    }
    static SharedText& lastRole() {
        thread_local SharedText last;
        return last;
    }

    const char* m_at;
    const char* m_end;
    unsigned m_seen = 0;
};

} // namespace

std::optional<OllamaStreamResponse> OllamaStreamResponse::fromUsualLine(QByteArrayView line) {
    // Invalid UTF-8 is decoded leniently by the general parse.
    if (!line.isValidUtf8()) return std::nullopt;
    return UsualLine(line).read();
}
