import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Main

// The window's menus, laid out from LomikCommands.menus; each item runs its command. A menu's
// items are made the first time it opens; the shortcuts work from the start.
MenuBar {
    id: bar

    // Drawn under a scissor like the window's content (see AppLayout): the menus are popups
    // of their own and are not clipped.
    clip: true

    function run(entry) {
        if (entry.documentation)
            LomikCommands.openDocumentation()
        else if (entry.quit)
            LomikCommands.quit()
        else if (entry.notification)
            LomikCommands.post(entry.notification)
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
    // Each item names itself, so it is on the accessibility bus from its creation.
    delegate: MenuBarItem {
        id: barItem
        Accessible.name: text
        contentItem: PlainText {
            text: barItem.text
            font.pixelSize: 12
            color: barItem.highlighted ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
        background: Rectangle {
            color: barItem.highlighted ? Theme.surfaceHover : "transparent"
            radius: Theme.R.sm
        }
    }

    Instantiator {
        model: LomikCommands.menus
        delegate: Menu {
            id: menu
            required property var modelData
            title: modelData.title
            property bool itemsMade: false
            onAboutToShow: itemsMade = true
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
                    enabled: !modelData.divider
                    Accessible.onPressAction: if (enabled) clicked()
                    Accessible.name: modelData.divider ? "" : modelData.title
                    height: modelData.divider ? 9 : implicitHeight
                    // Its shortcut is the window's, below.
                    action: Action {
                        text: item.modelData.title
                        onTriggered: bar.run(item.modelData)
                    }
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
                            color: Theme.text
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

    Instantiator {
        model: LomikCommands.menus.reduce((entries, menu) => entries.concat(
                                               menu.items.filter(entry => entry.shortcut)), [])
        delegate: Shortcut {
            required property var modelData
            sequence: modelData.shortcut
            onActivated: bar.run(modelData)
        }
    }
}
