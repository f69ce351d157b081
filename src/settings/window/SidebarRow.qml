import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// One tab in the settings sidebar: its symbol and title on a rounded face, raised while it is
// the selected tab. A screen reader reads a page tab (the Templates' tab button, whose role Qt
// keeps); Tab reaches it, Space or Return selects.
T.TabButton {
    id: row

    property string symbol
    property bool selected: false

    implicitWidth: 160
    implicitHeight: face.implicitHeight + 14
    focusPolicy: Qt.TabFocus
    // Selected by its owner, not by its own click.
    checkable: false
    Accessible.role: Accessible.PageTab
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: row.selected ? Theme.surfaceHover : row.hovered ? Qt.rgba(1, 1, 1, 0.03)
                                                                : "transparent"
    }
    Row {
        id: face
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        Item {
            width: 15
            height: icon.height
            anchors.verticalCenter: parent.verticalCenter
            SymbolIcon {
                id: icon
                anchors.centerIn: parent
                name: row.symbol
                pointSize: 11
                color: row.selected ? Theme.text : Theme.textSecondary
            }
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            font.pixelSize: 12
            font.weight: row.selected ? Font.Medium : Font.Normal
            color: row.selected ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
    }
    FocusRing {}
}
