import QtQuick
import Korvu.Controls
import Korvu.Composer

// The model popover: the cloud models, then the models of this computer. A choice becomes the
// project's model and the default model, and closes the popover.
PopoverPanel {
    id: menu

    property ComposerController controller: null

    objectName: "modelMenu"
    readonly property PopupName busName: PopupName {
        popup: menu
        name: "Modele"
    }
    title: "Modeles"
    width: 300

    Item {
        width: menu.width
        height: cloudHeader.implicitHeight + 18
        SectionHeader {
            id: cloudHeader
            y: 12
            text: "Korvu Cloud"
        }
    }
    Repeater {
        model: menu.controller ? menu.controller.cloudModels : []
        delegate: ChoiceRow {
            required property var modelData
            objectName: "model:" + modelData.name
            icon: modelData.icon
            title: modelData.title
            selected: modelData.selected
            // Closed first: the choice rebuilds the rows, this one included.
            onChosen: {
                const chosen = modelData.name
                const controller = menu.controller
                menu.close()
                controller.chooseModel(chosen)
            }
        }
    }
    Item {
        width: menu.width
        height: 11
        Rectangle {
            x: 10
            y: 5
            width: parent.width - 20
            height: 1
            color: Theme.border
        }
    }
    Item {
        width: menu.width
        height: localHeader.implicitHeight + 6
        SectionHeader {
            id: localHeader
            text: "Local (sur cet ordinateur)"
        }
    }
    Repeater {
        model: menu.controller ? menu.controller.localModels : []
        delegate: ChoiceRow {
            required property var modelData
            objectName: "model:" + modelData.name
            icon: modelData.icon
            title: modelData.title
            selected: modelData.selected
            // Closed first: the choice rebuilds the rows, this one included.
            onChosen: {
                const chosen = modelData.name
                const controller = menu.controller
                menu.close()
                controller.chooseModel(chosen)
            }
        }
    }
    PlainText {
        objectName: "noLocalModel"
        visible: menu.controller !== null && menu.controller.localModels.length === 0
        x: 12
        width: menu.width - 24
        text: "Aucun modele local sur cet ordinateur"
        font.pixelSize: 11
        color: Theme.textTertiary
    }
}
