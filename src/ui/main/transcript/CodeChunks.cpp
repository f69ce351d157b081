#include "ui/main/transcript/CodeChunks.h"

#include "core/TextCuts.h"
#include "ui/main/transcript/CodeHighlighter.h"
#include "ui/main/transcript/StyledTextFormatter.h"

#include <algorithm>

namespace {
// Where the head may end: `shownLimit` characters, or fewer once `wideLimit` characters of
// lines longer than a piece have come.
qsizetype headLimit(QStringView code) {
    const qsizetype end = std::min(code.size(), CodeChunks::shownLimit);
    qsizetype wide = 0;
    for (qsizetype start = 0; start < end;) {
        qsizetype feed = code.indexOf(u'\n', start);
        const qsizetype lineEnd = feed < 0 ? code.size() : feed;
        const qsizetype length = lineEnd - start;
        if (length > CodeChunks::charactersPerChunk) {
            if (wide + length > CodeChunks::wideLimit)
                return start + (CodeChunks::wideLimit - wide);
            wide += length;
        }
        if (feed < 0) break;
        start = feed + 1;
    }
    return CodeChunks::shownLimit;
}
} // namespace

void CodeChunks::setCode(const QString& code) {
    if (code.size() == m_code.size() && code == m_code) return;
    const int before = rowCount();
    const bool grown = code.size() > m_code.size() && code.startsWith(m_code);
    // Grown at its end, the code keeps its text and colours before the settled point.
    const qsizetype unchanged = m_coloured && grown ? std::min(m_settled, m_code.size()) : 0;
    // Only what was added is searched for line feeds.
    const qsizetype searchFrom = grown ? m_code.size() : 0;
    if (!grown) m_lineFeeds = 0;
    m_lineFeeds += QStringView(code).sliced(searchFrom).count(u'\n');
    const qsizetype shownBefore = m_headEnd;
    m_code = code;
    m_headEnd = TextCuts::head(m_code, headLimit(m_code)).shown;
    if (grown && m_headEnd == shownBefore && m_headEnd < m_code.size()) {
        // Past the shown head: nothing shown changes but the note.
        emit codeChanged();
        return;
    }
    m_coloured = false;
    // The last piece may grow; the ones before it stay when the code only grew.
    cutFrom(grown && m_headEnd >= shownBefore ? std::max<int>(0, int(m_pieces.size()) - 1) : 0);
    const int after = rowCount();
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_shown.resize(std::min<qsizetype>(m_shown.size(), after));
        endRemoveRows();
    }
    // Rows kept: their views take the new text of their lines (only the last ones change when
    // the code grows at its end).
    for (int row = 0; row < std::min<int>(after, int(m_shown.size())); ++row)
        if (rowEnd(row) >= unchanged || row == before - 1) write(row);
    emit codeChanged();
}

void CodeChunks::cutFrom(int from) {
    m_pieces.resize(std::max(from, 0) + 1);
    if (from == 0) m_pieces[0] = 0;
    const QStringView shown = QStringView(m_code).first(m_headEnd);
    for (qsizetype start = m_pieces.last(); start < m_headEnd;) {
        // Up to the line feed that ends its 32nd line, within the characters' bound.
        qsizetype end = start;
        int lines = 0;
        for (; lines < linesPerChunk && end < m_headEnd; ++lines) {
            const qsizetype feed = shown.indexOf(u'\n', end);
            end = feed < 0 ? m_headEnd : feed + 1;
            if (end - start > charactersPerChunk) break;
        }
        if (end - start > charactersPerChunk)
            end = TextCuts::pieceEnd(shown, start, charactersPerChunk, m_headEnd);
        // Full pieces before a final line feed: the empty line after it starts a piece.
        const bool full = lines == linesPerChunk && shown.at(end - 1) == u'\n';
        if (end >= m_headEnd && !(end == m_headEnd && full)) break;
        m_pieces.append(end);
        start = end;
        if (start == m_headEnd) break;
    }
}

