import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// The mail tab's two buttons: "Ouvrir" filled with the accent, "Supprimer" in the danger
// colour on a raised card. Reached by Tab, pressed by Space or Return; a screen reader reads
// its title and tooltip.
T.AbstractButton {
    id: button

    property string symbol
    property string help
    property bool prominent: false

    implicitWidth: face.implicitWidth + 24
    implicitHeight: face.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Accessible.description: help
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Rectangle {
        visible: button.prominent
        anchors.fill: parent
        radius: Theme.R.sm
        color: Theme.accent
    }
    CardBackground {
        visible: !button.prominent
        anchors.fill: parent
        radius: Theme.R.sm
        fill: Theme.surfaceHover
        stroke: Theme.border
    }
    Row {
        id: face
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 10
            color: button.prominent ? Theme.bg : Theme.danger
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 11
            color: button.prominent ? Theme.bg : Theme.danger
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    PlainToolTip {
        visible: button.help !== "" && button.hovered
        text: button.help
    }
    FocusRing {
        anchors.margins: -4
    }
}
