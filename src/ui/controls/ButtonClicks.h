#pragma once

#include <QObject>

/// Only the primary button clicks a button. A button that carries a pointer handler (a hover
/// handler, for its look) takes every mouse button, and Qt's buttons click on any press they
/// take: here the other buttons' presses pass a button by, to whatever lies under it (a row
/// whose menu a right click opens), or to nothing. A handler of the button's own, or an item
/// inside it, still takes them first. Application-wide, main thread.
class ButtonClicks : public QObject {
    Q_OBJECT

public:
    /// From now on, in every window. Idempotent.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
