#include "ui/main/transcript/StyledTextFormatter.h"

#include "ui/main/transcript/CodeHighlighter.h"
#include "ui/main/transcript/Markdown.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

void StyledTextFormatter::setDocument(QQuickTextDocument* document) {
    if (document == m_document) return;
    m_document = document;
    refresh();
}

void StyledTextFormatter::setSource(const QString& source) {
    if (source == m_source) return;
    m_source = source;
    refresh();
}

void StyledTextFormatter::setCode(bool code) {
    if (code == m_code) return;
    m_code = code;
    refresh();
}

void StyledTextFormatter::setLanguage(const QString& language) {
    if (language == m_language) return;
    m_language = language;
    refresh();
}

void StyledTextFormatter::setLinkColor(const QColor& color) {
    if (color == m_linkColor) return;
    m_linkColor = color;
    refresh();
}

void StyledTextFormatter::setLineSpacing(qreal spacing) {
    if (qFuzzyCompare(spacing, m_lineSpacing)) return;
    m_lineSpacing = spacing;
    refresh();
}

void StyledTextFormatter::refresh() {
    m_styled =
        m_code ? CodeHighlighter::attributed(m_source, m_language) : inlineAttributed(m_source);
    if (m_document) apply(m_document->textDocument(), m_styled, m_linkColor, m_lineSpacing);
    emit changed();
}

void StyledTextFormatter::apply(QTextDocument* document, const StyledText& styled,
                                const QColor& linkColor, qreal lineSpacing) {
    document->setPlainText(styled.text);
    QTextCursor cursor(document);
    if (lineSpacing > 0) {
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(block);
        cursor.clearSelection();
    }
    for (const StyledRun& run : styled.runs) {
        QTextCharFormat format;
        if (run.strong) format.setFontWeight(QFont::Bold);
        if (run.emphasis) format.setFontItalic(true);
        if (run.strikethrough) format.setFontStrikeOut(true);
        if (run.code)
            format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        if (run.color) format.setForeground(*run.color);
        if (run.link) {
            format.setFontUnderline(true);
            if (linkColor.isValid()) format.setForeground(linkColor);
            format.setToolTip(*run.link);
        }
        cursor.setPosition(int(run.start));
        cursor.setPosition(int(run.start + run.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

QString StyledTextFormatter::linkAt(int position) const {
    const StyledRun run = m_styled.styleAt(position);
    if (!run.link) return {};
    const QUrl url(*run.link);
    const QString scheme = url.scheme().toLower();
    // Only web addresses open; file:, javascript: and the rest do nothing.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) return {};
    return url.toString();
}
