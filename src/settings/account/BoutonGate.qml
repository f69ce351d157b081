import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Account

// A full-width button of the gates: white for a browser sign-in (with its mark), the accent
// gradient for the form's submit. Reached by Tab, pressed by Space or Return; a running
// request shows a small progress mark.
T.AbstractButton {
    id: button

    property bool prominent: false
    property bool enCours: false
    // The progress mark takes the label's place.
    property bool texteCache: false
    // A symbol, or an item drawn as the leading mark.
    property string symbole
    property Component marque: null

    implicitHeight: label.implicitHeight + (prominent ? 18 : 20)
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: !button.prominent
            radius: Theme.R.sm
            color: "white"
            border.width: 1
            border.color: Theme.border
        }
        Rectangle {
            anchors.fill: parent
            visible: button.prominent
            radius: Theme.R.sm
            gradient: AccentGradient {}
        }
    }
    Row {
        anchors.centerIn: parent
        spacing: button.prominent ? 8 : 10
        Roue {
            objectName: "enCours"
            visible: button.enCours
            couleur: button.prominent ? Theme.bg : "black"
            anchors.verticalCenter: parent.verticalCenter
        }
        Loader {
            visible: !button.enCours && (button.marque !== null || button.symbole !== "")
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: button.marque !== null ? button.marque : symbolMark
        }
        PlainText {
            id: label
            visible: !(button.enCours && button.texteCache)
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 13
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
