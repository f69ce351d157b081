import QtQuick
import Korvu.Controls

// One statement of the folder consent: a symbol, a title and its text, never cut.
Row {
    id: row

    property string symbol
    property string title
    property string text

    spacing: 10
    Item {
        width: 18
        height: icon.height
        SymbolIcon {
            id: icon
            anchors.horizontalCenter: parent.horizontalCenter
            name: row.symbol
            pointSize: 12
            color: Theme.accent
        }
    }
    Column {
        width: row.width - 28
        spacing: 2
        PlainText {
            width: parent.width
            text: row.title
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        PlainText {
            width: parent.width
            text: row.text
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.textTertiary
        }
    }
}
