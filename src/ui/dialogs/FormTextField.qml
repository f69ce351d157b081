import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A single-line field of the project sheets, on a small card. Named for a screen reader by
// `Accessible.name`; its text is plain text.
TextField {
    id: field

    property int fontSize: 13
    property bool monospaced: false

    font.pixelSize: fontSize
    font.family: monospaced ? "monospace" : font.family
    color: Theme.text
    placeholderTextColor: Theme.textTertiary
    selectionColor: Theme.accentSoft
    selectedTextColor: Theme.text
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    selectByMouse: true
    background: Rectangle {
        radius: Theme.R.sm
        color: Theme.surface
        border.color: field.activeFocus ? Theme.accent : Theme.border
    }
}
