#include "ui/main/transcript/RowStack.h"

void RowStack::layOut() {
    if (m_dirty) updatePolish();
}

void RowStack::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        const auto moved = [this] {
            m_dirty = true;
            // A few rows are laid out at once, as a Column does when it is made: a view that
            // holds them has its height before it is first placed. Many wait for the frame.
            if (childItems().size() <= syncLimit)
                updatePolish();
            else
                polish();
        };
        connect(data.item, &QQuickItem::heightChanged, this, moved);
        moved();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        m_dirty = true;
        if (childItems().size() <= syncLimit)
            updatePolish();
        else
            polish();
    }
    QQuickItem::itemChange(change, data);
}

void RowStack::updatePolish() {
    m_dirty = false;
    qreal y = 0;
    // A hidden child keeps its place: a row out of sight is hidden, not gone.
    for (QQuickItem* child : childItems()) {
        child->setY(y);
        y += child->height();
    }
    setImplicitHeight(y);
}
