#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QAccessibleEvent;

/// A view that shows other rows wholesale (a conversation opened in the transcript) tells the
/// accessibility bus that its children changed, once, rather than every row and item it makes
/// and drops: from begin() until a frame of its window passes with nothing more to hold back,
/// the events of items made, dropped, shown, hidden or renamed under it are held back, then
/// the rows then under the view are told, each once. A client listening to every event keeps
/// up. Main thread.
class AccessibleSwap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The longest the events are held back, however busy the view stays.
    static constexpr int longestMs = 2000;

    using QObject::QObject;

    /// `view` is about to show other rows wholesale.
    Q_INVOKABLE void begin(QQuickItem* view);

    /// Whether `event` is held back: one of the view's items made, dropped, shown, hidden or
    /// changed while it swaps its rows (or an item taken out of every window meanwhile).
    /// Called by the update handler before the event goes to the bus.
    static bool holds(QAccessibleEvent* event);
};
