import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A quiet button of a symbol and a text, in the secondary colour.
T.AbstractButton {
    id: button

    property string symbol

    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 6
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 10
            color: button.hovered ? Theme.text : Theme.textSecondary
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.pixelSize: 11
            color: button.hovered ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {}
}
