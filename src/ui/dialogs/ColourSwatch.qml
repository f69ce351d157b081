import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// One folder colour to choose: a disc of the colour, or for the default colour an empty ring,
// circled while it is the project's colour. Its name is read out and shown under the pointer.
T.AbstractButton {
    id: swatch

    property color fill: "transparent"
    property bool isDefault: false
    property bool selected: false
    // Chosen by Space or a click; Return is the sheet's main button, as on any choice.
    readonly property bool returnPresses: false

    implicitWidth: 26
    implicitHeight: 26
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.RadioButton
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected

    Rectangle {
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 10
        color: swatch.isDefault ? "transparent" : swatch.fill
        border.width: swatch.isDefault ? 1.5 : 0
        border.color: Theme.borderStrong
    }
    Rectangle {
        objectName: "selectedRing"
        anchors.fill: parent
        radius: 13
        color: "transparent"
        border.width: 1.5
        border.color: Theme.text
        visible: swatch.selected
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    PlainToolTip {
        visible: hover.hovered
        text: swatch.text
    }
    FocusRing {
        radius: 15
    }
}
