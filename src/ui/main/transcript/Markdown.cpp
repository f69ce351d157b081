/*
 * Turns Markdown into blocks, and the text inside a block into styled runs. Splitting into blocks
 * is left to MarkdownReader, fed one line at a time. Inline markup goes through md4c, after a
 * backslash has been added to lines that could open a block, so that such markers stay as typed.
 * The parser's events are matched to the input by byte position, which lets InlineBuilder drop the
 * added backslashes and put back blanks the parser leaves out.
 */
#include "ui/main/transcript/Markdown.h"

#include "ui/main/transcript/MarkdownReader.h"

#include <QHash>
#include <QUuid>
#include <md4c.h>
#include <vector>

namespace {

QString hashText(const QString& text) {
    return QString::number(qHash(text, 0));
}

} // namespace

QString MarkdownBlock::id() const {
    switch (kind) {
    case Kind::paragraph:
        return QStringLiteral("p:") + hashText(text);
    case Kind::heading:
        return QStringLiteral("h%1:").arg(level) + hashText(text);
    case Kind::code:
        return QStringLiteral("c:") + language + u':' + hashText(text);
    case Kind::bullet:
        return QStringLiteral("u:") + hashText(items.join(QString()));
    case Kind::numbered:
        return QStringLiteral("o:") + hashText(items.join(QString()));
    case Kind::quote:
        return QStringLiteral("q:") + hashText(text);
    case Kind::rule:
        break;
    }
    // A rule has no text to hash, so each call makes a new id: a caller that needs a lasting one
    // must keep it.
    return QStringLiteral("hr:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QList<MarkdownBlock> parseMarkdown(const QString& text) {
    MarkdownReader reader;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        reader.read(QStringView(text).sliced(start, end - start));
        start = end + 1;
    }
    // Only lines ended by a line feed go through read; the remainder, empty when the text ends
    // with one, goes through open. For "a\nb", "a" is read and "b" is handed to open.
    return MarkdownReader::blocksOf(reader.rows() + reader.open(QStringView(text).sliced(start)));
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether the rest of a line is made only of `mark` and blanks, with at least `least` marks.
bool onlyMarks(QByteArrayView line, char mark, int least) {
    int count = 0;
    for (const char c : line) {
        if (c == mark)
            ++count;
        else if (!isBlank(c) && c != '\r')
            return false;
    }
    return count >= least;
}

// Where a backslash must go so that the line cannot open a block (heading, quote, list,
// rule, fence, setext underline, link definition): the inline reader must leave every block
// marker as typed. -1 when the line is safe as it is.
qsizetype blockMarkerAt(QByteArrayView line) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size()) return -1;
    const QByteArrayView rest = line.sliced(i);
    const char first = rest[0];
    const auto blankOrEndAt = [&](qsizetype at) {
        return at >= rest.size() || isBlank(rest[at]) || rest[at] == '\r';
    };
    switch (first) {
    case '>':
        return i;
    case '#': {
        qsizetype n = 0;
        while (n < rest.size() && rest[n] == '#')
            ++n;
        // Seven marks or more make no heading, and neither does "#a": a blank or the line's end
        // must follow.
        return n <= 6 && blankOrEndAt(n) ? i : -1;
    }
    case '-':
    case '+':
    case '*':
        // Covers a list item ("- a"), a rule ("***", "- - -") and a setext underline ("--");
        // "**bold**" fits none of them and is left alone.
        return blankOrEndAt(1) || onlyMarks(rest, first, 1) ? i : -1;
    case '_':
        return onlyMarks(rest, '_', 3) ? i : -1;
    case '=':
        return onlyMarks(rest, '=', 1) ? i : -1;
    case '`':
    case '~':
        return rest.startsWith(QByteArray(3, first)) ? i : -1;
    case '[': {
        const qsizetype close = rest.indexOf(']');
        return close > 0 && close + 1 < rest.size() && rest[close + 1] == ':' ? i : -1;
    }
    default:
        break;
    }
    qsizetype digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    // The backslash goes before the dot or bracket, since one before a digit would escape nothing
    // and show as text: "12. a" gives offset 2 and becomes "12\. a".
    if (digits > 0 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
        blankOrEndAt(digits + 1))
        return i + digits;
    return -1;
}

QString decodeEntity(const QByteArray& entity) {
    static const QHash<QByteArray, QString> named{
        {"&amp;", QStringLiteral("&")},  {"&lt;", QStringLiteral("<")},
        {"&gt;", QStringLiteral(">")},   {"&quot;", QStringLiteral("\"")},
        {"&apos;", QStringLiteral("'")}, {"&nbsp;", QStringLiteral("\u00A0")},
    };
    if (const auto found = named.constFind(entity); found != named.constEnd()) return *found;
    if (entity.startsWith("&#") && entity.endsWith(';')) {
        const bool hex = entity.size() > 3 && (entity[2] == 'x' || entity[2] == 'X');
        bool ok = false;
        // Cuts off the prefix and the semicolon: "&#65;" has 5 bytes and leaves 2, "65"; "&#x41;"
        // has 6 and also leaves 2, "41". Both give "A".
        const uint code =
            entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QStringLiteral("\uFFFD");
    }
    return QString::fromUtf8(entity);
}

