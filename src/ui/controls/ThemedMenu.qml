import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A menu in the theme's colours, like the rest of the window: its entries (ThemedMenuItem,
// ThemedMenuSeparator) read on a raised surface, the entry under the pointer or the keyboard
// on the hover colour.
// Its title, never drawn, is what the bus reads it as.
Menu {
    id: themedMenu

    readonly property PopupName busName: PopupName {
        popup: themedMenu
        name: themedMenu.title
    }
    background: Rectangle {
        implicitWidth: 200
        color: Theme.surface
        border.color: Theme.borderStrong
        radius: Theme.R.sm
    }
}
