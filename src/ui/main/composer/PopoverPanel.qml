import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A popover on the panel colour above the button that opens it; a click outside or Escape
// closes it. Its content is a column of `width` with 2 points between elements and 10 below.
Popup {
    id: popover

    default property alias content: column.data
    property string title

    y: -implicitHeight - 6
    padding: 0
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.panel
        radius: Theme.R.md
        border.color: Theme.border
    }
    contentItem: Column {
        id: column
        width: popover.width
        spacing: 2
        bottomPadding: 10
        Accessible.role: Accessible.Dialog
        Accessible.name: popover.title
    }
}
