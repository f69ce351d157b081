#pragma once

#include "ViewKeyFilter.h"

/// Makes Tab go through a scrolling view (a `ListView`, a `Flickable`) as it is shown: the
/// rows top to bottom, whatever order the view made them in (a row inserted later came after
/// all the others), and the control Tab reaches in the view scrolled into sight. Put one in
/// the view with `view` set to it; it watches the view's window for Tab and Shift+Tab.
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
    // Stacks the view's rows in the order they are shown: Tab follows the stacking order.
    void orderRows();
    void bringIntoView(QQuickItem* focus);

    // A Tab press is being handled: the focus it moves is brought into view.
    bool m_tabbing = false;
};
