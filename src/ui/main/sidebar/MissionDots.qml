import QtQuick
import Korvu.Controls

// Three accent dots that light one after the other while a mission runs.
Row {
    id: dots

    property int phase: 0

    spacing: 3
    Accessible.role: Accessible.Animation
    Accessible.name: "Mission en cours"

    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            width: 4
            height: 4
            radius: 2
            color: Theme.accent
            opacity: index === dots.phase ? 1 : 0.3
        }
    }
    Timer {
        interval: 400
        repeat: true
        running: dots.visible
        onTriggered: dots.phase = (dots.phase + 1) % 3
    }
}
