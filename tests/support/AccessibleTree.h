#pragma once

// The window as a screen reader reads it: each node's role, name and visibility, and the
// controls found there by role and name, as a person finds them on screen.

#include <QAccessible>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <cmath>
#include <functional>

namespace AccessibleTree {

struct Node {
    QObject* object;
    QAccessible::Role role;
    QString name;
    QString description;
    bool invisible;
};

/// Every node under the window, parents before their children.
inline QList<Node> nodes(QWindow* window) {
    QList<Node> found;
    QSet<QAccessibleInterface*> seen;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || seen.contains(node)) return;
        seen.insert(node);
        found.append({node->object(), node->role(), node->text(QAccessible::Name),
                      node->text(QAccessible::Description), bool(node->state().invisible)});
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return found;
}

/// Whether a person sees the item: visible, not faded out, with a size, inside its window.
inline bool onScreen(const QQuickItem* item) {
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->opacity() <= 0) return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QQuickWindow* window = item->window();
    return window && box.intersects(QRectF(0, 0, window->width(), window->height()));
}

/// The first item on screen with that role whose node passes `wanted`; null when none.
inline QQuickItem* find(QWindow* window, QAccessible::Role role,
                        const std::function<bool(const Node&)>& wanted) {
    // Qt Quick's own controls give their roles only once an assistive tool is there.
    QAccessible::setActive(true);
    for (const Node& node : nodes(window)) {
        if (node.role != role || node.invisible || !wanted(node)) continue;
        auto* item = qobject_cast<QQuickItem*>(node.object);
        if (onScreen(item)) return item;
    }
    return nullptr;
}

/// The first item on screen with that role and exactly that name; null when none. Qt's own
/// dialogs (the folder picker) leave their buttons' names empty: their label is their text.
inline QQuickItem* find(QWindow* window, QAccessible::Role role, const QString& name) {
    return find(window, role, [&](const Node& node) {
        if (!node.name.isEmpty()) return node.name == name;
        return node.object && node.object->property("text").toString() == name;
    });
}

/// The scroll bars of the window that read a place on the bus, each by its item's name, and
/// a line for each one whose range is empty, or whose place is not where its handle stands.
struct ScrollBarsRead {
    QStringList placed;
    QStringList lost;
};
inline ScrollBarsRead scrollBars(QWindow* window) {
    QAccessible::setActive(true);
    ScrollBarsRead read;
    for (const Node& node : nodes(window)) {
        auto* item = qobject_cast<QQuickItem*>(node.object);
        if (node.role != QAccessible::ScrollBar || node.invisible || !item) continue;
        const QString name = item->objectName().isEmpty()
                                 ? QString::fromLatin1(item->metaObject()->className())
                                 : item->objectName();
        // The whole content shows: the view stands at its start.
        const qreal travel = 1 - item->property("size").toReal();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(item);
        QAccessibleValueInterface* value = bar ? bar->valueInterface() : nullptr;
        if (!value) {
            read.lost.append(name + QStringLiteral(": no value"));
            continue;
        }
        const qreal low = value->minimumValue().toReal();
        const qreal high = value->maximumValue().toReal();
        const qreal at = value->currentValue().toReal();
        const qreal share = travel > 0 ? item->property("position").toReal() / travel : 0;
        if (high <= low || at < low || at > high ||
            std::abs((at - low) / (high - low) - share) > 0.01)
            read.lost.append(QStringLiteral("%1: %2 in %3-%4 at %5 of the way")
                                 .arg(name)
                                 .arg(at)
                                 .arg(low)
                                 .arg(high)
                                 .arg(share));
        else
            read.placed.append(name);
    }
    return read;
}

} // namespace AccessibleTree
