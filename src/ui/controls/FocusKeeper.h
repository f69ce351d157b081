#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

/// Keeps a window's keyboard focus on a control that shows, in sight. When the focused control
/// is destroyed or hides (a row removed, an answered question, a pane of another area), the
/// focus goes to the nearest control in sight in its place: in a list, the next row, else the
/// one before, else the row in sight nearest its place; elsewhere a field, else a control, of
/// the nearest part of the window around it that shows; else the `lastResort` control; else,
/// when nothing shows in sight, the nearest control, scrolled into sight. In sight is inside
/// the window and inside every view around it that clips or scrolls. In a list that holds the
/// focus (`holdsFocus` true, a transcript whose one answer may fill it), a control the list
/// scrolled away (its row let go, or no longer whole in sight after a key scrolled the list; a
/// field aside) leaves the focus on the control in sight nearest its place, else on the list
/// itself; any list stays where it was scrolled to. A popup that closes gives the focus back to its
/// opener first (see ModalPopups). Main thread.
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
    /// Whether the whole of `item` is in sight: inside its window and inside every item around
    /// it that clips or scrolls.
    static bool inSight(const QQuickItem* item);
    /// Gives `item` the window's active focus; a list itself, not the row it last held (a list
    /// is a focus scope).
    static void holdItself(QQuickItem* item, Qt::FocusReason reason);

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

signals:
    void windowChanged();
    void lastResortChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusMoved();
    // After a key: the focus it scrolled out of sight goes to what shows there.
    void keyDone();
    void give(QQuickItem* item);
    void remember(QQuickItem* focus);
    void place();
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
    // The focus a key found in sight, looked at once the key's frame is laid out.
    QPointer<QQuickItem> m_keyed;
    QList<std::pair<QPointer<QQuickItem>, qreal>> m_keyedAt;
    QMetaObject::Connection m_keyFrame;
};
