import QtQuick
import Korvu.Controls
import Korvu.Composer

// The attachments waiting to be sent: a thumbnail per picture, then a chip per file, each with
// its remove button, in a row that scrolls sideways.
Flickable {
    id: strip

    property ComposerController controller: null

    implicitHeight: row.implicitHeight + 8
    contentWidth: row.implicitWidth + 60
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: row
        x: 30
        y: 8
        spacing: 8
        Repeater {
            model: strip.controller ? strip.controller.attachments : null
            delegate: Item {
                id: entry
                required property int index
                required property bool isImage
                required property string name
                required property string symbol
                required property string thumbnail
                objectName: "attachment:" + name
                width: isImage ? 42 : chip.implicitWidth
                height: isImage ? 42 : chip.implicitHeight
                anchors.verticalCenter: parent.verticalCenter

                // A picture: its thumbnail, and a remove button on its top-right corner.
                Item {
                    visible: entry.isImage
                    anchors.fill: parent
                    Image {
                        anchors.fill: parent
                        source: entry.isImage ? entry.thumbnail : ""
                        fillMode: Image.PreserveAspectCrop
                        smooth: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: TextBounds.name(entry.name)
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: "transparent"
                        radius: Theme.R.sm
                        border.color: Theme.border
                    }
                    IconButton {
                        objectName: "removeImage"
                        x: parent.width - width + 5
                        y: -5
                        systemName: "xmark.circle.fill"
                        size: 12
                        side: 18
                        tint: Theme.text
                        help: "Retirer " + TextBounds.isolated(entry.name)
                        action: () => strip.controller.removeAttachment(entry.index)
                    }
                }
                // A file: its kind's symbol, its name and a remove button on a card.
                Item {
                    id: chip
                    visible: !entry.isImage
                    implicitWidth: chipRow.implicitWidth + 18
                    implicitHeight: chipRow.implicitHeight + 16
                    CardBackground {
                        anchors.fill: parent
                        radius: Theme.R.sm
                        fill: Theme.surface
                        stroke: Theme.border
                    }
                    Row {
                        id: chipRow
                        x: 9
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        SymbolIcon {
                            objectName: "chipSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.symbol
                            pointSize: 12
                            color: Theme.accent
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 160)
                            text: entry.name
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                        }
                        IconButton {
                            objectName: "removeFile"
                            anchors.verticalCenter: parent.verticalCenter
                            systemName: "xmark"
                            size: 9
                            side: 16
                            tint: Theme.textTertiary
                            help: "Retirer " + TextBounds.isolated(entry.name)
                            action: () => strip.controller.removeAttachment(entry.index)
                        }
                    }
                }
            }
        }
    }
}
