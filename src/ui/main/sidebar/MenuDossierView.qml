import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A project's folder menu: the folder colours (not for "Discussions"), then "Nouvelle
// conversation" and "Reglages". A swatch keeps the menu open; an entry closes it first.
Item {
    id: menu

    property bool personnalisable: true
    property string couleurActuelle

    signal couleurChoisie(string name)
    signal nouvelleConversation
    signal reglages

    readonly property var swatches: {
        const list = [{
                "name": "",
                "color": "transparent",
                "help": "Par defaut"
            }]
        for (const entry of Theme.dossierCouleurs)
            list.push({
                          "name": entry.name,
                          "color": entry.color,
                          "help": entry.name.charAt(0).toUpperCase() + entry.name.slice(1)
                      })
        return list
    }

    width: 216
    implicitHeight: column.implicitHeight + 10
    Accessible.role: Accessible.PopupMenu
    Accessible.name: "Menu du dossier"

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Theme.border
    }
    Column {
        id: column
        y: 5
        width: parent.width
        spacing: 1
        Column {
            objectName: "colourSection"
            visible: menu.personnalisable
            width: parent.width
            leftPadding: 10
            rightPadding: 10
            topPadding: 9
            bottomPadding: 8
            spacing: 8
            PlainText {
                text: "COULEUR DU DOSSIER"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.5
                color: Theme.textTertiary
            }
            Grid {
                columns: 5
                columnSpacing: 7
                rowSpacing: 7
                Repeater {
                    model: menu.swatches
                    delegate: T.AbstractButton {
                        id: swatch
                        required property var modelData
                        readonly property bool selected: menu.couleurActuelle === modelData.name
                        objectName: "swatch_" + (modelData.name === "" ? "none" : modelData.name)
                        width: 23
                        height: 23
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.RadioButton
                        Accessible.onPressAction: if (enabled) clicked()
                        Accessible.name: modelData.help
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Keys.onReturnPressed: clicked()
                        onClicked: menu.couleurChoisie(modelData.name)
                        contentItem: Item {
                            Rectangle {
                                anchors.centerIn: parent
                                width: 17
                                height: 17
                                radius: 8.5
                                color: swatch.modelData.color
                                border.width: swatch.modelData.name === "" ? 1 : 0
                                border.color: Theme.textTertiary
                            }
                            Rectangle {
                                objectName: "selectionRing"
                                visible: swatch.selected
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: 1.5
                                border.color: Theme.text
                            }
                        }
                        HoverHandler {
                            id: swatchHover
                        }
                        SecondaryClick {}
                        PlainToolTip {
                            visible: swatchHover.hovered
                            text: swatch.modelData.help
                        }
                        FocusRing {}
                    }
                }
            }
        }
        Rectangle {
            visible: menu.personnalisable
            width: parent.width
            height: 1
            color: Theme.border
        }
        Repeater {
            model: [{
                    "id": "nv",
                    "icon": "plus.bubble",
                    "title": "Nouvelle conversation"
                }, {
                    "id": "reg",
                    "icon": "gearshape",
                    "title": "Reglages"
                }]
            delegate: HoverRowButton {
                id: entry
                required property var modelData
                objectName: "entry_" + modelData.id
                x: 5
                width: column.width - 10
                name: modelData.title
                background: Rectangle {
                    radius: Theme.R.sm
                    color: entry.hovering ? Theme.surfaceHover : "transparent"
                }
                contentItem: Item {
                    implicitHeight: entryLine.implicitHeight + 12
                    Row {
                        id: entryLine
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 7
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.modelData.icon
                            pointSize: 10
                            color: Theme.textSecondary
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.title
                            font.pixelSize: 12
                            Accessible.ignored: true
                        }
                    }
                }
                onClicked: modelData.id === "nv" ? menu.nouvelleConversation() : menu.reglages()
            }
        }
    }
}
