/*
 * Turns Markdown lines into rows with a small state machine, `step`, which takes one line at a
 * time and must get them in order. A list item, heading, quote or rule gives its row at once,
 * while paragraph and code lines gather in the state until something closes them. `read` runs
 * `step` on the kept state and rows; `open` runs it on a copy, so asking for the unfinished end
 * changes nothing.
 */
#include "ui/main/transcript/MarkdownReader.h"

#include "core/Text.h"

#include <QRegularExpression>

namespace {

const QString fence = QStringLiteral("```");

} // namespace

void MarkdownReader::read(QStringView line) {
    step(m_state, line, m_rows);
}

// With "a" read and a tail "b", this gives one paragraph of both lines, while m_state still holds
// just "a" for the next whole line.
QList<MarkdownRow> MarkdownReader::open(QStringView tail) const {
    State state = m_state;
    QList<MarkdownRow> out;
    step(state, tail, out);
    finish(state, out);
    return out;
}

void MarkdownReader::flushParagraph(State& state, QList<MarkdownRow>& out) {
    if (state.paragraphLines == 0) return;
    const QString joined = state.paragraph.trimmed();
    if (!joined.isEmpty())
        out.append(MarkdownRow{MarkdownBlock::Kind::paragraph, joined, 0, {}, 0});
    state.paragraph.clear();
    state.paragraphLines = 0;
}

// An opening fence flushes the paragraph first, so at most one of the two parts below adds a row.
void MarkdownReader::finish(State& state, QList<MarkdownRow>& out) {
    if (state.fenced) {
        out.append(MarkdownRow{MarkdownBlock::Kind::code, state.body, 0, state.language, 0});
        state.fenced = false;
    }
    flushParagraph(state, out);
}

void MarkdownReader::step(State& state, QStringView line, QList<MarkdownRow>& out) {
    using Kind = MarkdownBlock::Kind;
    static const QRegularExpression heading(QStringLiteral("^#{1,6} "));
    static const QRegularExpression numberedItem(QStringLiteral("^\\d+[.)] "),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    const QStringView t = Text::trimmedSpaces(line);
    if (state.fenced) {
        if (t.startsWith(fence)) {
            out.append(MarkdownRow{Kind::code, state.body, 0, state.language, 0});
            state.fenced = false;
            state.body.clear();
            state.bodyLines = 0;
        } else {
            // The count, not an empty body, tells the first line: a blank line and then "x" give a
            // line feed and "x".
            if (state.bodyLines++ > 0) state.body += u'\n';
            state.body += line;
        }
        return;
    }
    const auto closeList = [&state] {
        state.list = Kind::paragraph;
        state.items = 0;
    };
    const auto item = [&](Kind kind, QStringView text) {
        flushParagraph(state, out);
        if (state.list != kind) closeList();
        state.list = kind;
        // The number is the place in the list, not the one typed: "3. a" and "4. b" get 1 and 2,
        // and a bullet after them starts again at 1.
        out.append(MarkdownRow{kind, text.toString(), 0, {}, ++state.items});
    };
    const auto block = [&](MarkdownRow row) {
        flushParagraph(state, out);
        closeList();
        out.append(std::move(row));
    };
    if (t.startsWith(fence)) {
        flushParagraph(state, out);
        closeList();
        state.fenced = true;
        state.language = Text::trimmedSpaces(t.mid(3)).toString();
        return;
    }
    if (t.isEmpty()) {
        flushParagraph(state, out);
        closeList();
    } else if (t == u"---" || t == u"***" || t == u"___") {
        block(MarkdownRow{Kind::rule, {}, 0, {}, 0});
    } else if (const auto match = heading.match(t); match.hasMatch()) {
        // "## Title" matches three characters, so the level is 3 - 1 = 2 and the text "Title".
        block(MarkdownRow{Kind::heading,
                          t.mid(match.capturedLength()).toString(),
                          int(match.capturedLength()) - 1,
                          {},
                          0});
    } else if (t.startsWith(QLatin1String("> "))) {
        block(MarkdownRow{Kind::quote, t.mid(2).toString(), 0, {}, 0});
    } else if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) ||
               t.startsWith(QLatin1String("+ "))) {
        item(Kind::bullet, t.mid(2));
    } else if (const auto number = numberedItem.match(t); number.hasMatch()) {
        item(Kind::numbered, t.mid(number.capturedLength()));
    } else {
        closeList();
        if (state.paragraphLines++ > 0) state.paragraph += u'\n';
        state.paragraph += line;
    }
}

// A number of 1 starts a new block, so 1, 2, 1 give two lists. `rows` must not begin inside a
// list: an item past the first joins the last block made.
QList<MarkdownBlock> MarkdownReader::blocksOf(const QList<MarkdownRow>& rows) {
    QList<MarkdownBlock> blocks;
    for (const MarkdownRow& row : rows) {
        if (row.number > 1) {
            blocks.last().items.append(row.text);
        } else if (row.number == 1) {
            blocks.append(MarkdownBlock{row.kind, {}, 0, {}, {row.text}});
        } else {
            blocks.append(MarkdownBlock{row.kind, row.text, row.level, row.language, {}});
        }
    }
    return blocks;
}
