import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Main

// The window's menus, laid out from LomikCommands.menus; each item runs its command. A menu's
// items are made the first time it opens; the shortcuts work from the start.
//
// By the keyboard: F10, or Alt pressed and released alone, puts the focus on the first menu's
// title; Left and Right move between the titles, Down, Return or Space open the menu, whose
// items the arrows walk; Left and Right in an open menu open the next one; Escape closes the
// menu, then leaves the bar for where the focus was.
MenuBar {
    id: bar

    // While the sign-in gate covers the window, only quitting and the help are offered.
    property bool gateShown: false
    // While a sheet holds the window, the menus are out of reach (the quit shortcut is not).
    property bool held: false

    // Where the focus was before the keyboard entered the bar.
    property Item returnFocus: null

    // Drawn under a scissor like the window's content (see AppLayout): the menus are popups
    // of their own and are not clipped.
    clip: true
    enabled: !held
    Accessible.name: "Barre de menus"

    function run(entry) {
        if (entry.documentation)
            LomikCommands.openDocumentation()
        else if (entry.quit)
            LomikCommands.quit()
        else if (!gateShown && entry.notification)
            LomikCommands.post(entry.notification)
    }
    function offered(entry) {
        return !entry.divider && (!gateShown || entry.quit || entry.documentation)
    }

    function holds(item) {
        for (let up = item; up; up = up.parent)
            if (up === bar)
                return true
        return false
    }
    // The keyboard enters the bar on the first menu's title.
    function enter() {
        if (held || count === 0)
            return
        const focused = Window.window ? Window.window.activeFocusItem : null
        if (!focused || !holds(focused))
            returnFocus = focused
        itemAt(0).forceActiveFocus(Qt.MenuBarFocusReason)
    }
    // The keyboard leaves the bar, back where it was.
    function leave() {
        const back = returnFocus
        returnFocus = null
        const focused = Window.window ? Window.window.activeFocusItem : null
        if (back && back.visible)
            back.forceActiveFocus(Qt.MenuBarFocusReason)
        else if (focused && holds(focused))
            Window.window.contentItem.forceActiveFocus(Qt.MenuBarFocusReason)
    }
    // The title `step` places from the one at `index`, round the bar.
    function titleFrom(index, step) {
        return itemAt((index + step + count) % count)
    }
    function openMenu(title, byKeys) {
        const menu = title.menu
        // One menu at a time, whichever way the last one was opened (a press over the bus
        // included, which a click outside would otherwise have closed).
        for (let i = 0; i < count; ++i) {
            const other = menuAt(i)
            if (other && other !== menu && other.visible) {
                other.openedByKeys = false
                other.dismiss()
            }
        }
        menu.openedByKeys = byKeys
        menu.popup(title, 0, title.height)
        if (byKeys)
            menu.currentIndex = menu.firstOffered()
    }

    background: Rectangle {
        implicitHeight: 26
        color: Theme.panel
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }
    // Each title names itself, so it is on the accessibility bus from its creation, as the menu
    // item of the bar that a press opens (see QuickItemAccessible).
    delegate: MenuBarItem {
        id: barItem
        Accessible.name: text
        Accessible.onPressAction: bar.openMenu(barItem, true)
        highlighted: activeFocus || (menu !== null && menu.visible)
        Keys.onPressed: event => {
            let index = 0
            while (index < bar.count && bar.itemAt(index) !== barItem)
                ++index
            switch (event.key) {
            case Qt.Key_Left:
            case Qt.Key_Right:
                bar.titleFrom(index, event.key === Qt.Key_Left ? -1 : 1)
                    .forceActiveFocus(Qt.MenuBarFocusReason)
                break
            case Qt.Key_Down:
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space:
                bar.openMenu(barItem, true)
                break
            case Qt.Key_Escape:
            case Qt.Key_F10:
                bar.leave()
                break
            default:
                return
            }
            event.accepted = true
        }
        contentItem: PlainText {
            text: barItem.text
            font.pixelSize: 12
            color: barItem.highlighted ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
        background: Rectangle {
            color: barItem.highlighted ? Theme.surfaceHover : "transparent"
            radius: Theme.R.sm
            FocusRing {
                visible: barItem.activeFocus
                radius: Theme.R.sm
            }
        }
    }

    Instantiator {
        model: LomikCommands.menus
        delegate: Menu {
            id: menu
            required property var modelData
            required property int index
            title: modelData.title
            readonly property PopupName busName: PopupName {
                popup: menu
                name: menu.title
            }
            property bool itemsMade: false
            // Opened from its title by the keyboard: closing it gives the title the focus.
            property bool openedByKeys: false
            // An item ran: the focus goes back where it was before the bar.
            property bool ran: false
            onAboutToShow: {
                itemsMade = true
                ran = false
            }
            onClosed: {
                if (!ran && openedByKeys && bar.itemAt(index))
                    bar.itemAt(index).forceActiveFocus(Qt.MenuBarFocusReason)
                openedByKeys = false
            }
            function firstOffered() {
                for (let i = 0; i < count; ++i)
                    if (itemAt(i) && itemAt(i).enabled)
                        return i
                return -1
            }
            // The next menu, opened as its title would be.
            function openBeside(step) {
                const title = bar.titleFrom(index, step)
                openedByKeys = false
                close()
                bar.openMenu(title, true)
            }
            background: Rectangle {
                implicitWidth: 260
                color: Theme.surface
                border.color: Theme.borderStrong
                radius: Theme.R.sm
            }

            Instantiator {
                active: menu.itemsMade
                model: menu.modelData.items
                delegate: MenuItem {
                    id: item
                    required property var modelData
                    objectName: "menuItem:" + (modelData.divider ? "divider" : modelData.title)
                    enabled: bar.offered(modelData)
                    // A divider is drawn only: it is no item on the bus.
                    Accessible.ignored: modelData.divider
                    Accessible.name: modelData.divider ? "" : modelData.title
                    // Pressed over the bus as by a click: the command runs, the menu closes.
                    Accessible.onPressAction: if (enabled) choose()
                    Keys.onLeftPressed: menu.openBeside(-1)
                    Keys.onRightPressed: menu.openBeside(1)
                    // Return and Space as a click does.
                    Keys.onReturnPressed: choose()
                    Keys.onEnterPressed: choose()
                    height: modelData.divider ? 9 : implicitHeight
                    text: modelData.title
                    // The focus is back where it was before the command runs: a sheet it opens
                    // gives it back there.
                    function choose() {
                        menu.ran = true
                        menu.dismiss()
                        bar.leave()
                        bar.run(modelData)
                    }
                    onClicked: choose()
                    contentItem: Item {
                        implicitHeight: item.modelData.divider ? 1 : label.implicitHeight
                        Rectangle {
                            visible: item.modelData.divider
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }
                        PlainText {
                            id: label
                            visible: !item.modelData.divider
                            anchors.verticalCenter: parent.verticalCenter
                            text: item.text
                            color: item.enabled ? Theme.text : Theme.textTertiary
                            Accessible.ignored: true
                        }
                        PlainText {
                            visible: !item.modelData.divider
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: item.modelData.shortcut
                            color: Theme.textTertiary
                            Accessible.ignored: true
                        }
                    }
                    background: Rectangle {
                        color: item.highlighted && !item.modelData.divider ? Theme.surfaceHover
                                                                           : "transparent"
                        radius: Theme.R.sm
                    }
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
        onObjectAdded: (index, object) => bar.insertMenu(index, object)
        onObjectRemoved: (index, object) => bar.removeMenu(object)
    }

    // The commands' shortcuts. Quitting works over any sheet, as the window's close button
    // does; the others wait until the gate is passed, and a sheet shown holds them back.
    Instantiator {
        model: LomikCommands.menus.reduce((entries, menu) => entries.concat(
                                               menu.items.filter(entry => entry.shortcut)), [])
        delegate: Shortcut {
            required property var modelData
            sequence: modelData.shortcut
            // A held key runs its command once: a panel it shows or hides does not flicker.
            autoRepeat: false
            context: modelData.quit ? Qt.ApplicationShortcut : Qt.WindowShortcut
            enabled: bar.offered(modelData)
            onActivated: bar.run(modelData)
        }
    }
    Shortcut {
        sequence: "F10"
        autoRepeat: false
        onActivated: bar.enter()
    }
}
