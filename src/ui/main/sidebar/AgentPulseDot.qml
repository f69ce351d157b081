import QtQuick
import Korvu.Controls

// The dot of a project in which the agent works: it breathes between 30 % and 100 % opacity and
// 75 % and 100 % size every 1.2 s each way; still at full size when the system asks for less
// motion.
Rectangle {
    id: dot

    property color dotColor: Theme.accent
    // The desktop's setting, unless the caller says otherwise.
    property bool reduceMotion: Motion.reduceMotion

    width: 5
    height: 5
    radius: 2.5
    color: dotColor
    Accessible.role: Accessible.Indicator
    Accessible.name: "L'agent travaille dans ce projet"

    // Out and back along the cycle, eased in and out each way: from 30 % to full opacity and
    // from 75 % to full size, and back. The dot changes by a tenth of a pixel in 50 ms: stepped
    // at that pace, a window with a mission running draws 20 frames a second, not 60.
    readonly property real way: breath.progress < 0.5 ? 2 * breath.progress
                                                      : 2 - 2 * breath.progress
    readonly property real lit: reduceMotion ? 1 : way < 0.5 ? 2 * way * way
                                                             : 1 - 2 * (1 - way) * (1 - way)
    opacity: 0.3 + 0.7 * lit
    scale: 0.75 + 0.25 * lit

    CycleClock {
        id: breath
        running: !dot.reduceMotion && dot.visible
        duration: 2400
        interval: 50
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: "L'agent travaille dans ce projet"
    }
}
