import QtQuick
import Korvu.Controls

// The dot of a project in which the agent works: it breathes between 30 % and 100 % opacity and
// 75 % and 100 % size every 1.2 s each way; still at full size when the system asks for less
// motion.
Rectangle {
    id: dot

    property color dotColor: Theme.accent
    property bool reduceMotion: false

    width: 5
    height: 5
    radius: 2.5
    color: dotColor
    Accessible.role: Accessible.Indicator
    Accessible.name: "L'agent travaille dans ce projet"

    SequentialAnimation {
        running: !dot.reduceMotion && dot.visible
        loops: Animation.Infinite
        onRunningChanged: if (!running) {
            dot.opacity = 1
            dot.scale = 1
        }
        ParallelAnimation {
            NumberAnimation {
                target: dot
                property: "opacity"
                from: 0.3
                to: 1
                duration: 1200
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                target: dot
                property: "scale"
                from: 0.75
                to: 1
                duration: 1200
                easing.type: Easing.InOutQuad
            }
        }
        ParallelAnimation {
            NumberAnimation {
                target: dot
                property: "opacity"
                to: 0.3
                duration: 1200
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                target: dot
                property: "scale"
                to: 0.75
                duration: 1200
                easing.type: Easing.InOutQuad
            }
        }
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: "L'agent travaille dans ce projet"
    }
}
