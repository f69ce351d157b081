/*
 * Turns a source string into styled text and keeps a text document in step with it. The setters
 * store their value and end in one refresh, which cuts and styles the source, then either rewrites
 * the whole document or replaces only its changed tail. The tail path compares against the styled
 * text of the previous refresh, so it is valid only while the document still shows exactly that; a
 * setter that breaks this clears the shown flag first. Link lookups read the same stored styled
 * text.
 */
#include "ui/main/transcript/StyledTextFormatter.h"

#include "core/TextCuts.h"
#include "platform/DesktopApplications.h"
#include "ui/main/transcript/CodeHighlighter.h"
#include "ui/main/transcript/Markdown.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

void StyledTextFormatter::setDocument(QQuickTextDocument* document) {
    if (document == m_document) return;
    m_document = document;
    m_shown = false;
    refresh();
}

void StyledTextFormatter::setSource(const QString& source) {
    if (source == m_source) return;
    m_source = source;
    refresh();
}

void StyledTextFormatter::setLive(LiveText* live) {
    if (live == m_live) return;
    // The old text must stop feeding the source before another is followed, or both would write to
    // it. With a null text the last source stays in place.
    disconnect(m_following);
    m_live = live;
    if (live) m_following = live->follow(this, [this](const QString& text) { setSource(text); });
    emit changed();
}

void StyledTextFormatter::setCode(bool code) {
    if (code == m_code) return;
    m_code = code;
    // The styled head is cached by its characters alone, so it has to be forgotten when the same
    // characters are to be styled differently.
    m_head.clear();
    refresh();
}

void StyledTextFormatter::setLanguage(const QString& language) {
    if (language == m_language) return;
    m_language = language;
    m_head.clear();
    refresh();
}

void StyledTextFormatter::setLinkColor(const QColor& color) {
    if (color == m_linkColor) return;
    m_linkColor = color;
    // The colour is not part of the styled text, so a comparison would find nothing to rewrite;
    // clearing the flag forces a whole write.
    m_shown = false;
    refresh();
}

void StyledTextFormatter::setLineSpacing(qreal spacing) {
    if (qFuzzyCompare(spacing, m_lineSpacing)) return;
    m_lineSpacing = spacing;
    m_shown = false;
    refresh();
}

void StyledTextFormatter::refresh() {
    // A text too large to lay out whole shows its head, then our line saying it is cut.
    const TextCuts::Head head = TextCuts::head(m_source, shownLimit);
    const QString shown = head.cut ? m_source.first(head.shown) : m_source;
    if (shown != m_head) {
        m_headStyled =
            m_code ? CodeHighlighter::attributed(shown, m_language) : inlineAttributed(shown);
        m_head = shown;
    }
    // A copy, so that the note added below stays out of the cached head: a longer source with the
    // same head reuses the styles and gets a new note.
    StyledText styled = m_headStyled;
    if (head.cut)
        styled.text += QStringLiteral("\n\n") +
                       TextCuts::cutNote(head.shown, m_source.size(),
                                         m_code ? QStringLiteral("Copie le code pour le lire en "
                                                                 "entier.")
                                                : QStringLiteral("Copie la réponse pour la lire "
                                                                 "en entier."));
    if (m_document) {
        QTextDocument* document = m_document->textDocument();
        if (m_shown)
            update(document, m_styled, styled, m_linkColor);
        else
            apply(document, styled, m_linkColor, m_lineSpacing);
        m_shown = true;
    }
    // Stored only after the document was written, since the tail update needs the previous value
    // to compare with.
    m_styled = std::move(styled);
    emit changed();
}

namespace {

QTextCharFormat formatOf(const StyledRun& run, const QColor& linkColor) {
    QTextCharFormat format;
    if (run.strong) format.setFontWeight(QFont::Bold);
    if (run.emphasis) format.setFontItalic(true);
    if (run.strikethrough) format.setFontStrikeOut(true);
    if (run.code)
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    if (run.color) format.setForeground(*run.color);
    if (run.link) {
        format.setFontUnderline(true);
        // Set after the run's own colour, so a valid link colour wins over it; an invalid one
        // leaves the run's colour.
        if (linkColor.isValid()) format.setForeground(linkColor);
        format.setToolTip(*run.link);
    }
    return format;
}

// The first offset from which `next` reads or looks different from `shown`.
qsizetype firstDifference(const StyledText& shown, const StyledText& next) {
    const qsizetype size = std::min(shown.text.size(), next.text.size());
    qsizetype same = 0;
    while (same < size && shown.text.at(same) == next.text.at(same))
        ++same;
    if (same == size && shown.text.size() != next.text.size()) same = size;
    const qsizetype runs = std::min(shown.runs.size(), next.runs.size());
    for (qsizetype i = 0; i < runs; ++i) {
        const StyledRun& before = shown.runs.at(i);
        const StyledRun& after = next.runs.at(i);
        // Runs are in text order, so once both start at or past the differing character no later
        // one can lower the result.
        if (before.start >= same && after.start >= same) return same;
        if (!(before == after)) return std::min({same, before.start, after.start});
    }
    // A run without a counterpart styles text that is plain on the other side, so the difference
    // begins no later than its start.
    if (shown.runs.size() > runs) same = std::min(same, shown.runs.at(runs).start);
    if (next.runs.size() > runs) same = std::min(same, next.runs.at(runs).start);
    return same;
}

} // namespace

void StyledTextFormatter::update(QTextDocument* document, const StyledText& shown,
                                 const StyledText& styled, const QColor& linkColor) {
    const qsizetype from = firstDifference(shown, styled);
    if (from == shown.text.size() && from == styled.text.size()) return;
    // A document that keeps every edit for undoing would grow with each piece.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(int(from));
    // The selection reaches the end of the document, so the insertion replaces the old tail, and
    // with an empty new tail just removes it.
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Written plain; new lines take the block format (the spacing) of the line they split.
    cursor.insertText(styled.text.mid(from), QTextCharFormat());
    for (const StyledRun& run : styled.runs) {
        if (run.start + run.length <= from) continue;
        // A run may begin in the kept text and reach into the new tail; only its part from the
        // first difference on lost its format.
        cursor.setPosition(int(std::max(run.start, from)));
        cursor.setPosition(int(run.start + run.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(formatOf(run, linkColor));
    }
    cursor.endEditBlock();
}

void StyledTextFormatter::apply(QTextDocument* document, const StyledText& styled,
                                const QColor& linkColor, qreal lineSpacing) {
    document->setPlainText(styled.text);
    QTextCursor cursor(document);
    // One edit: the document is laid out once, not once per run.
    cursor.beginEditBlock();
    if (lineSpacing > 0) {
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(block);
        cursor.clearSelection();
    }
    for (const StyledRun& run : styled.runs) {
        cursor.setPosition(int(run.start));
        cursor.setPosition(int(run.start + run.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(formatOf(run, linkColor));
    }
    cursor.endEditBlock();
}

QString StyledTextFormatter::linkAt(int position) const {
    // Document positions serve directly as offsets into the styled text. The cut note has no run,
    // so it never yields a link.
    const StyledRun run = m_styled.styleAt(position);
    if (!run.link) return {};
    const QUrl url(*run.link);
    const QString scheme = url.scheme().toLower();
    // Only web addresses open; file:, javascript: and the rest do nothing.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) return {};
    return url.toString();
}

void StyledTextFormatter::openLink(const QString& link) const {
    DesktopApplications::openDefault(QUrl(link));
}
