#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <string>

/// Walks the Tab chain of a real window with real key presses and tells whether each stop is
/// something a person sees: shown, inside the window and inside every clipping view around it.
namespace TabWalk {

/// Presses `key` that many times and hands each stop (null where nothing has the focus) to
/// `check` at once, while it is where the press left it.
template <typename Check>
void walk(QQuickWindow* window, int presses, Qt::Key key, Check check) {
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(window, key);
        check(window->activeFocusItem());
    }
}

/// A readable name for a failure message.
inline std::string describe(const QQuickItem* item) {
    if (!item) return "(nothing)";
    QString name = item->objectName();
    for (const QQuickItem* i = item->parentItem(); name.isEmpty() && i; i = i->parentItem())
        if (!i->objectName().isEmpty()) name = QStringLiteral("in ") + i->objectName();
    return (QString::fromLatin1(item->metaObject()->className()) + u' ' + name).toStdString();
}

/// Empty when the item is seen whole or in part on screen, else why not.
inline std::string whyUnseen(const QQuickItem* item) {
    if (!item) return "no focus";
    if (item->width() <= 0 || item->height() <= 0) return "no size";
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0) return "hidden";
    const QRectF own = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QRectF seen = own.intersected(QRectF(QPointF(0, 0), QSizeF(item->window()->size())));
    for (const QQuickItem* i = item->parentItem(); i; i = i->parentItem())
        if (i->clip()) seen &= i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    // A control cut down to a sliver is not seen either.
    if (seen.height() < std::min<qreal>(own.height(), 8) - 0.5) return "off screen";
    return {};
}

/// An item's top-left corner in another item's coordinates: the order a person reads.
inline QPointF placeIn(const QQuickItem* item, const QQuickItem* in) {
    return item->mapToItem(in, QPointF(0, 0));
}

} // namespace TabWalk
