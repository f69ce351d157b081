import QtQuick
import Korvu.Controls

// The title of a section of the sidebar's lists, in small capitals' place: upper-case text in
// the section-label font.
Item {
    id: header

    property string title

    implicitHeight: label.implicitHeight + 15
    PlainText {
        id: label
        x: 14
        y: 12
        width: parent.width - 28
        text: header.title
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: Theme.textTertiary
    }
}
