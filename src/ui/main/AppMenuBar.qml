import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Main

// The window's menus, laid out from LomikCommands.menus; each item runs its command.
MenuBar {
    id: bar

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
            background: Rectangle {
                implicitWidth: 260
                color: Theme.surface
                border.color: Theme.borderStrong
                radius: Theme.R.sm
            }

            Instantiator {
                model: menu.modelData.items
                delegate: MenuItem {
                    id: item
                    required property var modelData
                    objectName: "menuItem:" + (modelData.divider ? "divider" : modelData.title)
                    enabled: !modelData.divider
                    Accessible.name: modelData.divider ? "" : modelData.title
                    height: modelData.divider ? 9 : implicitHeight
                    action: Action {
                        text: item.modelData.title
                        shortcut: item.modelData.shortcut
                        onTriggered: {
                            if (item.modelData.documentation)
                                LomikCommands.openDocumentation()
                            else if (item.modelData.notification)
                                LomikCommands.post(item.modelData.notification)
                        }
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
}
