#pragma once

#include "ViewKeyFilter.h"

/// Makes a list one stop of Tab: Tab and Shift+Tab reach it once, at the row last reached or
/// else the first row in sight, and leave it for what comes after (or before) it; the Up and
/// Down arrows go from row to row inside it; the row the keys reach is scrolled into sight,
/// whatever moved the focus there. The rows are the controls Tab would stop on inside the list
/// (a row's own buttons among them), in the order they show, top to bottom. Put one in the list
/// with `view` set to it (a `ListView`, a `Flickable`, or any item); it watches the view's window
/// for the keys before the focused control sees them.
class OneTabStop : public ViewKeyFilter {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit OneTabStop(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusMoved(QQuickItem* focus) override;

private:
    // Where the rows are: a scrolling view's content, else the view itself.
    [[nodiscard]] QQuickItem* rowsItem() const;
    [[nodiscard]] bool inside(const QQuickItem* item) const;
    // The controls Tab would stop on inside the list, in the order they show.
    [[nodiscard]] QList<QQuickItem*> rows() const;
    // Whether `row` shows within the view's strip.
    [[nodiscard]] bool inSight(QQuickItem* row) const;
    // The row the list is entered at.
    [[nodiscard]] QQuickItem* entry() const;
    bool tab(QQuickItem* focus, bool forward);
    bool arrow(QQuickItem* focus, bool down);
    void bringIntoView(QQuickItem* focus);

    QPointer<QQuickItem> m_last;
};
