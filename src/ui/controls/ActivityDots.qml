import QtQuick
import Korvu.Controls

// Three accent dots whose opacity pulses one after the other, for as long as work goes on.
Row {
    id: dots

    spacing: 3
    Accessible.role: Accessible.Animation
    Accessible.name: "En cours"

    Repeater {
        model: 3
        delegate: Rectangle {
            required property int index
            width: 5
            height: 5
            radius: 2.5
            color: Theme.accent
            opacity: 0.3
            SequentialAnimation on opacity {
                loops: Animation.Infinite
                running: dots.visible
                PauseAnimation {
                    duration: index * 160
                }
                NumberAnimation {
                    to: 1
                    duration: 320
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    to: 0.3
                    duration: 320
                    easing.type: Easing.InOutQuad
                }
                PauseAnimation {
                    duration: (2 - index) * 160
                }
            }
        }
    }
}
