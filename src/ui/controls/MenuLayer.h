#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/// A menu that is not a popup: a layer of a view drawn over the rest of it while open (a
/// project's folder menu in the sidebar). It follows the rule of the menus that are popups (see
/// ModalPopups): it closes as a modal popup arrives, and on Escape wherever the focus is. It asks
/// its owner to close it; the owner says whether it is open. Made in the view that owns the
/// layer; main thread.
///
///     MenuLayer {
///         item: layer
///         open: sidebar.menuOpen
///         onCloseRequested: sidebar.controller.closeMenu()
///     }
class MenuLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The layer: the menu with whatever it lays over the view to catch a press outside it.
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)

public:
    explicit MenuLayer(QObject* parent = nullptr);

    [[nodiscard]] QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    [[nodiscard]] bool isOpen() const { return m_open; }
    void setOpen(bool open);

signals:
    void itemChanged();
    void openChanged();
    // Close it, as a press outside it would.
    void closeRequested();

private:
    // Known to the modal popups of the window it shows in.
    void follow();

    QPointer<QQuickItem> m_item;
    bool m_open = false;
};
