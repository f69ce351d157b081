import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A sheet's button: a capsule, filled with the accent for the default action. Reached by Tab,
// pressed by Space or Return, once per press (a held key presses nothing more); drawn faint
// while it cannot be pressed. A button that `approves` takes no key within its sheet's guard
// (see KeyPresses); a click is never held back.
T.AbstractButton {
    id: button

    property bool prominent: false
    property bool approves: false
    // Space on each side of the label.
    property real sidePadding: prominent ? 16 : 14

    implicitWidth: label.implicitWidth + 2 * sidePadding
    implicitHeight: label.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    // Space too is taken here, on its press, so that it follows the same rule as Return.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (!event.isAutoRepeat && (button.approves ? KeyPresses.approves(button) : KeyPresses.fresh()))
            button.clicked()
    }
    Keys.onReleased: event => event.accepted = event.key === Qt.Key_Space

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
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    // Off the accent fill by a gap, so the ring shows around the default button too.
    FocusRing {
        anchors.margins: button.prominent ? -4 : -2
        radius: height / 2
    }
}
