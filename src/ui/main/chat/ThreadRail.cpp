/*
 * Stateless rules for the rail: userPrompts() picks the requests, geometry() sizes the rail from a
 * count, and currentPrompt() and bubbleText() serve one request.
 */
#include "ui/main/chat/ThreadRail.h"

#include <QTextBoundaryFinder>

namespace ThreadRail {

Geometry geometry(int count) {
    Geometry rail;
    if (count < 3) return rail;
    rail.shown = true;
    if (count <= 20) {
        rail.spacing = 3;
        rail.cellHeight = 22;
        rail.thickness = 2.5;
    } else if (count <= 34) {
        rail.spacing = 3;
        rail.cellHeight = 17;
        rail.thickness = 2.5;
    } else {
        rail.spacing = 1;
        rail.cellHeight = 13;
        rail.thickness = 1.5;
    }
    rail.currentThickness = rail.thickness + 1;
    return rail;
}

QList<ChatMessage> userPrompts(const QList<ChatMessage>& messages) {
    QList<ChatMessage> prompts;
    for (const ChatMessage& message : messages)
        if (message.role == u"user" && !message.content.trimmed().isEmpty())
            prompts.append(message);
    return prompts;
}

int currentPrompt(const QList<std::optional<double>>& positions, double readingLine, bool atBottom,
                  int focusIdx) {
    const int count = int(positions.size());
    // With positions -50, none, 120 and 400 and the line at 200, the search from the end stops at
    // 2.
    for (int i = count - 1; i >= 0; --i)
        if (positions.at(i) && *positions.at(i) <= readingLine) return i;
    if (atBottom) return count - 1;
    if (focusIdx >= 0 && focusIdx < count) return focusIdx;
    return count - 1;
}

QString bubbleText(const QString& content) {
    QString text = content;
    text.replace(u'\n', u' ');
    // Trimmed before the count, so blanks at the ends use up none of the 150 characters.
    text = text.trimmed();
    // Counted in graphemes, so the cut does not split an emoji or an accented letter made of
    // several code units.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++seen == 150) {
            const qsizetype end = graphemes.position();
            // A text of exactly 150 graphemes ends here and gets no ellipsis.
            if (end < text.size()) return text.left(end) + QStringLiteral("…");
            break;
        }
    }
    return text;
}

} // namespace ThreadRail
