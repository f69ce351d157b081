import QtQuick
import Korvu.Controls

// Every shared control in its states, on the window background, with swatches of the colour
// tokens: rendered by ControlsTest and saved as a screenshot when asked.
Rectangle {
    id: gallery
    width: 760
    height: 560
    color: Theme.bg

    readonly property var tokens: [
        ["bg", Theme.bg], ["panel", Theme.panel], ["surface", Theme.surface],
        ["surfaceHover", Theme.surfaceHover], ["border", Theme.border],
        ["borderStrong", Theme.borderStrong], ["text", Theme.text],
        ["textSecondary", Theme.textSecondary], ["textTertiary", Theme.textTertiary],
        ["accent", Theme.accent], ["accentSoft", Theme.accentSoft], ["success", Theme.success],
        ["warning", Theme.warning], ["danger", Theme.danger]
    ]

    Column {
        x: 24
        y: 20
        spacing: 14

        PlainText {
            text: "COULEURS"
            font: Theme.sectionLabel
            color: Theme.textTertiary
        }
        Flow {
            width: 712
            spacing: 8
            Repeater {
                model: gallery.tokens
                delegate: Column {
                    required property var modelData
                    spacing: 3
                    Rectangle {
                        objectName: "swatch-" + modelData[0]
                        width: 44
                        height: 26
                        radius: Theme.R.sm
                        color: modelData[1]
                        border.color: Theme.borderStrong
                        border.width: 1
                    }
                    PlainText {
                        text: modelData[0]
                        font.pixelSize: 9
                        color: Theme.textSecondary
                    }
                }
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: Theme.dossierCouleurs
                delegate: Column {
                    required property var modelData
                    spacing: 3
                    Rectangle {
                        objectName: "dossier-" + modelData.name
                        width: 44
                        height: 18
                        radius: 9
                        color: modelData.color
                    }
                    PlainText {
                        text: modelData.name
                        font.pixelSize: 9
                        color: Theme.textSecondary
                    }
                }
            }
            Rectangle {
                objectName: "accentGradient"
                width: 80
                height: 38
                radius: Theme.R.md
                gradient: AccentGradient {}
            }
        }

        PlainText {
            text: "CARTES"
            font: Theme.sectionLabel
            color: Theme.textTertiary
        }
        Row {
            spacing: 16
            Repeater {
                model: [["sm", Theme.R.sm, Theme.surface], ["md", Theme.R.md, Theme.panel],
                        ["lg", Theme.R.lg, Theme.surface], ["xl", Theme.R.xl, Theme.surfaceHover]]
                delegate: Item {
                    required property var modelData
                    width: 150
                    height: 62
                    CardBackground {
                        objectName: "card-" + parent.modelData[0]
                        anchors.fill: parent
                        radius: parent.modelData[1]
                        fill: parent.modelData[2]
                        stroke: Theme.border
                    }
                    PlainText {
                        anchors.centerIn: parent
                        text: "R." + parent.modelData[0]
                        color: Theme.textSecondary
                    }
                }
            }
        }

        PlainText {
            text: "BOUTONS ET ETIQUETTES"
            font: Theme.sectionLabel
            color: Theme.textTertiary
        }
        Row {
            spacing: 10
            IconButton {
                objectName: "iconRest"
                systemName: "doc.plaintext"
            }
            IconButton {
                objectName: "iconHovered"
                systemName: "plus.magnifyingglass"
            }
            IconButton {
                objectName: "iconActive"
                systemName: "sparkles.rectangle.stack"
                isActive: true
            }
            IconButton {
                systemName: "arrow.counterclockwise"
                size: 10
                side: 22
            }
            PillLabel {
                objectName: "pillRest"
                icon: "safari"
                text: "index.html"
            }
            PillLabel {
                objectName: "pillActive"
                icon: "paintbrush"
                text: "Actif"
                active: true
            }
            PillLabel {
                icon: "waveform"
                text: "Teinte"
                active: true
                tint: Theme.warning
            }
        }

        PlainText {
            text: "CHOIX"
            font: Theme.sectionLabel
            color: Theme.textTertiary
        }
        Row {
            spacing: 12
            ThemedDropdown {
                options: ["gemma4:12b", "qwen3:8b"]
                selection: "gemma4:12b"
            }
            ThemedDropdown {
                width: 150
                options: ["un-modele-au-nom-vraiment-tres-long:70b"]
                selection: "un-modele-au-nom-vraiment-tres-long:70b"
            }
            ThemedDropdown {
                options: ["a", "b"]
                selection: "hors liste"
                display: option => "« " + option + " »"
            }
        }
        Row {
            spacing: 12
            ThemedSegmented {
                options: ["Chat", "Split", "Code"]
                selection: 0
            }
            ThemedSegmented {
                objectName: "segmentedSecond"
                options: ["Chat", "Split", "Code"]
                selection: 1
            }
            ThemedSegmented {
                options: ["Chat", "Split", "Code"]
                selection: 5
            }
        }
    }
}
