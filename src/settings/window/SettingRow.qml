import QtQuick
import Korvu.Controls
import Korvu.Settings

// One row of a settings card: a title over its help text on the left, the row's control at
// the right, vertically centred against the labels; a hairline under it when `divider` holds.
Item {
    id: row

    property string title
    property string help
    property bool divider: false
    // The control, placed at its natural size.
    default property alias content: slot.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 500
    implicitHeight: line.height + 28 + (divider ? 1 : 0)

    Item {
        id: line
        x: 14
        y: 14
        width: row.width - 28
        height: Math.max(labels.implicitHeight, slot.height)

        Column {
            id: labels
            anchors.verticalCenter: parent.verticalCenter
            // At least 24 points stay free before the control.
            width: Math.max(0, line.width - (slot.width > 0 ? slot.width + 16 : 0) - 24)
            spacing: 3
            PlainText {
                objectName: "rowTitle"
                width: parent.width
                text: row.title
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.text
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "rowHelp"
                width: parent.width
                text: row.help
                font.pixelSize: 10
                color: Theme.textTertiary
                wrapMode: Text.Wrap
            }
        }
        // A row lays out only the controls that show: a row may hold one per state.
        Row {
            id: slot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Rectangle {
        objectName: "rowDivider"
        visible: row.divider
        x: 14
        y: line.y + line.height + 14
        width: row.width - 14
        height: 1
        color: Theme.border
    }
}
