#include "ui/controls/QuickItemAccessible.h"

#include "core/TextCuts.h"
#include "ui/controls/KeyPresses.h"

#include <QMetaProperty>
#include <QTextBoundaryFinder>
#include <QtQuick/private/qquickitem_p.h>
#include <algorithm>
#include <optional>

namespace {

// The property an item keeps true while it is scrolled out of the strip that shows it.
constexpr char scrolledAway[] = "scrolledAway";

// An item that tells it is scrolled away: the bus hears it stop showing and show again.
class ScrolledAwayWatch : public QObject {
    Q_OBJECT
public:
    static ScrolledAwayWatch& instance() {
        static ScrolledAwayWatch watch;
        return watch;
    }
    void follow(QQuickItem* item) {
        static const char* followed = "_korvuScrolledAwayFollowed";
        const QMetaObject* type = item->metaObject();
        const int index = type->indexOfProperty(scrolledAway);
        if (index < 0 || item->property(followed).toBool()) return;
        const QMetaMethod changed = type->property(index).notifySignal();
        if (!changed.isValid()) return;
        item->setProperty(followed, true);
        connect(item, changed, this, metaObject()->method(metaObject()->indexOfSlot("changed()")));
    }

public slots:
    void changed() {
        QObject* item = sender();
        QAccessibleEvent event(item, item->property(scrolledAway).toBool()
                                         ? QAccessible::ObjectHide
                                         : QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
};

// The part of the screen the item's clipping ancestors (a list, a scrolling view, a pane) let
// it show in; none when none clips it.
std::optional<QRectF> clipOnScreen(const QQuickItem* item) {
    std::optional<QRectF> shown;
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip()) continue;
        const QRectF own(up->mapToGlobal(QPointF(0, 0)),
                         up->mapToGlobal(QPointF(up->width(), up->height())));
        shown = shown ? shown->intersected(own) : own;
    }
    return shown;
}

QRectF globalRect(const QQuickItem* item) {
    return {item->mapToGlobal(QPointF(0, 0)),
            item->mapToGlobal(QPointF(item->width(), item->height()))};
}

// Along each side an item that fits in its clip shows while its middle is in sight; one larger
// than its clip (a text in a scrolling view) shows while any of it is.
bool showsIn(const QRectF& clip, const QRectF& item) {
    const auto along = [](qreal clipStart, qreal clipEnd, qreal start, qreal end) {
        if (end - start <= clipEnd - clipStart) {
            const qreal middle = (start + end) / 2;
            return middle >= clipStart && middle <= clipEnd;
        }
        return end > clipStart && start < clipEnd;
    };
    return along(clip.left(), clip.right(), item.left(), item.right()) &&
           along(clip.top(), clip.bottom(), item.top(), item.bottom());
}

// How much of a text a focused text without a name of its own reads as its name.
constexpr int nameHead = 80;

// A scroll bar's value runs over this range: where its view stands, in hundredths of the way.
constexpr qreal scrollRange = 100;

QAccessibleInterface* quickItemFactory(const QString& className, QObject* object) {
    // Where Qt Quick's own factory answers: at the item's QQuickItem class, for the items that
    // take part in accessibility. Its window and the Templates' pages keep Qt's nodes.
    if (className != QLatin1String("QQuickItem")) return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    return new QuickItemAccessible(item);
}

// Qt Quick installs its factory as its library loads, before this one's: the one installed last
// is asked first. Installed at load, before any view makes an item, as an item's node is made
// with the item and kept.
void installQuickItemAccessible() {
    QAccessible::installFactory(quickItemFactory);
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(installQuickItemAccessible)

QuickItemAccessible::QuickItemAccessible(QQuickItem* item)
    : QAccessibleQuickItem(item)
    , m_enabledWatch(announceEnabledChanges(item)) {
    ScrolledAwayWatch::instance().follow(item);
}

QuickItemAccessible::~QuickItemAccessible() {
    QObject::disconnect(m_enabledWatch);
}

void QuickItemAccessible::install() {
    // Qt keeps a factory once.
    installQuickItemAccessible();
}

QMetaObject::Connection QuickItemAccessible::announceEnabledChanges(QQuickItem* item) {
    // Also sent when an ancestor turns the item's effective enabled state.
    return QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
}

QAccessible::State QuickItemAccessible::state() const {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (item() && !item()->isEnabled()) state.disabled = true;
    // A button that approves takes no key until its sheet's guard ends: it says so.
    if (item() && KeyPresses::holds(item())) state.disabled = true;
    // Off the screen, not hidden: the bus reads it as not showing.
    if (item() && item()->property(scrolledAway).toBool()) state.offscreen = true;
    // A row its list cut off, its middle out of the list's strip, shows nowhere; the focused
    // item always shows.
    if (item() && !state.offscreen && !item()->hasActiveFocus() && item()->width() > 0 &&
        item()->height() > 0) {
        const std::optional<QRectF> clip = clipOnScreen(item());
        if (clip && !showsIn(*clip, globalRect(item()))) state.offscreen = true;
    }
    return state;
}

QRect QuickItemAccessible::rect() const {
    const QRect whole = QAccessibleQuickItem::rect();
    if (!item()) return whole;
    // Only what shows of a row its list cuts off: its place is not where other controls are.
    const std::optional<QRectF> clip = clipOnScreen(item());
    if (!clip) return whole;
    const QRect shown = whole.intersected(clip->toAlignedRect());
    return shown.isEmpty() ? whole : shown;
}

QAccessible::Role QuickItemAccessible::role() const {
    const QAccessible::Role own = QAccessibleQuickItem::role();
    if (own == QAccessible::MenuBar && item() && item()->inherits("QQuickMenuBarItem"))
        return QAccessible::MenuItem;
    return own;
}

void QuickItemAccessible::doAction(const QString& actionName) {
    // A disabled control does nothing when clicked; nor when pressed over the bus. Nor one that
    // does not show: the entry of a closed menu, pressed by a reader that kept its node.
    if (!item() || !item()->isEnabled() || !item()->isVisible()) return;
    QAccessibleQuickItem::doAction(actionName);
}

bool QuickItemAccessible::isScrollBar() const {
    return item() && item()->inherits("QQuickScrollBar");
}

qreal QuickItemAccessible::scrollTravel() const {
    // The handle's length as a share of the track: 1 or more when the whole content shows.
    return std::max(0.0, 1.0 - item()->property("size").toReal());
}

QVariant QuickItemAccessible::currentValue() const {
    if (!isScrollBar()) return QAccessibleQuickItem::currentValue();
    const qreal travel = scrollTravel();
    // The whole content shows: the view stands at its start.
    if (travel <= 0) return 0.0;
    const qreal position = item()->property("position").toReal();
    return std::clamp(position / travel * scrollRange, 0.0, scrollRange);
}

void QuickItemAccessible::setCurrentValue(const QVariant& value) {
    if (!isScrollBar()) {
        QAccessibleQuickItem::setCurrentValue(value);
        return;
    }
    if (!item()->isEnabled()) return;
    // The scroll bar moves its view as a drag of its handle does.
    const qreal share = std::clamp(value.toReal(), 0.0, scrollRange) / scrollRange;
    item()->setProperty("position", share * scrollTravel());
}

QVariant QuickItemAccessible::maximumValue() const {
    if (!isScrollBar()) return QAccessibleQuickItem::maximumValue();
    return scrollRange;
}

QVariant QuickItemAccessible::minimumValue() const {
    if (!isScrollBar()) return QAccessibleQuickItem::minimumValue();
    return 0.0;
}

QVariant QuickItemAccessible::minimumStepSize() const {
    if (!isScrollBar()) return QAccessibleQuickItem::minimumStepSize();
    const qreal travel = scrollTravel();
    const qreal step = item()->property("stepSize").toReal();
    return travel > 0 && step > 0 ? std::min(scrollRange, step / travel * scrollRange) : 0.0;
}

bool QuickItemAccessible::cutsLines() const {
    return item() && item()->metaObject()->indexOfMethod("lineEdge(QVariant,QVariant)") >= 0;
}

bool QuickItemAccessible::readsWholeLines(QAccessible::TextBoundaryType boundaryType) const {
    // A row is no paragraph either.
    return (boundaryType == QAccessible::LineBoundary ||
            boundaryType == QAccessible::ParagraphBoundary) &&
           cutsLines();
}

bool QuickItemAccessible::readsOverBreaks(QAccessible::TextBoundaryType boundaryType) const {
    return (boundaryType == QAccessible::WordBoundary ||
            boundaryType == QAccessible::SentenceBoundary) &&
           cutsLines();
}

int QuickItemAccessible::lineEdge(int offset, bool end) const {
    QVariant edge;
    QMetaObject::invokeMethod(item(), "lineEdge", Q_RETURN_ARG(QVariant, edge),
                              Q_ARG(QVariant, offset), Q_ARG(QVariant, end));
    return edge.isValid() ? edge.toInt() : offset;
}

QString QuickItemAccessible::text(QAccessible::Text textType) const {
    const QString own = QAccessibleQuickItem::text(textType);
    if (textType != QAccessible::Name && textType != QAccessible::Description) return own;
    if (textType == QAccessible::Name && own.isEmpty() && item() && item()->hasActiveFocus() &&
        (item()->inherits("QQuickTextEdit") || item()->inherits("QQuickText"))) {
        // The head only: an answer's text can be a whole book.
        QString head;
        if (item()->inherits("QQuickTextEdit"))
            QMetaObject::invokeMethod(item(), "getText", Q_RETURN_ARG(QString, head), Q_ARG(int, 0),
                                      Q_ARG(int, nameHead + 1));
        else
            head = item()->property("text").toString().left(nameHead + 1);
        return TextCuts::boundedName(head, nameHead);
    }
    return TextCuts::withoutBidiControls(own);
}

QString QuickItemAccessible::text(int startOffset, int endOffset) const {
    const QString text = QAccessibleQuickItem::text(startOffset, endOffset);
    if (!cutsLines()) return text;
    // A break between two rows of one line is no line end of the text, nor any character: it
    // is left out. Each line is asked once, at its first break.
    QString read;
    read.reserve(text.size());
    int lineEnd = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QChar::ParagraphSeparator || text.at(i) == u'\n') {
            const int at = startOffset + int(i);
            if (at >= lineEnd) lineEnd = lineEdge(at, true);
            if (lineEnd > at) continue;
        }
        read.append(text.at(i));
    }
    return read;
}

