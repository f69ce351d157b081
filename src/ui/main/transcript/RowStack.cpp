#include "ui/main/transcript/RowStack.h"

void RowStack::layOut() {
    if (m_dirty) updatePolish();
}

void RowStack::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        const auto moved = [this] {
            m_dirty = true;
            polish();
        };
        connect(data.item, &QQuickItem::heightChanged, this, moved);
        connect(data.item, &QQuickItem::visibleChanged, this, moved);
        moved();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        m_dirty = true;
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void RowStack::updatePolish() {
    m_dirty = false;
    qreal y = 0;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        child->setY(y);
        y += child->height();
    }
    setImplicitHeight(y);
}
