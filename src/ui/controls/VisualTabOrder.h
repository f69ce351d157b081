#pragma once

#include "ViewKeyFilter.h"

/// Makes Tab and the accessibility tree go through a scrolling view (a `ListView`, a
/// `Flickable`) as it is shown: the rows top to bottom, whatever order the view made them in (a
/// row made as the reader scrolls up came after all the others), and the control Tab reaches
/// in the view scrolled into sight. Tab entering the view (from before it, after it, or from
/// the view itself where it holds the focus) stops on its first control in sight (Shift+Tab its
/// last), not on a row made out of sight around it; with none in sight, on the view where it
/// holds the focus (`holdsFocus`, see FocusKeeper); from there, Tab goes on past the view and
/// Shift+Tab back before it, in the order of the window. Put one in the view with `view` set to
/// it; it watches the view's window for Tab and Shift+Tab, and the view's rows as they are made.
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
    // Tab entered the view on `focus`, out of sight: the control in sight it stops on instead.
    [[nodiscard]] QQuickItem* entryInSight() const;
    // The first control after the view in Tab's order, and the last one before it.
    [[nodiscard]] QQuickItem* pastTheView() const;
    [[nodiscard]] QQuickItem* beforeTheView() const;

    // A Tab press is being handled: the focus it moves is brought into view.
    bool m_tabbing = false;
    bool m_orderPending = false;
    QMetaObject::Connection m_rowsMade;
    // Where that press found the focus, and its way.
    QPointer<QQuickItem> m_from;
    bool m_forward = true;
};
