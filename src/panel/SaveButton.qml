import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The editor's save button: filled with the accent while there is something to save.
T.AbstractButton {
    id: button

    property bool dirty: false

    text: "Enregistrer"
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: button.dirty ? Theme.accent : Theme.surfaceHover
    }
    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: button.dirty ? Theme.bg : Theme.textTertiary
        Accessible.ignored: true
    }
    PlainToolTip {
        visible: button.hovered
        text: "Enregistrer (Ctrl+S)"
    }
    FocusRing {}
}
