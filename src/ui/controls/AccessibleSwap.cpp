#include "ui/controls/AccessibleSwap.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QQuickWindow>

namespace {

struct Swap {
    QPointer<QQuickItem> view;
    QMetaObject::Connection frames;
    QElapsedTimer since;
    bool heldThisFrame = false;
};

Swap& swap() {
    static Swap state;
    return state;
}

void end() {
    Swap& state = swap();
    QObject::disconnect(state.frames);
    const QPointer<QQuickItem> view = state.view;
    state.view.clear();
    if (!view) return;
    // The rows now made, each once, under the view: a reorder of the view would say the same,
    // but the bridge's form of it is one that clients refuse.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(view.data());
    if (!node) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child || !child->object()) continue;
        QAccessibleEvent made(child->object(), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
    }
}

bool heldType(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ObjectReorder:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::LocationChanged:
        return true;
    case QAccessible::StateChanged:
        // The focus moving is said whatever happens around it.
        return !static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().focused;
    default:
        return false;
    }
}

} // namespace

void AccessibleSwap::begin(QQuickItem* view) {
    if (!view || !QAccessible::isActive()) return;
    Swap& state = swap();
    if (state.view && state.view != view) end();
    state.since.start();
    state.heldThisFrame = true;
    if (state.view == view) return;
    state.view = view;
    QQuickWindow* window = view->window();
    if (!window) {
        end();
        return;
    }
    // Rows are made as frames are prepared: the swap is over once a frame made none.
    state.frames = connect(window, &QQuickWindow::frameSwapped, window, [] {
        Swap& now = swap();
        if (!now.heldThisFrame || now.since.elapsed() > longestMs)
            end();
        else
            now.heldThisFrame = false;
    });
}

bool AccessibleSwap::holds(QAccessibleEvent* event) {
    Swap& state = swap();
    if (!state.view || !heldType(event)) return false;
    // Called from an item's destructor too: nothing here asks more than a QQuickItem.
    auto* item = qobject_cast<QQuickItem*>(event->object());
    if (!item || item == state.view) return false;
    const bool under = state.view->isAncestorOf(item);
    const bool taken = !item->window();
    if (!under && !taken) return false;
    if (state.since.elapsed() > longestMs) return false;
    state.heldThisFrame = true;
    return true;
}
