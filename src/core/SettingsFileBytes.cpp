#include "core/SettingsFileBytes.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

namespace {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// One logical line of the file, as the settings reader cuts them: a line break inside quotes or
// after a backslash goes on, a ';' outside quotes starts a comment.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
};

bool nextLine(QByteArrayView data, qsizetype& at, Line& line) {
    const qsizetype size = data.size();
    bool quoted = false;
    line.equals = -1;
    line.start = at;
    while (line.start < size && space(data.at(line.start)))
        ++line.start;
    qsizetype i = line.start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!quoted && line.equals == -1) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == line.start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && space(data.at(i)))
                    ++i;
                line.start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    at = i;
    line.length = i - line.start;
    return line.length > 0;
}

// A key or section name: '\' stands for '/', "%XX" and "%UXXXX" for one character.
QString unescapedKey(QByteArrayView key) {
    QString result;
    qsizetype i = 0;
    while (i < key.size()) {
        const char c = key.at(i);
        if (c == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < key.size()) {
            const bool wide = key.at(i + 1) == 'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            if (from + digits <= key.size()) {
                int value = 0;
                bool hex = true;
                for (qsizetype d = 0; d < digits && hex; ++d) {
                    const int v = hexValue(key.at(from + d));
                    hex = v >= 0;
                    value = value * 16 + v;
                }
                if (hex) {
                    result += QChar(char16_t(value));
                    i = from + digits;
                    continue;
                }
            }
        }
        qsizetype j = i + 1;
        while (j < key.size() && key.at(j) != '%' && key.at(j) != '\\')
            ++j;
        result += QString::fromUtf8(key.sliced(i, j - i));
        i = j;
    }
    return result;
}

// A value's characters, kept two ways at once: as a text's bytes (escapes in UTF-8) and as a
// byte array's (escapes as one byte, as the settings reader turns them).
struct Value {
    QByteArray text;
    QByteArray bytes;
    bool list = false;

    void raw(QByteArrayView run) {
        text += run;
        bytes += run;
    }
    void escape(char16_t code) {
        text += QString(QChar(code)).toUtf8();
        bytes += code <= 0xff ? char(code) : '?';
    }
    // Blanks at the end of a run go, down to `limit` (what an escape or quotes made stays).
    void chop(qsizetype textLimit, qsizetype bytesLimit) {
        while (text.size() > textLimit && (text.back() == ' ' || text.back() == '\t'))
            text.chop(1);
        while (bytes.size() > bytesLimit && (bytes.back() == ' ' || bytes.back() == '\t'))
            bytes.chop(1);
    }
};

Value unescapedValue(QByteArrayView s) {
    static constexpr char codes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                        {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                        {'?', '?'},  {'\'', '\''}, {';', ';'},  {',', ','},
                                        {'=', '='},  {'\\', '\\'}};
    Value value;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < s.size() && (s.at(i) == ' ' || s.at(i) == '\t'))
            ++i;
    };
    skipSpaces();
    qsizetype textLimit = 0;
    qsizetype bytesLimit = 0;
    const auto mark = [&] {
        textLimit = value.text.size();
        bytesLimit = value.bytes.size();
    };
    while (i < s.size()) {
        const char c = s.at(i);
        if (c == '\\') {
            ++i;
            if (i >= s.size()) return value;
            const char e = s.at(i++);
            bool known = false;
            for (const auto& code : codes) {
                if (e == code[0]) {
                    value.escape(char16_t(uchar(code[1])));
                    known = true;
                    break;
                }
            }
            if (!known) {
                if (e == 'x' || octValue(e) >= 0) {
                    const bool hex = e == 'x';
                    char16_t code = hex ? 0 : char16_t(octValue(e));
                    if (hex && (i >= s.size() || hexValue(s.at(i)) < 0)) {
                        // "\x" with no digit stands for nothing.
                        if (i >= s.size()) return value;
                    } else {
                        while (i < s.size()) {
                            const int digit = hex ? hexValue(s.at(i)) : octValue(s.at(i));
                            if (digit < 0) break;
                            code = char16_t((code << (hex ? 4 : 3)) + digit);
                            ++i;
                        }
                        value.escape(code);
                        if (i >= s.size()) return value;
                    }
                } else if (e == '\n' || e == '\r') {
                    if (i < s.size()) {
                        const char after = s.at(i);
                        if ((after == '\n' || after == '\r') && after != e) ++i;
                    }
                }
            }
            mark();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                mark();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            // A list: left to the settings reader.
            value.list = true;
            return value;
        }
        qsizetype j = i + 1;
        while (j < s.size() && s.at(j) != '\\' && s.at(j) != '"' && s.at(j) != ',')
            ++j;
        value.raw(s.sliced(i, j - i));
        i = j;
    }
    if (!quoted) value.chop(textLimit, bytesLimit);
    return value;
}

// What the settings reader makes of a value's characters: a byte array, a text, or another kind.
std::optional<QByteArray> bytesOf(const Value& value) {
    if (value.list) return std::nullopt;
    const QByteArray& t = value.text;
    if (t.startsWith('@')) {
        if (t.endsWith(')')) {
            if (t.startsWith("@ByteArray(")) return value.bytes.sliced(11).chopped(1);
            if (t.startsWith("@String(")) return t.sliced(8).chopped(1);
            if (t.startsWith("@Variant(") || t.startsWith("@DateTime(") || t.startsWith("@Rect(") ||
                t.startsWith("@Size(") || t.startsWith("@Point("))
                return std::nullopt;
        }
        if (t.startsWith("@@")) return t.sliced(1);
    }
    return t;
}

} // namespace

namespace SettingsFileBytes {

std::optional<QHash<QString, QByteArray>> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray whole = file.readAll();
    QByteArrayView data(whole);
    if (data.startsWith("\xef\xbb\xbf")) data = data.sliced(3);
    QHash<QString, QByteArray> values;
    QString section;
    qsizetype at = 0;
    Line line;
    while (nextLine(data, at, line)) {
        const QByteArrayView text = data.sliced(line.start, line.length);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            const QByteArray name =
                (close == -1 ? text.sliced(1) : text.sliced(1, close - 1)).toByteArray().trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                section = name.compare("%general", Qt::CaseInsensitive) == 0
                              ? QString::fromLatin1(name.sliced(1))
                              : unescapedKey(name);
                section += u'/';
            }
            continue;
        }
        if (line.equals == -1) continue;
        const QString key =
            section + unescapedKey(data.sliced(line.start, line.equals - line.start).trimmed());
        const qsizetype valueStart = line.equals + 1;
        const std::optional<QByteArray> bytes =
            bytesOf(unescapedValue(data.sliced(valueStart, line.start + line.length - valueStart)));
        // The last line of a key is the one the settings reader keeps.
        if (bytes)
            values.insert(key, *bytes);
        else
            values.remove(key);
    }
    return values;
}

QHash<QString, QByteArray> altered() {
    const QSettings settings;
    const std::optional<QHash<QString, QByteArray>> held = read(settings.fileName());
    QHash<QString, QByteArray> changed;
    if (!held) return changed;
    for (auto it = held->cbegin(); it != held->cend(); ++it) {
        const QVariant value = settings.value(it.key());
        QByteArray given;
        if (value.typeId() == QMetaType::QByteArray)
            given = value.toByteArray();
        else if (value.typeId() == QMetaType::QString)
            given = value.toString().toUtf8();
        else
            continue;
        if (given != it.value()) changed.insert(it.key(), it.value());
    }
    return changed;
}

} // namespace SettingsFileBytes
