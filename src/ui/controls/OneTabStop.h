#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

/// Makes a list one stop of Tab: Tab and Shift+Tab reach it once, at the row last reached or
/// else the first row in sight, and leave it for what comes after (or before) it; the Up and
/// Down arrows go from row to row inside it; the row the keys reach is scrolled into sight,
/// whatever moved the focus there. The rows are the controls Tab would stop on inside the list
/// (a row's own buttons among them), in the order they show, top to bottom. Put one in the list
/// with `view` set to it (a `ListView`, a `Flickable`, or any item); it watches the view's window
/// for the keys before the focused control sees them.
class OneTabStop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit OneTabStop(QObject* parent = nullptr);

    [[nodiscard]] QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);

signals:
    void viewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QQuickWindow* window);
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
    // Scrolls a scrolling view by `by`, within its content; whether it moved.
    bool scrollBy(qreal by);

    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_last;
    QMetaObject::Connection m_windowChange;
    QMetaObject::Connection m_focusChange;
};