// Builds the styled text from the reader's events. Text events point into the input, so
// everything the reader did not hand over as text (markup, escapes, the blanks and line breaks
// it drops) is known by position: blanks and line breaks are put back, markup is not.
struct InlineBuilder {
    // Must be complete before parsing starts and stay unchanged during it: text events are placed
    // by their address in it.
    QByteArray input;
    std::vector<bool> inserted; // backslashes added to keep block markers literal
    StyledText result;
    // First input byte not yet dealt with; it never moves back.
    qsizetype cursor = 0;
    // Depths rather than flags, because spans nest: in "**a __b__ c**" strong goes 1, 2, 1, and
    // "c" stays strong.
    int strong = 0;
    int emphasis = 0;
    int code = 0;
    int strikethrough = 0;
    QList<std::optional<QString>> links;

    StyledRun style() const {
        StyledRun run;
        run.strong = strong > 0;
        run.emphasis = emphasis > 0;
        run.code = code > 0;
        run.strikethrough = strikethrough > 0;
        // The innermost entry wins, even an empty one: in "[![a](p)](u)" the picture's "a" has no
        // link, and text after the picture has the link again.
        if (!links.isEmpty()) run.link = links.last();
        return run;
    }

    // Between "a" and "b" in "a  \nb" the parser reports only a break, so the two blanks and the
    // line feed are taken from here. Other bytes, such as the asterisks of a span, are passed
    // over.
    void restoreBlanks(qsizetype until) {
        QByteArray blanks;
        for (qsizetype at = cursor; at < until; ++at) {
            const char c = input[at];
            if (!inserted[size_t(at)] && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
                blanks += c;
        }
        result.append(QString::fromUtf8(blanks), style());
        cursor = std::max(cursor, until);
    }

    void text(MD_TEXTTYPE type, const char* data, qsizetype size) {
        // Line breaks come back from the input itself, with the blanks around them.
        if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) return;
        // The parser may pass a string of its own, which has no position in the input; of these,
        // only a null character adds text.
        const bool inInput =
            data >= input.constData() && data + size <= input.constData() + input.size();
        if (!inInput) {
            if (type == MD_TEXT_NULLCHAR) result.append(QStringLiteral("\uFFFD"), style());
            return;
        }
        const qsizetype at = data - input.constData();
        if (at < cursor) return;
        restoreBlanks(at);
        // In a code span the reader keeps backslashes: the ones added here must go.
        QByteArray bytes;
        bytes.reserve(size);
        for (qsizetype i = at; i < at + size; ++i)
            if (!inserted[size_t(i)]) bytes += input[i];
        if (type == MD_TEXT_ENTITY)
            result.append(decodeEntity(bytes), style());
        else
            result.append(QString::fromUtf8(bytes), style());
        cursor = at + size;
    }

    void enterSpan(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_STRONG:
            ++strong;
            break;
        case MD_SPAN_EM:
            ++emphasis;
            break;
        case MD_SPAN_CODE:
            ++code;
            break;
        case MD_SPAN_DEL:
            ++strikethrough;
            break;
        case MD_SPAN_A: {
            const auto* link = static_cast<MD_SPAN_A_DETAIL*>(detail);
            links.append(QString::fromUtf8(link->href.text, link->href.size));
            break;
        }
        case MD_SPAN_IMG:
            // A picture is never fetched: its description stays as text, unlinked.
            links.append(std::nullopt);
            break;
        default:
            break;
        }
    }

    void leaveSpan(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_STRONG:
            --strong;
            break;
        case MD_SPAN_EM:
            --emphasis;
            break;
        case MD_SPAN_CODE:
            --code;
            break;
        case MD_SPAN_DEL:
            --strikethrough;
            break;
        case MD_SPAN_A:
        case MD_SPAN_IMG:
            if (!links.isEmpty()) links.removeLast();
            break;
        default:
            break;
        }
    }
};

} // namespace

// Works in UTF-8, as the parser's sizes and addresses count bytes. The copy below gives `inserted`
// one flag for each byte of `input`, so one offset serves for both.
StyledText inlineAttributed(const QString& text) {
    InlineBuilder builder;
    const QByteArray utf8 = text.toUtf8();
    qsizetype start = 0;
    while (start <= utf8.size()) {
        qsizetype end = utf8.indexOf('\n', start);
        if (end < 0) end = utf8.size();
        const QByteArrayView line(utf8.constData() + start, end - start);
        const qsizetype marker = blockMarkerAt(line);
        for (qsizetype at = 0; at < line.size(); ++at) {
            if (at == marker) {
                builder.input += '\\';
                builder.inserted.push_back(true);
            }
            builder.input += line[at];
            builder.inserted.push_back(false);
        }
        if (end < utf8.size()) {
            builder.input += '\n';
            builder.inserted.push_back(false);
        }
        start = end + 1;
    }

    MD_PARSER parser{};
    // Deeply indented lines would otherwise become code blocks, which no backslash prevents; HTML
    // tags are read as plain text.
    parser.flags = MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
    // Blocks need no work here, as line feeds come back from the input, but the parser calls both
    // functions without checking for null.
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        static_cast<InlineBuilder*>(self)->enterSpan(type, detail);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
        static_cast<InlineBuilder*>(self)->leaveSpan(type);
        return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* self) {
        static_cast<InlineBuilder*>(self)->text(type, data, qsizetype(size));
        return 0;
    };
    // If parsing fails, the partial result is dropped and the text is returned whole, without
    // style.
    if (md_parse(builder.input.constData(), MD_SIZE(builder.input.size()), &parser, &builder) !=
        0) {
        StyledText plain;
        plain.text = text;
        return plain;
    }
    // Blanks after the last text event have no later event to restore them.
    builder.restoreBlanks(builder.input.size());
    return builder.result;
}
