import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Settings

// A one-line settings field on a dark card, 260 points wide unless told. `edited` carries each
// change the user makes, never the first display. A screen reader reads it by `name`.
TextField {
    id: field

    property string name
    property bool monospace: false

    implicitWidth: 260
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
    font.pixelSize: 11
    font.family: monospace ? "monospace" : Qt.application.font.family
    color: Theme.text
    placeholderTextColor: Theme.textTertiary
    selectionColor: Theme.accent
    selectedTextColor: Theme.bg
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.name: name !== "" ? name : placeholderText
    background: Item {
        CardBackground {
            anchors.fill: parent
            radius: Theme.R.sm
            fill: Theme.bg
            stroke: Theme.border
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            visible: field.activeFocus
            radius: Theme.R.sm + 2
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }
}
