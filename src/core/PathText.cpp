/*
 * Carries file names between raw bytes and QString without loss, and writes them for display.
 * Decoding tries the whole name as UTF-8 first and goes sequence by sequence only after an error,
 * turning each stray byte into a lone low surrogate. Encoding and display recognise these
 * surrogates by the same test, so the range, the test and the decoder must stay in step. The
 * display text is for reading only; nothing here turns it back into a name.
 */
#include "core/PathText.h"

#include <QStringDecoder>

namespace {

// Or-ing a byte into this base keeps it in the low eight bits: 0xE9 becomes U+DCE9, and masking
// with 0xFF gives 0xE9 back. Only bytes from 0x80 up get here, since sequenceAt() accepts each
// ASCII byte.
constexpr char16_t escapeBase = 0xDC00;

// A character that normalizing turns into another (the Kelvin sign into K, the ligature fi
// into f and i, a full-width letter into the plain one): it draws as that other one does.
bool compatibilityLookAlike(char32_t value) {
    if (value < 0x80 || QChar::decompositionTag(value) == QChar::NoDecomposition) return false;
    const QString alone = QString::fromUcs4(&value, 1);
    // A letter with a canonical decomposition, such as a composed e acute, passes the test above
    // but is composed again by this form, so it is not reported.
    return alone.normalized(QString::NormalizationForm_KC) != alone;
}

// The unit before decides: U+1F480 is stored as D83D DC80, and its second half must not be taken
// for the byte 0x80.
bool isEscape(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c < 0xDC80 || c > 0xDCFF) return false;
    // The low half of a pair is a character of its own.
    return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
}

// The length of the valid UTF-8 sequence at `at`, or 0.
qsizetype sequenceAt(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    if (lead < 0x80) return 1;
    qsizetype length = 0;
    char32_t value = 0;
    // C0 and C1 could only begin overlong forms, and bytes from F5 up only values past U+10FFFF,
    // so neither is accepted as a lead; nor is a continuation byte, 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

// Bytes kept by decodeName() are surrogates, not controls, so a name that is not UTF-8 is not
// refused for them.
bool PathText::hasControlCharacter(QStringView path) {
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) return true;
    }
    return false;
}

QString PathText::decodeName(const QByteArray& bytes) {
    // An initial byte-order mark is part of the name: dropped, the name would lead elsewhere.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
    QString text = strict.decode(bytes);
    if (!strict.hasError()) return text;
    text.clear();
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = sequenceAt(bytes, at);
        if (length == 0) {
            // Only one byte is passed over, so that a character starting right after it is still
            // read: C3 41 gives U+DCC3 and then A. The bytes ED B2 80, a surrogate written as
            // UTF-8, end here as three escapes and so cannot be confused with the single byte
            // 0x80.
            text += QChar(char16_t(escapeBase | uchar(bytes[at])));
            ++at;
        } else {
            // Every sequence is the start of its own decode, so the flag that keeps a byte-order
            // mark matters here in the middle of a name too.
            text += QString(strict.decode(QByteArrayView(bytes.constData() + at, length)));
            at += length;
        }
    }
    return text;
}

QByteArray PathText::encodeName(QStringView text) {
    if (!hasUndecodedByte(text)) return text.toUtf8();
    QByteArray bytes;
    qsizetype runStart = 0;
    // The text between escapes is encoded in runs, each escape as its one byte: a, U+DCFF, b gives
    // 61 FF 62. toUtf8() could not give that byte back, as a lone surrogate has no UTF-8 form.
    // Neighbouring escapes leave an empty run between them.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscape(text, i)) continue;
        bytes += text.mid(runStart, i - runStart).toUtf8();
        bytes += char(text[i].unicode() & 0xFF);
        runStart = i + 1;
    }
    bytes += text.mid(runStart).toUtf8();
    return bytes;
}

bool PathText::hasUndecodedByte(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isEscape(text, i)) return true;
    return false;
}

QString PathText::shown(QStringView text) {
    // Accents composed otherwise than the usual form draw alike: their marks are shown too.
    const bool composedOtherwise = text.toString().normalized(QString::NormalizationForm_C) != text;
    // Plain spaces at either end draw as nothing: "espace " shows as "espace".
    qsizetype firstDrawn = 0;
    while (firstDrawn < text.size() && text[firstDrawn] == u' ')
        ++firstDrawn;
    qsizetype pastLastDrawn = text.size();
    while (pastLastDrawn > firstDrawn && text[pastLastDrawn - 1] == u' ')
        --pastLastDrawn;
    QString result;
    result.reserve(text.size());
    const auto escape = [&](char32_t value) {
        result += QStringLiteral("\\u{") + QString::number(uint(value), 16).toUpper() + u'}';
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isEscape(text, i)) {
            result += QStringLiteral("\\x") +
                      QStringLiteral("%1").arg(uint(c & 0xFF), 2, 16, QChar(u'0')).toUpper();
            continue;
        }
        // Doubling keeps names apart: one that holds a backslash and an n shows as \\n, one that
        // holds a line feed as \n.
        if (c == u'\\') {
            result += QStringLiteral("\\\\");
            continue;
        }
        if (c == u'\n' || c == u'\t' || c == u'\r') {
            result += u'\\';
            result += c == u'\n' ? u'n' : c == u'\t' ? u't' : u'r';
            continue;
        }
        if (c == u' ' && (i < firstDrawn || i >= pastLastDrawn)) {
            escape(c);
            continue;
        }
        char32_t value = c;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            value = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            units = 2;
        }
        const QChar::Category category = QChar::category(value);
        const bool odd =
            category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            (category == QChar::Separator_Space && value != U' ') ||
            (composedOtherwise &&
             (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
              category == QChar::Mark_Enclosing)) ||
            compatibilityLookAlike(value);
        if (odd)
            escape(value);
        else
            result += text.mid(i, units);
        // The loop adds one itself; this skips the second half of a pair.
        i += units - 1;
    }
    return result;
}