QString QuickItemAccessible::segmentAt(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int step, int* startOffset, int* endOffset) const {
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    const int lineStart = lineEdge(offset, false);
    const int lineEnd = lineEdge(offset, true);
    // The line as read, and the place in the view of each of its characters.
    const QString raw = QAccessibleQuickItem::text(lineStart, lineEnd);
    QString line;
    QList<int> places;
    line.reserve(raw.size());
    places.reserve(raw.size() + 1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == QChar::ParagraphSeparator || raw.at(i) == u'\n') continue;
        line.append(raw.at(i));
        places.append(lineStart + int(i));
    }
    places.append(lineEnd);
    const auto at = [&](qsizetype i) {
        return places.at(std::clamp<qsizetype>(i, 0, line.size()));
    };
    qsizetype position =
        std::lower_bound(places.begin(), places.end() - 1, offset) - places.begin();
    QTextBoundaryFinder finder(boundaryType == QAccessible::SentenceBoundary
                                   ? QTextBoundaryFinder::Sentence
                                   : QTextBoundaryFinder::Word,
                               line);
    finder.setPosition(position);
    qsizetype from =
        finder.isAtBoundary() && position < line.size() ? position : finder.toPreviousBoundary();
    if (from < 0) from = 0;
    finder.setPosition(from);
    qsizetype to = finder.toNextBoundary();
    if (to < 0) to = line.size();
    if (step < 0) {
        // The one before: in the line before when this one starts the line.
        if (from == 0) {
            if (lineStart == 0) {
                *startOffset = *endOffset = -1;
                return {};
            }
            return segmentAt(lineStart - 1, boundaryType, 0, startOffset, endOffset);
        }
        return segmentAt(at(from - 1), boundaryType, 0, startOffset, endOffset);
    }
    if (step > 0) {
        if (to >= line.size()) {
            if (lineEnd >= count) {
                *startOffset = *endOffset = -1;
                return {};
            }
            return segmentAt(lineEnd + 1, boundaryType, 0, startOffset, endOffset);
        }
        return segmentAt(at(to), boundaryType, 0, startOffset, endOffset);
    }
    *startOffset = at(from);
    *endOffset = to >= line.size() ? lineEnd : at(to);
    return line.mid(from, to - from);
}

