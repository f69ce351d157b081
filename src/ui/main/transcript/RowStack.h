#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/// Lays its children out top to bottom, each at the foot of the one before, in the order they
/// were added; a hidden child keeps its place. A Column finds each child again in its list at every
/// layout, which is quadratic in the number of children: an answer of 10,000 list items spent
/// seconds a frame there.
class RowStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    using QQuickItem::QQuickItem;

    /// Lays the children out now if they moved since the last layout.
    Q_INVOKABLE void layOut();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void updatePolish() override;

private:
    static constexpr qsizetype syncLimit = 256;
    bool m_dirty = false;
};
