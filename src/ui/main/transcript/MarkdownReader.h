#pragma once

#include "ui/main/transcript/Markdown.h"

#include <QList>
#include <QString>
#include <QStringView>

/// One row of an answer as the transcript lays it out: a block, or one item of a list.
struct MarkdownRow {
    MarkdownBlock::Kind kind = MarkdownBlock::Kind::paragraph;
    QString text;     // the block's text, or the item's
    int level = 0;    // heading
    QString language; // code
    int number = 0;   // an item's position in its list, from 1; 0 for a block

    bool operator==(const MarkdownRow&) const = default;
};

/// Reads a Markdown text line by line into rows, keeping what it read: a streamed answer is
/// read from where the last piece left off, so a piece costs the same at the 10th item of a
/// list as at the 10,000th. The rows read are final; what is still open (a paragraph, a code
/// block, the unfinished last line) is read again at each piece by `open`.
class MarkdownReader {
public:
    /// Reads one whole line (its line feed seen).
    void read(QStringView line);
    /// The rows that no later line can change.
    [[nodiscard]] const QList<MarkdownRow>& rows() const { return m_rows; }
    /// The rows that follow `rows()` once `tail`, the text after the last line feed, is read
    /// and the text ends there.
    [[nodiscard]] QList<MarkdownRow> open(QStringView tail) const;

    /// The blocks of `rows`: consecutive items of one list make one block.
    static QList<MarkdownBlock> blocksOf(const QList<MarkdownRow>& rows);

private:
    // What is not closed yet: a paragraph's lines, a list's kind and count, a code fence.
    struct State {
        QString paragraph; // its raw lines, joined by line feeds
        int paragraphLines = 0;
        MarkdownBlock::Kind list = MarkdownBlock::Kind::paragraph; // paragraph: none
        int items = 0;
        bool fenced = false;
        QString language;
        QString body;
        int bodyLines = 0;
    };
    static void step(State& state, QStringView line, QList<MarkdownRow>& out);
    static void flushParagraph(State& state, QList<MarkdownRow>& out);
    static void finish(State& state, QList<MarkdownRow>& out);

    QList<MarkdownRow> m_rows;
    State m_state;
};
