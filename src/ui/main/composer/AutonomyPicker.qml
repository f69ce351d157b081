import QtQuick
import Korvu.Controls
import Korvu.Composer

// The autonomy popover: three levels of how freely the agent acts. A choice sets the engine's
// flags and closes the popover.
PopoverPanel {
    id: picker

    property ComposerController controller: null

    readonly property var levels: [{
            "level": "lectureSeule",
            "icon": "eye",
            "title": "Lecture seule",
            "warning": false,
            "detail": "L'agent explore, analyse et explique — il ne peut RIEN modifier ni executer. Ideal pour comprendre un projet sans risque."
        }, {
            "level": "demande",
            "icon": "hand.raised",
            "title": "Demande d'abord",
            "warning": false,
            "detail": "L'agent cree et modifie les fichiers librement, mais attend ton accord avant une commande ou une suppression. Le choix sur."
        }, {
            "level": "autonome",
            "icon": "bolt.fill",
            "title": "Autonome",
            "warning": true,
            "detail": "L'agent fait tout sans t'interrompre, du debut a la fin. Revient a « Demande d'abord » au prochain lancement."
        }]

    objectName: "autonomyPicker"
    readonly property PopupName busName: PopupName {
        popup: picker
        name: "Autonomie"
    }
    title: "Comment l'agent travaille"
    width: 320

    Item {
        width: picker.width
        height: header.implicitHeight + 18
        SectionHeader {
            id: header
            y: 12
            text: "Comment l'agent travaille"
        }
    }
    Repeater {
        model: picker.levels
        delegate: ChoiceRow {
            required property var modelData
            objectName: "level:" + modelData.level
            icon: modelData.icon
            title: modelData.title
            detail: modelData.detail
            tint: modelData.warning ? Theme.warning : Theme.accent
            selected: picker.controller !== null
                      && picker.controller.autonomyLevel === modelData.level
            onChosen: {
                const chosen = modelData.level
                const controller = picker.controller
                picker.close()
                controller.chooseAutonomy(chosen)
            }
        }
    }
    PlainText {
        x: 12
        topPadding: 6
        width: picker.width - 24
        text: "Pour une tache importante, l'agent propose de lui-meme son plan et attend ta validation avant d'agir."
        font.pixelSize: 10
        color: Theme.textTertiary
        opacity: 0.8
        wrapMode: Text.Wrap
    }
}
