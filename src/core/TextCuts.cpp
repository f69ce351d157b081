/*
 * Works out where a text may be cut, in UTF-16 units, and builds the shortened strings and their
 * notes. Lines are walked in two steps: nextBreak finds a line's end, then breakEnd passes its
 * break to reach the next start. RowStarts puts pieceEnd between the two to cut long lines, and
 * stores the starts as small steps from row to row. Cuts spare surrogate pairs but can part a
 * letter from its combining mark.
 */
#include "core/TextCuts.h"

#include <QLocale>
#include <algorithm>

namespace TextCuts {

qsizetype breakEnd(QStringView text, qsizetype at) {
    if (at >= text.size()) return at;
    if (text.at(at) == u'\n') return at + 1;
    if (text.at(at) != u'\r') return at;
    // CRLF is one break: in "a\r\nb" the break at 1 ends at 3.
    return at + 1 < text.size() && text.at(at + 1) == u'\n' ? at + 2 : at + 1;
}

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

// The next CR or LF from `from`, or the text's end.
qsizetype nextBreak(QStringView text, qsizetype from) {
    const QChar* data = text.data();
    const qsizetype size = text.size();
    for (qsizetype at = from; at < size; ++at)
        if (isBreak(data[at])) return at;
    return size;
}

// LRE, RLE, PDF, LRO, RLO; LRI, RLI, FSI, PDI.
bool isBidiControl(QChar c) {
    // Both ranges fit in one unit and lie outside the surrogates, so callers can test unit by unit
    // without joining pairs.
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

qsizetype lineEnd(QStringView text, qsizetype start) {
    return nextBreak(text, start);
}

QList<qsizetype> lineStarts(QStringView text) {
    QList<qsizetype> starts;
    for (qsizetype at = 0; at < text.size();) {
        starts.append(at);
        // "a\n\nb" gives 0, 2 and 3: the empty line has a start of its own.
        at = breakEnd(text, nextBreak(text, at));
    }
    return starts;
}

qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype length, qsizetype end) {
    // Two units at least, so that backing off a pair still moves forward by one and loops over
    // pieces end.
    qsizetype next = start + std::max<qsizetype>(length, 2);
    if (next >= end) return end;
    // A character of two halves stays whole.
    if (text.at(next - 1).isHighSurrogate() && text.at(next).isLowSurrogate()) --next;
    return next;
}

RowStarts::RowStarts(QStringView text, int columns) {
    // 60,000 units and a two-unit break make a step of 60,002, below `far`, so rows built here
    // need no entry in m_far.
    columns = std::clamp(columns, 8, 60000);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = nextBreak(text, at);
        // The row is added before it is measured, so an empty line still gets one. At 10 columns a
        // 25-unit line from 0 gives rows 0, 10 and 20; a 20-unit line gives 0 and 10, with no
        // empty third.
        for (qsizetype row = at;;) {
            append(row);
            const qsizetype next = pieceEnd(text, row, columns, end);
            if (next >= end) break;
            row = next;
        }
        at = breakEnd(text, end);
    }
}

RowStarts RowStarts::fromList(const QList<qsizetype>& starts) {
    RowStarts rows;
    for (const qsizetype start : starts)
        rows.append(start);
    return rows;
}

RowStarts RowStarts::lines(QStringView text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); ++count)
        at = breakEnd(text, nextBreak(text, at));
    RowStarts rows;
    rows.m_steps.reserve(std::size_t(count));
    rows.m_marks.reserve(std::size_t(count / every + 1));
    for (qsizetype at = 0; at < text.size();) {
        rows.append(at);
        at = breakEnd(text, nextBreak(text, at));
    }
    return rows;
}

void RowStarts::append(qsizetype start) {
    const qsizetype row = size();
    const qsizetype step = start - m_last;
    m_last = start;
    // The 0 only keeps m_steps at one entry per row, which size() relies on; at and rowOf start
    // from the mark and never read it.
    if (row % every == 0) {
        m_marks.push_back(start);
        m_steps.push_back(0);
        return;
    }
    // A step of exactly 65,535 goes aside too, because that value is the marker, and so does a
    // negative one.
    if (step >= 0 && step < far) {
        m_steps.push_back(quint16(step));
        return;
    }
    // A step too long for two bytes (rows from elsewhere): the start itself, kept aside.
    m_steps.push_back(quint16(far));
    m_far.emplace_back(row, start);
}

qsizetype RowStarts::step(qsizetype row, qsizetype start) const {
    const quint16 s = m_steps[size_t(row)];
    if (s != far) return start + s;
    // append adds an entry for each `far` step, in row order, so the row is found by binary
    // search; 0 sorts no later than any start that is not negative.
    const auto found = std::lower_bound(m_far.cbegin(), m_far.cend(), std::pair{row, qsizetype(0)});
    return found->second;
}

qsizetype RowStarts::at(qsizetype row) const {
    // Row 130 begins at mark 2, which is row 128, and adds the steps of rows 129 and 130. The row
    // must be below size().
    const qsizetype mark = row / every;
    qsizetype start = m_marks[size_t(mark)];
    for (qsizetype i = mark * every + 1; i <= row; ++i)
        start = step(i, start);
    return start;
}

