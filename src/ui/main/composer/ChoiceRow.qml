import QtQuick
import Korvu.Controls

// One selectable row of a popover: symbol, title (with an optional detail under it) and a
// checkmark when selected, on a raised band. The whole row takes the click; Tab reaches it and
// Space or Return chooses it.
Item {
    id: row

    property string icon
    property string title
    property string detail
    property bool selected: false
    property color tint: Theme.accent
    signal chosen

    readonly property bool hovering: hover.hovered

    width: parent ? parent.width : implicitWidth
    implicitHeight: line.implicitHeight + 14
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.description: detail
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: row.chosen()
    Keys.onSpacePressed: row.chosen()
    Keys.onReturnPressed: row.chosen()
    Keys.onEnterPressed: row.chosen()

    Rectangle {
        anchors.fill: parent
        color: Theme.surfaceHover
        opacity: row.selected ? 0.6 : row.hovering ? 0.35 : 0
    }
    Row {
        id: line
        x: 12
        y: 7
        width: row.width - 24
        spacing: 10
        Item {
            width: 18
            height: icon.height + 1
            SymbolIcon {
                id: icon
                y: 1
                anchors.horizontalCenter: parent.horizontalCenter
                name: row.icon
                pointSize: 12
                color: row.selected ? row.tint : Theme.textSecondary
            }
        }
        Column {
            width: line.width - 18 - 10 - 10 - check.width - 4
            spacing: 2
            PlainText {
                width: parent.width
                text: row.title
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            PlainText {
                visible: row.detail !== ""
                width: parent.width
                text: row.detail
                font.pixelSize: 11
                color: Theme.textTertiary
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        SymbolIcon {
            id: check
            y: 2
            name: "checkmark"
            pointSize: 10
            color: row.tint
            opacity: row.selected ? 1 : 0
        }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: row.chosen()
    }
    FocusRing {
        radius: 2
        anchors.margins: 1
    }
}
