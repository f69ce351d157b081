import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A bordered button with a symbol before its text.
T.AbstractButton {
    id: button

    property string symbol

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: button.hovered ? Theme.surfaceHover : Theme.surface
        border.color: Theme.borderStrong
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 11
            color: Theme.text
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 12
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {}
}
