import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A plain field of the gates: the placeholder for its name, on the window's background in a
// rounded frame.
T.TextField {
    id: field

    implicitWidth: 200
    implicitHeight: contentHeight + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 9
    bottomPadding: 9
    color: Theme.text
    selectionColor: Theme.accentSoft
    selectedTextColor: Theme.text
    placeholderTextColor: Theme.textTertiary
    font.pixelSize: 13
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    Accessible.name: placeholderText

    PlainText {
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        visible: !field.length && !field.preeditText
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: Theme.R.sm
        color: Theme.bg
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.border
    }
}
