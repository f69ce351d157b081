import QtQuick
import Korvu.Controls
import Korvu.Settings

// One usage window of the cloud account: what is left, a bar coloured by how full it is, and
// when it refills. `gauge` is {title, symbol, restants, ratio, niveau, note}; niveau 0 is calm,
// 1 a warning, 2 a danger.
Item {
    id: card

    property var gauge: ({})
    readonly property int niveau: gauge.niveau !== undefined ? gauge.niveau : 0
    readonly property color barColor: niveau === 2 ? Theme.danger : niveau === 1
                                                     ? Theme.warning
                                                     : Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                               Theme.accent.b, 0.75)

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
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, left.implicitHeight)
            Row {
                id: heading
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.gauge.symbol || ""
                    pointSize: 9
                    color: Theme.textTertiary
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.gauge.title || ""
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    font.letterSpacing: 0.4
                    font.capitalization: Font.AllUppercase
                    color: Theme.textTertiary
                }
            }
            PlainText {
                id: left
                objectName: "gaugeRemaining"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.gauge.restants || ""
                font.pixelSize: 10
                font.weight: Font.Medium
                color: card.niveau === 2 ? Theme.danger : Theme.text
            }
        }
        Item {
            width: parent.width
            height: 5
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Theme.surfaceHover
            }
            Rectangle {
                objectName: "gaugeBar"
                width: Math.max(3, parent.width * Math.min(card.gauge.ratio || 0, 1))
                height: parent.height
                radius: height / 2
                color: card.barColor
            }
        }
        PlainText {
            objectName: "gaugeNote"
            text: card.gauge.note || ""
            font.pixelSize: 10
            color: Theme.textTertiary
        }
    }
}
