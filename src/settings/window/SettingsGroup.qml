import QtQuick
import Korvu.Controls
import Korvu.Settings

// The card that holds a group's rows, one under the other.
Item {
    id: group

    default property alias rows: column.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 500
    implicitHeight: column.implicitHeight

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Theme.border
    }
    Column {
        id: column
        width: group.width
    }
}
