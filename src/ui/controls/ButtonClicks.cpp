/*
 * Filters mouse button events at the application object, ahead of their receivers, and withholds
 * the non-left ones from Qt Quick buttons.
 */
#include "ui/controls/ButtonClicks.h"

#include <QCoreApplication>
#include <QMouseEvent>

void ButtonClicks::install() {
    static ButtonClicks* installed = nullptr;
    // A call before the application exists records nothing, so a later one can still install.
    if (installed || !QCoreApplication::instance()) return;
    installed = new ButtonClicks(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

bool ButtonClicks::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // button() is the one that changed: a right press while the left is held is withheld too.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ||
            !watched->inherits("QQuickAbstractButton"))
            return false;
        // Not taken: delivered on to the items under the button.
        event->ignore();
        // True keeps the event from the button's own handlers.
        return true;
    }
    default:
        return false;
    }
}
