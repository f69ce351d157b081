import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A pill label as a button: the editor's requests to the agent. Reached by Tab, pressed by
// Space or Return; its help text shows under the pointer.
T.AbstractButton {
    id: button

    property string symbol
    property string help

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Accessible.description: help
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    PillLabel {
        id: pill
        anchors.fill: parent
        icon: button.symbol
        text: button.text
        active: true
        tint: Theme.accent
    }
    PlainToolTip {
        visible: button.hovered && button.help !== ""
        text: button.help
    }
    FocusRing {}
}
