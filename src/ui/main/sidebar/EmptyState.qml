import QtQuick
import Korvu.Controls

// What an empty list shows: a faint symbol over a short text.
Item {
    id: empty

    property string icon
    property string text

    implicitHeight: column.implicitHeight + 40
    Column {
        id: column
        y: 40
        width: parent.width
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: empty.icon
            pointSize: 20
            color: Qt.alpha(Theme.textTertiary, 0.5)
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.text
            font.pixelSize: 11
            color: Theme.textTertiary
        }
    }
}
