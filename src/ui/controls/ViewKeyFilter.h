#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

/// What a helper put in a scrolling view (a `ListView`, a `Flickable`) shares: the view it is
/// set to, the window's keys seen before the focused control sees them (`eventFilter` of the
/// window), each move of the window's focus, and scrolling the view to show a place.
class ViewKeyFilter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    [[nodiscard]] QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);

signals:
    void viewChanged();

protected:
    explicit ViewKeyFilter(QObject* parent = nullptr);

    /// The window's focus moved to `focus` (null when none).
    virtual void focusMoved(QQuickItem* focus) { Q_UNUSED(focus) }
    /// Scrolls the view so that `place` (in the view's coordinates) shows, `margin` from its
    /// edges; a place taller than the view shows its top.
    void bringIntoView(const QRectF& place, qreal margin);
    /// Scrolls the view by `by`, within its content; whether it moved.
    bool scrollBy(qreal by);

    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;

private:
    void follow(QQuickWindow* window);

    QMetaObject::Connection m_windowChange;
    QMetaObject::Connection m_focusChange;
};
