#pragma once

#include "store/ChatMessage.h"

#include <QList>
#include <QString>
#include <optional>

/// The rail of the user's requests over the transcript's trailing edge: which requests it
/// marks, how tightly it packs them, which one the reader is at, and the text of the bubble a
/// hovered tick shows.
namespace ThreadRail {

struct Geometry {
    bool shown = false;
    double spacing = 0;
    double cellHeight = 0;
    double cellWidth = 22;
    double tickLength = 8;
    double currentTickLength = 12;
    double thickness = 0;
    double currentThickness = 0;
};

/// The rail for `count` requests: none under three, tighter from 21 and from 35.
Geometry geometry(int count);

/// The user messages with text, in order.
QList<ChatMessage> userPrompts(const QList<ChatMessage>& messages);

/// The index of the request being read: the last one whose row starts at or above the
/// reading line (rows not laid out have no position), else the last one at the bottom, else
/// the one jumped to last when it still exists, else the last one.
int currentPrompt(const QList<std::optional<double>>& positions, double readingLine, bool atBottom,
                  int focusIdx);

/// The request on one line, cut to 150 characters and "…".
QString bubbleText(const QString& content);

} // namespace ThreadRail
