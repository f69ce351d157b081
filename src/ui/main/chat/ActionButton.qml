import QtQuick
import Korvu.Controls

// The foot's action buttons (run the plan, take the stronger model, go on with the task): a
// symbol and a label in the accent colour on a soft accent card.
ChatButton {
    id: action

    property string symbol
    property real symbolSize: 11
    property string label

    name: label
    implicitWidth: row.implicitWidth + 22
    implicitHeight: row.implicitHeight + 14

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.sm
        fill: Theme.accentSoft
        stroke: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: action.symbol
            pointSize: action.symbolSize
            color: Theme.accent
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: action.label
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.accent
        }
    }
}
