/*
 * Gives QML its limits on outside text by handing each string or list to TextCuts, and moves a
 * reading view by key. The methods keep no state: head and note each work out the cut anew, so
 * they agree only when given the same text and limit.
 */
#include "ui/controls/TextBounds.h"

#include "core/TextCuts.h"

#include <QQuickItem>
#include <algorithm>

QString TextBounds::name(const QString& text) {
    return TextCuts::boundedName(text);
}

QString TextBounds::head(const QString& text, int limit) {
    const TextCuts::Head head = TextCuts::head(text, limit);
    return head.cut ? text.first(head.shown) : text;
}

QString TextBounds::note(const QString& text, int limit, const QString& how) {
    const TextCuts::Head head = TextCuts::head(text, limit);
    return head.cut ? TextCuts::cutNote(head.shown, text.size(), how) : QString();
}

QString TextBounds::line(const QString& text, int limit) {
    return TextCuts::boundedName(text, limit);
}

QStringList TextBounds::items(const QStringList& list) {
    return TextCuts::shownItems(list);
}

QString TextBounds::more(int total, const QString& how) {
    // A list shorter than the bound passes its own total as the number shown, so both counts are
    // then equal.
    return TextCuts::listNote(std::min<qsizetype>(total, TextCuts::itemsShown), total, how);
}

QString TextBounds::isolated(const QString& text) {
    return TextCuts::isolated(text);
}

bool TextBounds::scrollByKey(QQuickItem* flickable, int key, int modifiers) {
    if (!flickable) return false;
    constexpr qreal line = 20;
    // A page keeps one line of overlap: a view 400 high moves by 380. Below a height of 40 it
    // still moves by a full line.
    const qreal page = std::max<qreal>(line, flickable->height() - line);
    const qreal top = flickable->property("originY").toReal();
    // Content shorter than the view would put the bottom above the top; the max keeps them in
    // order, as std::clamp requires.
    const qreal bottom =
        std::max(top, top + flickable->property("contentHeight").toReal() - flickable->height());
    const qreal y = flickable->property("contentY").toReal();
    qreal to = y;
    switch (key) {
    case Qt::Key_Down:
        to = y + line;
        break;
    case Qt::Key_Up:
        to = y - line;
        break;
    case Qt::Key_PageDown:
        to = y + page;
        break;
    case Qt::Key_PageUp:
        to = y - page;
        break;
    case Qt::Key_Space:
        if (modifiers & Qt::ControlModifier) return false;
        to = modifiers & Qt::ShiftModifier ? y - page : y + page;
        break;
    case Qt::Key_Home:
        to = top;
        break;
    case Qt::Key_End:
        to = bottom;
        break;
    default:
        return false;
    }
    // A known key returns true even where the clamp leaves the view unmoved.
    flickable->setProperty("contentY", std::clamp(to, top, bottom));
    return true;
}
