/*
 * Passes the desktop's reduced-motion setting and its change signal on to QML, keeping no copy.
 */
#include "ui/controls/Motion.h"

#include "platform/DesktopMotion.h"

Motion::Motion(QObject* parent)
    : QObject(parent) {
    connect(&DesktopMotion::shared(), &DesktopMotion::reduceMotionChanged, this,
            &Motion::reduceMotionChanged);
}

bool Motion::reduceMotion() const {
    return DesktopMotion::shared().reduceMotion();
}
