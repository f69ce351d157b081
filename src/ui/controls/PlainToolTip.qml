import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A help text under the pointer, laid out as plain text like every text of the views: a tip
// that names a path never reads it as markup.
ToolTip {
    id: tip

    delay: 600
    contentItem: PlainText {
        text: tip.text
        font.pixelSize: 11
    }
    background: Rectangle {
        color: Theme.surface
        border.color: Theme.borderStrong
        radius: Theme.R.sm
    }
}
