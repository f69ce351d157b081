import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The footer's button that shows the workspace folder in the file manager.
T.AbstractButton {
    id: button

    readonly property string help: "Ouvrir le workspace dans le gestionnaire de fichiers"

    implicitWidth: line.implicitWidth + 4
    implicitHeight: line.implicitHeight + 4
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: help
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Row {
        id: line
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.forward.app"
            pointSize: 10
            color: button.hovered ? Theme.text : Theme.textSecondary
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Fichiers"
            font.pixelSize: 10
            color: button.hovered ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
    }
    PlainToolTip {
        visible: button.hovered
        text: button.help
    }
    FocusRing {}
}