QString CodeChunks::preview() const {
    QStringList lines;
    for (qsizetype at = 0; lines.size() < 3 && at <= m_code.size();) {
        qsizetype end = m_code.indexOf(u'\n', at);
        if (end < 0) end = m_code.size();
        // A line as long as a screen is wide is enough for a preview.
        lines.append(m_code.sliced(at, TextCuts::pieceEnd(m_code, at, 400, end) - at));
        at = end + 1;
    }
    return lines.join(u'\n');
}

QString CodeChunks::cutNote() const {
    if (m_headEnd >= m_code.size()) return {};
    return TextCuts::cutNote(
        m_headEnd, m_code.size(),
        QStringLiteral("Copie le code ou ouvre-le dans une fenêtre pour le lire en entier."));
}

bool CodeChunks::endsLine(int row) const {
    const qsizetype end = rowEnd(row);
    return row + 1 >= rowCount() || (end < m_code.size() && m_code.at(end) == u'\n');
}

void CodeChunks::setSource(LiveText* source) {
    if (source == m_source) return;
    disconnect(m_following);
    m_source = source;
    if (source) m_following = source->follow(this, [this](const QString& text) { setCode(text); });
    emit sourceChanged();
}

void CodeChunks::setLanguage(const QString& language) {
    if (language == m_language) return;
    m_language = language;
    m_coloured = false;
    m_settled = 0;
    for (int row = 0; row < int(m_shown.size()); ++row)
        write(row);
    emit languageChanged();
}

bool CodeChunks::isLong() const {
    return m_lineFeeds > 10 || m_code.size() > 800;
}

int CodeChunks::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_pieces.size());
}

QVariant CodeChunks::data(const QModelIndex&, int) const {
    return {};
}

void CodeChunks::recolour() {
    if (m_coloured) return;
    // Only the lines from the settled point on, when the code only grew since it was coloured.
    CodeHighlighter::grow(m_styled, m_settled, m_code.first(m_headEnd), m_language);
    m_coloured = true;
}

qsizetype CodeChunks::rowEnd(int row) const {
    if (row + 1 >= m_pieces.size()) return m_headEnd;
    const qsizetype next = m_pieces.at(row + 1);
    // The line feed before the next piece's first line belongs to neither piece.
    return m_code.at(next - 1) == u'\n' ? next - 1 : next;
}

StyledText CodeChunks::piece(int row) {
    StyledText piece;
    if (row < 0 || row >= rowCount()) return piece;
    recolour();
    const qsizetype start = m_pieces.at(row);
    const qsizetype end = rowEnd(row);
    const StyledText& whole = m_styled;
    piece.text = whole.text.mid(start, end - start);
    // The first run that ends after `start`.
    auto run =
        std::upper_bound(whole.runs.cbegin(), whole.runs.cend(), start,
                         [](qsizetype at, const StyledRun& r) { return at < r.start + r.length; });
    for (; run != whole.runs.cend() && run->start < end; ++run) {
        StyledRun part = *run;
        part.start = std::max(run->start, start) - start;
        part.length = std::min(run->start + run->length, end) - start - part.start;
        if (part.length > 0) piece.runs.append(part);
    }
    return piece;
}

void CodeChunks::show(int row, QQuickTextDocument* document) {
    if (row < 0 || row >= rowCount() || !document) return;
    if (m_shown.size() <= row) m_shown.resize(row + 1);
    m_shown[row] = Shown{document, {}};
    StyledText styled = piece(row);
    QTextDocument* text = document->textDocument();
    text->setUndoRedoEnabled(false);
    StyledTextFormatter::apply(text, styled, QColor());
    m_shown[row].styled = std::move(styled);
}

void CodeChunks::write(int row) {
    Shown& shown = m_shown[row];
    if (shown.document.isNull()) return;
    StyledText styled = piece(row);
    StyledTextFormatter::update(shown.document->textDocument(), shown.styled, styled, QColor());
    shown.styled = std::move(styled);
}
