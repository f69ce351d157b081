#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

/// Makes Tab go through a scrolling view (a `ListView`, a `Flickable`) as it is shown: the
/// rows top to bottom, whatever order the view made them in (a row inserted later came after
/// all the others), and the control Tab reaches in the view scrolled into sight. Put one in
/// the view with `view` set to it; it watches the view's window for Tab and Shift+Tab.
class VisualTabOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit VisualTabOrder(QObject* parent = nullptr);

    [[nodiscard]] QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);

signals:
    void viewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QQuickWindow* window);
    [[nodiscard]] QQuickItem* content() const;
    // Stacks the view's rows in the order they are shown: Tab follows the stacking order.
    void orderRows();
    void bringIntoView(QQuickItem* focus);

    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowChange;
    QMetaObject::Connection m_focusChange;
    // A Tab press is being handled: the focus it moves is brought into view.
    bool m_tabbing = false;
};
