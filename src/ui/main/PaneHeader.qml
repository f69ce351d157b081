import QtQuick
import Korvu.Controls

// A pane's head row: its title (a path or a label, shown as plain text) and a close button.
Item {
    id: header

    property string title

    signal close

    implicitHeight: 38

    PlainText {
        anchors.left: parent.left
        anchors.right: closeButton.left
        anchors.leftMargin: 14
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        elide: Text.ElideLeft
        font.family: "monospace"
        font.pixelSize: 11
        color: Theme.textSecondary
    }
    IconButton {
        id: closeButton
        objectName: "closePane"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        systemName: "xmark"
        size: 10
        side: 22
        action: () => header.close()
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }
}
