#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

/// What the accessibility bus reads of a Qt Quick item: Qt Quick's own node, which also tells
/// that the item is disabled. Qt 6.4's node never does, so a disabled button, menu item, check
/// box or field reads as enabled and sensitive to a screen reader. This one announces each time
/// the item turns enabled or disabled, and refuses its actions while it is disabled or hidden. A
/// menu bar's title reads as the menu item that opens its menu, as a widget menu bar's do: Qt
/// Quick gives it the role of the whole bar, which offers no press, and puts that role back over
/// the one a view sets. A scroll bar reads where its view stands, from 0 (the top or the left)
/// to 100 (the end), at 0 while the whole content shows, and a screen reader that sets it moves
/// the view: Qt Quick reads a value and a range from properties a scroll bar does not have, so
/// every one read 0 of 0.
///
/// An item its list, scrolling view or pane cuts off (an ancestor that clips it) reads as off
/// the screen, not showing, once its middle lies outside what shows; Qt Quick reads it as
/// showing, at a place where other controls are. An item partly cut off reads the place of its
/// part that shows. A view whose items out of its strip are also to be announced as they leave
/// it and come back (a rail of marks, walked with the arrow keys, which bring each into sight)
/// gives them a bool property `scrolledAway`: while it is true the item reads as off the
/// screen, not showing, and the bus hears it stop showing and show again.
///
/// A text view that cuts its lines into rows of its own (a long line shown as pieces) gives a
/// function `lineEdge(position, end)`: where the line that holds a place starts (or ends) over
/// all its rows. The bus reads its lines whole, a break between two rows of one line left out
/// (no line break, nothing said, the places in the text those of the view), and its words and
/// sentences over those breaks; Qt Quick reads each row as a line, and each break as one.
///
/// Its name and description carry no embedding, override or isolate: a name made of a text from
/// outside (a file's name) cannot reorder the words of ours around it. A focused text that
/// reads no name of its own (a line of an answer) reads its text's head.
///
/// Its factory is installed as the library loads, after Qt Quick's (which Qt Quick installs as
/// it loads), so it answers first, for the same items, before any item's node is made.
class QuickItemAccessible : public QAccessibleQuickItem {
public:
    explicit QuickItemAccessible(QQuickItem* item);
    ~QuickItemAccessible();
    QuickItemAccessible(const QuickItemAccessible&) = delete;
    QuickItemAccessible& operator=(const QuickItemAccessible&) = delete;

    // Idempotent.
    static void install();
    // Tells the bus each time `item` turns enabled or disabled, as long as the connection lasts.
    static QMetaObject::Connection announceEnabledChanges(QQuickItem* item);

    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QRect rect() const override;
    void doAction(const QString& actionName) override;

    [[nodiscard]] QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    [[nodiscard]] QVariant maximumValue() const override;
    [[nodiscard]] QVariant minimumValue() const override;
    [[nodiscard]] QVariant minimumStepSize() const override;

    [[nodiscard]] QString text(QAccessible::Text textType) const override;
    [[nodiscard]] QString text(int startOffset, int endOffset) const override;
    [[nodiscard]] QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int* startOffset, int* endOffset) const override;
    [[nodiscard]] QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const override;
    [[nodiscard]] QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const override;
    using QAccessibleQuickItem::text;

private:
    [[nodiscard]] bool isScrollBar() const;
    // How far the scroll bar's handle can travel, as a share of its track (0: nothing scrolls).
    [[nodiscard]] qreal scrollTravel() const;
    // Whether the item cuts its lines into rows and says where each line starts and ends.
    [[nodiscard]] bool cutsLines() const;
    // Whether a boundary of that type is one of the item's whole lines.
    [[nodiscard]] bool readsWholeLines(QAccessible::TextBoundaryType boundaryType) const;
    // Whether a boundary of that type is read over the breaks between rows (words, sentences).
    [[nodiscard]] bool readsOverBreaks(QAccessible::TextBoundaryType boundaryType) const;
    // Where the line that holds `offset` starts or ends, over all its rows.
    [[nodiscard]] int lineEdge(int offset, bool end) const;
    // The whole line that holds `offset`, or, `step` -1 or 1, the line before or after it.
    QString lineAt(int offset, int step, int* startOffset, int* endOffset) const;
    // The word or sentence that holds `offset`, or, `step` -1 or 1, the one before or after it,
    // read over the breaks between rows.
    QString segmentAt(int offset, QAccessible::TextBoundaryType boundaryType, int step,
                      int* startOffset, int* endOffset) const;

    QMetaObject::Connection m_enabledWatch;
};
