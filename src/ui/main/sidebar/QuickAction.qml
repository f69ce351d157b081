import QtQuick
import Korvu.Controls

// One quick action of the sidebar: its symbol, its title and, from 1 on, a count on an
// accent capsule.
HoverRowButton {
    id: action

    property string symbol
    property string title
    property int badge: 0

    name: title
    contentItem: Item {
        implicitHeight: line.implicitHeight + 12
        Row {
            id: line
            x: 14
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    anchors.centerIn: parent
                    name: action.symbol
                    pointSize: 11.5
                    color: Theme.textSecondary
                }
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: action.title
                font.pixelSize: 12
                Accessible.ignored: true
            }
        }
        Rectangle {
            objectName: "quickActionBadge"
            visible: action.badge >= 1
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: count.implicitWidth + 10
            height: count.implicitHeight + 2
            radius: height / 2
            color: Theme.accent
            PlainText {
                id: count
                anchors.centerIn: parent
                text: action.badge
                font.family: "monospace"
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: Theme.bg
                Accessible.ignored: true
            }
        }
    }
}
