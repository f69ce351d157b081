import QtQuick
import Korvu.Controls
import Korvu.Settings

// One summary card of the usage tab: a symbol and a title in capitals over the figure.
Item {
    id: card

    property string title
    property string value
    property string symbol

    implicitHeight: column.implicitHeight + 20

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Theme.border
    }
    Column {
        id: column
        x: 12
        y: 10
        width: card.width - 24
        spacing: 5
        Row {
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: card.symbol
                pointSize: 9
                color: Theme.textTertiary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
                font.pixelSize: 9
                font.weight: Font.Medium
                font.letterSpacing: 0.4
                font.capitalization: Font.AllUppercase
                color: Theme.textTertiary
            }
        }
        PlainText {
            objectName: "statValue"
            text: card.value
            font.family: "monospace"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }
}
