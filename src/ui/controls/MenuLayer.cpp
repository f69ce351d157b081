/*
 * Holds a menu's item and open state, and makes itself known to the ModalPopups of the item's
 * window, which emits closeRequested on it.
 */
#include "ui/controls/MenuLayer.h"

#include "ui/controls/ModalPopups.h"

#include <QQuickWindow>

MenuLayer::MenuLayer(QObject* parent)
    : QObject(parent) {}

void MenuLayer::setItem(QQuickItem* item) {
    if (item == m_item) return;
    if (m_item) disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    if (m_item) connect(m_item, &QQuickItem::windowChanged, this, &MenuLayer::follow);
    // An item already in a window sends no windowChanged, so it is followed here at once.
    follow();
    emit itemChanged();
}

void MenuLayer::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    emit openChanged();
}

void MenuLayer::follow() {
    if (ModalPopups* popups = ModalPopups::of(m_item ? m_item->window() : nullptr))
        popups->followLayer(this);
}
