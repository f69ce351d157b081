import QtQuick
import Korvu.Controls

// Three accent dots pulsing in a wave while the agent works.
Row {
    id: dots

    property real phase: 0

    spacing: 3
    Accessible.ignored: true

    NumberAnimation on phase {
        from: 0
        to: 2 * Math.PI
        duration: 1200
        loops: Animation.Infinite
        running: dots.visible
    }
    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            readonly property real wave: Math.sin(dots.phase - 0.9 * index)
            width: 5
            height: 5
            radius: 2.5
            color: Theme.accent
            opacity: wave >= 0 ? 0.25 + 0.75 * wave : 0.25
        }
    }
}
