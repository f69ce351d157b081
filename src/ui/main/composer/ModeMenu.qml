import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Composer

// The four input modes; a choice sets the window's mode and nothing else.
Menu {
    id: menu

    property ComposerController controller: null

    objectName: "modeMenu"
    readonly property PopupName busName: PopupName {
        popup: menu
        name: "Mode"
    }
    y: -implicitHeight - 6
    background: Rectangle {
        implicitWidth: 180
        color: Theme.surface
        border.color: Theme.borderStrong
        radius: Theme.R.sm
    }
    Instantiator {
        model: menu.controller ? menu.controller.modes : []
        delegate: MenuItem {
            id: item
            required property var modelData
            objectName: "mode:" + modelData.mode
            text: modelData.label
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: text
            onTriggered: menu.controller.chooseMode(modelData.mode)
            contentItem: Row {
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: item.modelData.symbol
                    pointSize: 11
                    color: Theme.text
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.text
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                color: item.highlighted ? Theme.surfaceHover : "transparent"
                radius: Theme.R.sm
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
