import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The context menu of a tree row, built anew each time it opens from the entries the
// controller gives for that row. The arrows move in it, Return picks, Escape closes.
Menu {
    id: menu

    property WorkspacePanelController controller: null
    property string path
    property Item opener: null

    readonly property PopupName busName: PopupName {
        popup: menu
        name: "Actions de " + TextBounds.name(menu.path.substring(menu.path.lastIndexOf("/") + 1))
    }

    function show(row, rowPath, x, y) {
        path = rowPath
        opener = row
        while (count > 0)
            takeItem(0).destroy()
        const entries = controller.menuEntries(rowPath)
        // Owned by the menu: an entry no script holds would be the garbage collector's, which
        // deletes it from under the menu at its next run.
        for (const entry of entries) {
            if (entry.label === "")
                addItem(separator.createObject(menu))
            else
                addItem(entryItem.createObject(menu, {
                    "text": entry.label,
                    "entryAction": entry.action,
                    "destructive": entry.destructive
                }))
        }
        popup(row, x, y)
    }

    // A menu opened from the keyboard gives the focus back to its row.
    property bool refocus: false
    onAboutToShow: refocus = opener !== null && opener.activeFocus
    onClosed: if (refocus && opener) opener.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        implicitWidth: 290
        color: Theme.surface
        border.color: Theme.borderStrong
        radius: Theme.R.sm
    }

    Component {
        id: separator
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.border
            }
        }
    }
    Component {
        id: entryItem
        MenuItem {
            id: item
            property string entryAction
            property bool destructive: false
            objectName: "menu:" + entryAction
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: text
            onTriggered: menu.controller.act(menu.path, entryAction)
            contentItem: PlainText {
                text: item.text
                color: item.destructive ? Theme.danger : Theme.text
                Accessible.ignored: true
            }
            background: Rectangle {
                color: item.highlighted ? Theme.surfaceHover : "transparent"
                radius: Theme.R.sm
            }
        }
    }
}
