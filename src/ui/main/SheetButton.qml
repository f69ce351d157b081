import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A sheet's button: a capsule, filled with the accent for the default action. Reached by Tab,
// pressed by Space or Return.
T.AbstractButton {
    id: button

    property bool prominent: false

    implicitWidth: label.implicitWidth + (prominent ? 32 : 28)
    implicitHeight: label.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.prominent ? Theme.accent : Theme.surface
        border.color: button.prominent ? "transparent" : Theme.border
    }
    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: button.prominent ? Theme.bg : Theme.textSecondary
        Accessible.ignored: true
    }
    // Off the accent fill by a gap, so the ring shows around the default button too.
    FocusRing {
        anchors.margins: button.prominent ? -4 : -2
        radius: height / 2
    }
}
