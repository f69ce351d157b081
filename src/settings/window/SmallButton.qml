import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// The settings window's small button: its title (after a symbol, or a spinner while busy) on
// a raised card. Disabled while busy. Reached by Tab, pressed by Space or Return.
T.AbstractButton {
    id: button

    property bool busy: false
    property string symbol
    property color tint: Theme.text
    property string help

    enabled: !busy
    implicitWidth: face.implicitWidth + 24
    implicitHeight: face.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Accessible.description: help
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.sm
        fill: button.hovered ? Theme.border : Theme.surfaceHover
        stroke: Theme.border
    }
    Row {
        id: face
        anchors.centerIn: parent
        spacing: button.symbol !== "" ? 5 : 6
        // Inside the button, which a screen reader reads whole.
        Spinner {
            Accessible.ignored: true
            visible: button.busy
            running: button.busy
            width: 12
            height: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        SymbolIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 10
            color: button.tint
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 11
            color: button.tint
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
    FocusRing {}
}