qsizetype RowStarts::rowOf(qsizetype offset) const {
    if (isEmpty()) return 0;
    // The last mark at or before the offset, then the rows after it.
    const auto mark = std::upper_bound(m_marks.cbegin(), m_marks.cend(), offset);
    if (mark == m_marks.cbegin()) return 0;
    const qsizetype first = qsizetype(mark - m_marks.cbegin() - 1) * every;
    qsizetype start = m_marks[size_t(first / every)];
    qsizetype row = first;
    // The next mark lies past the offset, so at most 63 rows need checking. An offset inside a
    // line break belongs to the row before it. Starts must be in ascending order.
    for (qsizetype i = first + 1; i < size() && i < first + every; ++i) {
        start = step(i, start);
        if (start > offset) break;
        row = i;
    }
    return row;
}

QList<qsizetype> RowStarts::toList() const {
    QList<qsizetype> starts;
    starts.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        starts.append(at(row));
    return starts;
}

Head head(QStringView text, qsizetype limit) {
    if (text.size() <= limit) return {text.size(), false};
    qsizetype end = limit;
    // With a limit of 100 this looks from unit 99 down to 50, so a break too early in the text
    // cannot shrink the head to almost nothing.
    for (qsizetype at = limit - 1; at >= limit / 2; --at)
        if (isBreak(text.at(at))) {
            end = at;
            break;
        }
    // Only a cut at the limit itself can fall inside a pair. The limit must be at least 1 here, as
    // the unit before it is read.
    if (end == limit && text.at(end - 1).isHighSurrogate()) --end;
    return {end, true};
}

QString number(qint64 n) {
    return QLocale(QLocale::French, QLocale::France).toString(n);
}

QString cutNote(qsizetype shown, qsizetype total, const QString& how) {
    // One arg call fills all three places, so a "%1" inside `how` is not taken for a place to
    // fill.
    return QStringLiteral("Texte coupé ici : la vue en montre %1 caractères sur %2. %3")
        .arg(number(shown), number(total), how);
}

QString boundedLine(const QString& line, qsizetype limit) {
    if (line.size() <= limit) return line;
    // The ellipsis comes on top of the limit: 500 units can give 501.
    return line.first(pieceEnd(line, 0, limit, line.size())) + QChar(0x2026);
}

bool isFormatControl(char32_t c) {
    // The joiners are in the Other_Format category too, so they must be let through before it is
    // tested.
    if (c == 0x200C || c == 0x200D) return false;
    return QChar::category(c) == QChar::Other_Format;
}

QString withoutFormatControls(QStringView text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        // Tags lie above U+FFFF, so the halves are joined before the test; taken singly they would
        // count as surrogates and stay.
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() &&
                          text.at(at + 1).isLowSurrogate();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
        if (!isFormatControl(c)) {
            kept.append(text.at(at));
            if (pair) kept.append(text.at(at + 1));
        }
        if (pair) ++at;
    }
    return kept;
}

QString boundedName(QStringView text, qsizetype limit) {
    // However long the text, only limit + 1 units are read. Dropped controls are not made up for
    // from further on, so a cut name can be shorter than the limit.
    const qsizetype take = std::min(text.size(), limit + 1);
    QString name;
    name.reserve(take);
    bool blank = false;
    for (qsizetype at = 0; at < take; ++at) {
        const QChar c = text.at(at);
        // Embeddings, overrides and isolates order what is drawn; a name read aloud has none.
        if (isBidiControl(c)) continue;
        // One line: breaks and tabs become one space.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            // "a\r\n\tb" becomes "a b", and leading breaks add nothing. An ordinary space resets
            // `blank`, so one standing before a break stays beside the added space.
            if (!blank && !name.isEmpty()) name.append(u' ');
            blank = true;
            continue;
        }
        blank = false;
        name.append(c);
    }
    if (text.size() <= limit && name.size() <= limit) return name.trimmed();
    qsizetype end = std::min(name.size(), limit);
    if (end > 0 && name.at(end - 1).isHighSurrogate()) --end;
    name.truncate(end);
    return name.trimmed() + QChar(0x2026);
}

QStringList shownItems(const QStringList& items, qsizetype count, qsizetype length) {
    QStringList shown;
    shown.reserve(std::min(items.size(), count));
    for (qsizetype i = 0; i < items.size() && i < count; ++i)
        shown.append(boundedLine(items.at(i), length));
    return shown;
}

QString listNote(qsizetype shown, qsizetype total, const QString& how) {
    if (total <= shown) return {};
    const QString note =
        QStringLiteral("Liste coupée ici : la vue en montre %1 sur %2 (%3 de plus).")
            .arg(number(shown), number(total), number(total - shown));
    return how.isEmpty() ? note : note + u' ' + how;
}

QString isolated(QStringView text) {
    QString inside;
    inside.reserve(text.size() + 2);
    inside.append(QChar(0x2068));
    // A U+2069 left in the text would close the isolate early and leave the rest of the name
    // outside it.
    for (const QChar c : text)
        if (!isBidiControl(c)) inside.append(c);
    inside.append(QChar(0x2069));
    return inside;
}

QString withoutBidiControls(QStringView text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text)
        if (!isBidiControl(c)) plain.append(c);
    return plain;
}

} // namespace TextCuts
