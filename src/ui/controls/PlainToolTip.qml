import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A help text under the pointer, laid out as plain text like every text of the views: a tip
// that names a path never reads it as markup. Shows while `visible` holds. The tip, a popup of
// its own, is made the first time it shows: a window holds many controls that have one.
Item {
    id: tip

    property string text

    width: 0
    height: 0

    Loader {
        property bool made: false

        active: tip.visible || made
        onLoaded: made = true
        sourceComponent: ToolTip {
            id: popup
            parent: tip.parent
            visible: tip.visible
            text: tip.text
            delay: 600
            contentItem: PlainText {
                text: popup.text
                font.pixelSize: 11
            }
            background: Rectangle {
                color: Theme.surface
                border.color: Theme.borderStrong
                radius: Theme.R.sm
            }
        }
    }
}