QString QuickItemAccessible::lineAt(int offset, int step, int* startOffset, int* endOffset) const {
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    if (step < 0) {
        const int start = lineEdge(offset, false);
        if (start == 0) {
            *startOffset = *endOffset = -1;
            return {};
        }
        offset = start - 1;
    } else if (step > 0) {
        const int end = lineEdge(offset, true);
        if (end >= count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        offset = end + 1;
    }
    *startOffset = lineEdge(offset, false);
    *endOffset = lineEdge(offset, true);
    return text(*startOffset, *endOffset);
}

QString QuickItemAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    if (readsWholeLines(boundaryType)) return lineAt(offset, 0, startOffset, endOffset);
    if (readsOverBreaks(boundaryType))
        return segmentAt(offset, boundaryType, 0, startOffset, endOffset);
    return QAccessibleQuickItem::textAtOffset(offset, boundaryType, startOffset, endOffset);
}

QString QuickItemAccessible::textBeforeOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
    if (readsWholeLines(boundaryType)) return lineAt(offset, -1, startOffset, endOffset);
    if (readsOverBreaks(boundaryType))
        return segmentAt(offset, boundaryType, -1, startOffset, endOffset);
    return QAccessibleQuickItem::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString QuickItemAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    if (readsWholeLines(boundaryType)) return lineAt(offset, 1, startOffset, endOffset);
    if (readsOverBreaks(boundaryType))
        return segmentAt(offset, boundaryType, 1, startOffset, endOffset);
    return QAccessibleQuickItem::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

#include "QuickItemAccessible.moc"
