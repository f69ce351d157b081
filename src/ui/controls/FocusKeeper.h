#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

/// Keeps a window's keyboard focus on a control that shows. When the focused control is
/// destroyed or hides (a row removed, an answered question, a pane of another area), the focus
/// goes to the nearest control that shows in its place: in a list, the next row, else the one
/// before, else the list's first; elsewhere a field, else a control, of the nearest part of the
/// window around it that shows; else the `lastResort` control. A popup that closes gives the
/// focus back to its opener first (see ModalPopups). Main thread.
class FocusKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// The object name of the control the focus goes to when nothing near shows.
    Q_PROPERTY(QString lastResort MEMBER m_lastResort NOTIFY lastResortChanged)

public:
    explicit FocusKeeper(QObject* parent = nullptr);

    /// The window's own: the one declared in it, else one made for it.
    static FocusKeeper* of(QQuickWindow* window);

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

signals:
    void windowChanged();
    void lastResortChanged();

private:
    void focusMoved();
    void remember(QQuickItem* focus);
    [[nodiscard]] bool lost() const;
    void mend();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_content;
    QString m_lastResort;
    // The focus last held by a control, whether the keyboard put it there, the controls after
    // and before it in Tab's order, and the items around it, the nearest first.
    QPointer<QQuickItem> m_focus;
    bool m_visual = false;
    QList<QPointer<QQuickItem>> m_after;
    QList<QPointer<QQuickItem>> m_before;
    QList<QPointer<QQuickItem>> m_around;
    // The lists it lies in, and its place in each list's content.
    QList<std::pair<QPointer<QQuickItem>, QRectF>> m_places;
    QMetaObject::Connection m_hides;
    bool m_mending = false;
};
