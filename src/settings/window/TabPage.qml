import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Settings

// A tab's page: its groups one under the other, inset 22 on the sides and 20 at the bottom,
// in a vertical scroll view whose bar shows. The page follows the keyboard: a control reached
// by Tab below or above the visible part scrolls into view.
Flickable {
    id: page

    default property alias items: column.data
    property real spacing: 14
    property real sideInset: 22
    property real topInset: 0

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + topInset + 20
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    // Whether `item` lies inside the page's column (Qt 6.4 has no isAncestorOf in QML).
    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === column)
                return true
        }
        return false
    }

    function reveal(item) {
        if (!item || !holds(item))
            return
        const top = item.mapToItem(column, 0, 0).y + page.topInset
        const bottom = top + item.height
        if (top < contentY)
            contentY = Math.max(0, top - 8)
        else if (bottom > contentY + height)
            contentY = Math.min(contentHeight - height, bottom - height + 8)
    }

    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            page.reveal(page.Window.activeFocusItem)
        }
    }

    Column {
        id: column
        x: page.sideInset
        y: page.topInset
        width: page.width - 2 * page.sideInset
        spacing: page.spacing
    }
}
