import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A text button of the panel's sheets: plain, bordered in the accent, or filled with it for
// the default action; `destructive` draws the filled one in the danger colour. Reached by Tab,
// pressed by Space or Return, once per press; dimmed and inert while disabled. A button that
// `approves` takes no key within its card's guard (see KeyPresses); a click is never held back.
T.AbstractButton {
    id: button

    property bool prominent: false
    property bool approves: false
    property bool bordered: false
    property bool destructive: false
    property real fontSize: 12

    readonly property color fillColor: destructive ? Theme.danger : Theme.accent

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 12
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    // Space too is taken here, on its press, so that it follows the same rule as Return.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (button.enabled && !event.isAutoRepeat
                && (button.approves ? KeyPresses.approves(button) : KeyPresses.fresh()))
            button.clicked()
    }
    Keys.onReleased: event => event.accepted = event.key === Qt.Key_Space

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.prominent ? button.fillColor
             : button.hovered ? Theme.surfaceHover : Theme.surface
        border.color: button.prominent ? "transparent"
                    : button.bordered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                                      : Theme.border
    }
    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: button.fontSize
        font.weight: Font.Medium
        color: button.prominent ? Theme.bg : button.bordered ? Theme.accent : Theme.textSecondary
        Accessible.ignored: true
    }
    FocusRing {
        anchors.margins: button.prominent ? -4 : -2
        radius: height / 2
    }
}
