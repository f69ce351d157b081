#include "ui/main/transcript/CodeChunks.h"

#include "ui/main/transcript/CodeHighlighter.h"
#include "ui/main/transcript/StyledTextFormatter.h"

#include <algorithm>

void CodeChunks::setCode(const QString& code) {
    if (code == m_code) return;
    const int before = rowCount();
    // Grown at its end, the code keeps its text and colours before the settled point.
    const qsizetype unchanged =
        m_coloured && code.startsWith(m_code) ? std::min(m_settled, m_code.size()) : 0;
    m_code = code;
    m_lineStarts = {0};
    for (qsizetype at = m_code.indexOf(u'\n'); at >= 0; at = m_code.indexOf(u'\n', at + 1))
        m_lineStarts.append(at + 1);
    m_coloured = false;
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
        if (rowEnd(row) >= unchanged) write(row);
    emit codeChanged();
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
    return m_lineStarts.size() - 1 > 10 || m_code.size() > 800;
}

int CodeChunks::rowsFor(qsizetype lines) const {
    return int((lines + linesPerChunk - 1) / linesPerChunk);
}

int CodeChunks::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowsFor(m_lineStarts.size());
}

QVariant CodeChunks::data(const QModelIndex&, int) const {
    return {};
}

void CodeChunks::recolour() {
    if (m_coloured) return;
    // Only the lines from the settled point on, when the code only grew since it was coloured.
    CodeHighlighter::grow(m_styled, m_settled, m_code, m_language);
    m_coloured = true;
}

qsizetype CodeChunks::rowEnd(int row) const {
    const qsizetype next = qsizetype(row + 1) * linesPerChunk;
    // The line feed before the next piece's first line belongs to neither piece.
    return next < m_lineStarts.size() ? m_lineStarts.at(next) - 1 : m_code.size();
}

StyledText CodeChunks::piece(int row) {
    StyledText piece;
    if (row < 0 || row >= rowCount()) return piece;
    recolour();
    const qsizetype first = qsizetype(row) * linesPerChunk;
    const qsizetype start = m_lineStarts.at(first);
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
