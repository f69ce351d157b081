import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Korvu.Controls

// A full-width button of the gates: white for a browser sign-in (with its mark), the accent
// gradient for the form's submit. Reached by Tab, pressed by Space or Return; a running
// request shows a small progress mark.
T.AbstractButton {
    id: button

    property bool prominent: false
    property bool enCours: false
    // A symbol, or an item drawn as the leading mark.
    property string symbole
    property Component marque: null

    implicitHeight: label.implicitHeight + (prominent ? 18 : 20)
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    background: Rectangle {
        radius: Theme.R.sm
        color: button.prominent ? "transparent" : "white"
        gradient: button.prominent ? accentGradient : null
        border.width: button.prominent ? 0 : 1
        border.color: Theme.border
        AccentGradient {
            id: accentGradient
        }
    }
    Row {
        anchors.centerIn: parent
        spacing: button.prominent ? 8 : 10
        Basic.BusyIndicator {
            objectName: "enCours"
            visible: button.enCours
            running: visible
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Loader {
            visible: !button.enCours && (button.marque !== null || button.symbole !== "")
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: button.marque !== null ? button.marque : symbolMark
        }
        PlainText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 12.5
            font.weight: button.prominent ? Font.DemiBold : Font.Medium
            color: button.prominent ? Theme.bg : "black"
            Accessible.ignored: true
        }
    }
    Component {
        id: symbolMark
        SymbolIcon {
            name: button.symbole
            pointSize: 14
            color: "black"
        }
    }
    FocusRing {}
}
