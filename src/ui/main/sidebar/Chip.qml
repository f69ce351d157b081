import QtQuick
import Korvu.Controls

// A symbol and a one-line text on a bordered capsule; a longer text is cut at its end.
Item {
    id: chip

    property string icon
    property color iconColor: Theme.textTertiary
    property string text
    property int textSize: 12
    property color textColor: Theme.text
    property bool monospace: false
    property real horizontalPadding: 8
    property string help
    // The text is cut beyond this width.
    property real maxTextWidth: 240

    Accessible.role: Accessible.StaticText
    Accessible.name: TextBounds.name(text)
    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
    Row {
        id: row
        x: chip.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.icon
            pointSize: 9
            color: chip.iconColor
        }
        PlainText {
            width: Math.min(implicitWidth, chip.maxTextWidth)
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            // An empty family would be the first font of the script on the machine, not the UI's.
            font.family: chip.monospace ? "monospace" : Qt.application.font.family
            font.pixelSize: chip.textSize
            font.weight: chip.monospace ? Font.Normal : Font.Medium
            color: chip.textColor
            Accessible.ignored: true
        }
    }
    HoverHandler {
        id: hover
        enabled: chip.help !== ""
    }
    PlainToolTip {
        visible: chip.help !== "" && hover.hovered
        text: chip.help
    }
}
