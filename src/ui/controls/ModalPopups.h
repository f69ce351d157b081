#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class MenuLayer;
class QQuickPopup;

/// The modal popups open in a window, whatever their kind (a sheet, a dialog, a picker, a menu
/// or a plain popup made modal): read from the window's overlay, where every popup shows. While
/// one is open the window holds what lies behind it out of reach. Each opens with the focus it
/// had when it first opened, not the one it was left with; when the last closes, the focus goes
/// back to where it was when the first opened or, when that is gone or hidden, to a control that
/// shows near it. A popup another covers reads disabled, all of it, until the one over it closes;
/// then it holds the focus again where it was. A menu or a picker (a popup that is not modal and
/// closes on Escape or on a press outside it) is closed as a modal popup arrives, as a press
/// outside it would close it, so that none stays live over the one that arrives or outlives it;
/// Escape closes such a popup from wherever the focus is. A menu drawn in a view rather than as
/// a popup (a MenuLayer) is closed alike. Main thread.
class ModalPopups : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    /// The open modal popups, the first opened first.
    Q_PROPERTY(QList<QObject*> shown READ shown NOTIFY changed)

public:
    explicit ModalPopups(QObject* parent = nullptr);

    /// The window's own: the one declared in it, else one made for it.
    static ModalPopups* of(QQuickWindow* window);
    /// From now on every Qt Quick window shown follows its modal popups, and keeps its focus on
    /// a control that shows (see FocusKeeper). Idempotent.
    static void followEveryWindow();

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    [[nodiscard]] int count() const { return static_cast<int>(m_shown.size()); }
    [[nodiscard]] QList<QObject*> shown() const;
    /// The place of `popup` among the open ones, 1 the first opened; 0 when it is not open.
    Q_INVOKABLE int levelOf(QObject* popup) const;
    /// A menu drawn in the window's views, closed as the menus that are popups are.
    void followLayer(MenuLayer* layer);

signals:
    void windowChanged();
    void changed();

private:
    void followOverlay();
    void follow(QQuickPopup* popup);
    void aboutToShow(QQuickPopup* popup);
    void recount();
    void cover(QQuickPopup* popup, bool covered);
    void giveFocusBack();
    // The menus and pickers open, the last opened last.
    [[nodiscard]] QList<QQuickPopup*> transientShown() const;
    void closeTransient(const QQuickPopup* arriving);
    // The menu layers open, the last opened last.
    [[nodiscard]] QList<MenuLayer*> layersOpen() const;
    void closeLayers(const QQuickPopup* arriving);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_overlay;
    QList<QPointer<QQuickPopup>> m_followed;
    QList<QPointer<QQuickPopup>> m_shown;
    // The menus and pickers in the order they last opened.
    QList<QPointer<QQuickPopup>> m_transientOrder;
    // The menu layers in the order they last opened.
    QList<QPointer<MenuLayer>> m_layers;
    // Where the focus stood as the first modal popup opened, whether the keyboard had put it
    // there, and the items around it, the nearest first.
    QPointer<QQuickItem> m_opener;
    // The focus last held outside every popup: the opener of a sheet asked for from a menu.
    QPointer<QQuickItem> m_lastOutside;
    bool m_openerVisual = false;
    QList<QPointer<QQuickItem>> m_openerAround;
};
