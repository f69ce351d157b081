import QtQuick
import Korvu.Controls

// A sheet's button: a capsule, filled with the accent for the default action.
Rectangle {
    id: button

    property string text
    property bool prominent: false

    signal clicked

    implicitWidth: label.implicitWidth + (prominent ? 32 : 28)
    implicitHeight: label.implicitHeight + 14
    radius: height / 2
    color: prominent ? Theme.accent : Theme.surface
    border.color: prominent ? "transparent" : Theme.border

    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: button.prominent ? Theme.bg : Theme.textSecondary
    }
    TapHandler {
        onTapped: button.clicked()
    }
}
