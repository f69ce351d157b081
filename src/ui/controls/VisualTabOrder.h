#pragma once

#include "ViewKeyFilter.h"

/// Makes Tab and the accessibility tree go through a scrolling view (a `ListView`, a
/// `Flickable`) as it is shown: the rows top to bottom, whatever order the view made them in (a
/// row made as the reader scrolls up came after all the others), and the control Tab reaches
/// in the view scrolled into sight. Put one in the view with `view` set to it; it watches the
/// view's window for Tab and Shift+Tab, and the view's rows as they are made.
class VisualTabOrder : public ViewKeyFilter {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VisualTabOrder(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusMoved(QQuickItem* focus) override;

private:
    [[nodiscard]] QQuickItem* content() const;
    // Stacks the view's rows in the order they are shown: Tab and the accessibility tree
    // follow the stacking order.
    void orderRows();
    // Orders the rows once the view has placed the ones it is making.
    void orderRowsLater();
    void followRows();
    void rowsMade();
    void bringIntoView(QQuickItem* focus);

    // A Tab press is being handled: the focus it moves is brought into view.
    bool m_tabbing = false;
    bool m_orderPending = false;
    QMetaObject::Connection m_rowsMade;
};
