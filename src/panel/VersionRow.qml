import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// One version in the file history: its label over its date, highlighted while selected.
// Reached by Tab, picked by a click, Space or Return.
T.AbstractButton {
    id: row

    required property string pointId
    required property string label
    required property string date
    required property bool selected

    objectName: "version:" + pointId
    implicitHeight: texts.implicitHeight + 12
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: TextBounds.name(label + ", " + date)
    Accessible.checkable: true
    Accessible.checked: selected
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: row.selected ? Theme.accentSoft : row.hovered ? Theme.surfaceHover : "transparent"
    }
    Column {
        id: texts
        x: 10
        width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PlainText {
            width: parent.width
            text: row.label
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
        PlainText {
            text: row.date
            font.family: "monospace"
            font.pixelSize: 10
            color: Theme.textTertiary
            Accessible.ignored: true
        }
    }
    FocusRing {}
}
