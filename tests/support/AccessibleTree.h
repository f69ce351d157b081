#pragma once

// The window as a screen reader reads it: each node's role, name and visibility, and the
// controls found there by role and name, as a person finds them on screen.

#include <QAccessible>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <QWindow>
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

} // namespace AccessibleTree
