import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// A button of a confirmation: a capsule, the destructive one in the danger colour. Reached by
// Tab, pressed by Space or Return.
T.AbstractButton {
    id: button

    property bool destructive: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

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
