import QtQuick
import Korvu.Controls
import Korvu.Chat

// A thin progress bar: the part done in the accent colour over the border colour.
Item {
    id: gauge

    property real fraction: 0
    property real barWidth: 56

    implicitWidth: barWidth
    implicitHeight: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Math.round(Math.max(0, Math.min(1, fraction)) * 100) + " %"

    Rectangle {
        width: gauge.barWidth
        height: 4
        radius: 2
        color: Theme.border
    }
    Rectangle {
        objectName: "gaugeFill"
        width: ChatFormat.gaugeFill(gauge.fraction, gauge.barWidth)
        height: 4
        radius: 2
        color: Theme.accent
        Behavior on width {
            NumberAnimation {
                duration: 600
                easing.type: Easing.OutQuad
            }
        }
    }
}
