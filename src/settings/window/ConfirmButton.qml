import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// A button of a confirmation: a capsule, the destructive one in the danger colour. Reached by
// Tab, pressed by Space or Return, once per press. A button that `approves` takes no key within
// its confirmation's guard (see KeyPresses); a click is never held back.
T.AbstractButton {
    id: button

    property bool destructive: false
    property bool approves: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 14
    focusPolicy: Qt.TabFocus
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
        color: button.hovered ? Theme.surfaceHover : Theme.surface
        border.color: Theme.border
    }
    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 11
        font.weight: Font.Medium
        color: button.destructive ? Theme.danger : Theme.textSecondary
        Accessible.ignored: true
    }
    FocusRing {
        radius: height / 2
    }
}
