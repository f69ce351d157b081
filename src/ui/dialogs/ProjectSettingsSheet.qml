import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Dialogs

// One project's settings: name, instructions and model, kept on "Enregistrer"; the folder
// colour and the reference files, written at each click. `finished` asks the presenter to
// close the sheet.
Item {
    id: sheet

    property ProjectSettingsForm form: null

    signal finished

    // A record that cannot be read is never written over from here.
    readonly property bool writable: form !== null && form.recordNotice === ""

    // A record that could not be written keeps the sheet open, saying why.
    function save() {
        if (form.save())
            sheet.finished()
    }

    implicitWidth: 460
    implicitHeight: 580

    Column {
        id: content
        x: 24
        width: parent.width - 48
        spacing: 0

        Column {
            width: parent.width
            topPadding: 20
            bottomPadding: 18
            spacing: 6
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 44
                height: 44
                radius: 22
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "gearshape.fill"
                    pointSize: 17
                    color: Theme.accent
                }
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Reglages du projet"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 12
            SectionLabel {
                text: "Nom"
            }
            FormTextField {
                objectName: "settingsNameField"
                width: parent.width
                placeholderText: "Nom du projet"
                Accessible.name: "Nom"
                text: sheet.form ? sheet.form.name : ""
                onTextEdited: sheet.form.name = text
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 12
            SectionLabel {
                text: "Instructions systeme"
            }
            FormTextArea {
                objectName: "settingsDescription"
                width: parent.width
                height: 100
                accessibleName: "Instructions systeme"
                text: sheet.form ? sheet.form.description : ""
                onEdited: text => {
                    if (sheet.form)
                        sheet.form.description = text
                }
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 12
            SectionLabel {
                text: "Modele"
            }
            ThemedDropdown {
                objectName: "settingsModel"
                width: 230
                options: sheet.form ? sheet.form.modelOptions : []
                selection: sheet.form ? sheet.form.model : ""
                display: option => sheet.form ? sheet.form.modelLabel(option) : option
                onChosen: option => sheet.form.model = option
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 12
            SectionLabel {
                text: "Couleur du dossier"
            }
            Row {
                spacing: 8
                ColourSwatch {
                    objectName: "colour:"
                    text: "Par defaut"
                    isDefault: true
                    selected: sheet.form !== null && sheet.form.couleur === ""
                    enabled: sheet.writable
                    onClicked: sheet.form.setColour("")
                }
                Repeater {
                    model: Theme.dossierCouleurs
                    delegate: ColourSwatch {
                        required property var modelData
                        objectName: "colour:" + modelData.name
                        text: modelData.name.charAt(0).toUpperCase() + modelData.name.slice(1)
                        fill: modelData.color
                        selected: sheet.form !== null && sheet.form.couleur === modelData.name
                        enabled: sheet.writable
                        onClicked: sheet.form.setColour(modelData.name)
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 10
            Item {
                width: parent.width
                height: addFiles.height
                SectionLabel {
                    objectName: "referenceFilesLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Fichiers de reference (" + (sheet.form ? sheet.form.referenceCount : 0) + ")"
                }
                IconButton {
                    id: addFiles
                    objectName: "addReferenceFiles"
                    x: parent.width - width
                    systemName: "plus"
                    size: 10
                    side: 20
                    tint: Theme.accent
                    help: "Ajouter des fichiers"
                    action: () => filePicker.open()
                }
            }
            Flickable {
                id: filesScroll
                objectName: "referenceFiles"
                readonly property real availableWidth: width
                width: parent.width
                height: 90
                contentHeight: fileRows.height
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                // One stop of Tab; the arrows go from row to row.
                OneTabStop {
                    view: filesScroll
                }
                Column {
                    id: fileRows
                    width: filesScroll.availableWidth
                    spacing: 3
                    PlainText {
                        visible: !sheet.form || sheet.form.referenceCount === 0
                        width: parent.width
                        text: "Aucun fichier. Ils sont joints au contexte de chaque message."
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                    Repeater {
                        model: sheet.form ? sheet.form.referenceFiles : []
                        delegate: Item {
                            id: fileRow
                            required property var modelData
                            objectName: "reference:" + modelData.name
                            width: filesScroll.availableWidth
                            height: 22
                            SymbolIcon {
                                id: fileIcon
                                objectName: "referenceSymbol"
                                anchors.verticalCenter: parent.verticalCenter
                                name: fileRow.modelData.symbol
                                pointSize: 10
                                color: Theme.textSecondary
                            }
                            PlainText {
                                anchors.left: fileIcon.right
                                anchors.leftMargin: 5
                                anchors.right: sizeText.left
                                anchors.rightMargin: 5
                                anchors.verticalCenter: parent.verticalCenter
                                text: fileRow.modelData.name
                                elide: Text.ElideRight
                                font.pixelSize: 11
                            }
                            PlainText {
                                id: sizeText
                                objectName: "referenceSize"
                                anchors.right: removeFile.left
                                anchors.rightMargin: 5
                                anchors.verticalCenter: parent.verticalCenter
                                text: fileRow.modelData.sizeText
                                font.pixelSize: 9
                                color: Theme.textTertiary
                            }
                            IconButton {
                                id: removeFile
                                objectName: "removeReference"
                                x: parent.width - width
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "xmark"
                                size: 9
                                side: 20
                                help: "Retirer du projet"
                                // Named after its row: every row has one.
                                Accessible.name: "Retirer " + TextBounds.isolated(fileRow.modelData.name) + " du projet"
                                action: () => sheet.form.removeFile(fileRow.modelData.name)
                            }
                        }
                    }
                }
            }
        }
    }
    FailureLine {
        objectName: "settingsSaveError"
        x: 24
        width: parent.width - 48
        y: parent.height - 28 - buttons.height - height
        text: !sheet.form ? "" : sheet.form.recordNotice !== "" ? sheet.form.recordNotice
                                                                : sheet.form.saveError
    }
    Item {
        x: 24
        width: parent.width - 48
        y: parent.height - 20 - height
        height: buttons.height
        BorderlessButton {
            objectName: "revealProjectFolder"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "folder"
            text: "Dossier du projet"
            onClicked: sheet.form.revealFolder()
        }
        Row {
            id: buttons
            x: parent.width - width
            spacing: 8
            SheetButton {
                objectName: "closeProjectSettings"
                text: "Fermer"
                onClicked: sheet.finished()
            }
            SheetButton {
                objectName: "saveProjectSettings"
                text: "Enregistrer"
                prominent: true
                enabled: sheet.writable
                onClicked: sheet.save()
            }
        }
    }
    DefaultKey {
        sheet: sheet
        active: sheet.form !== null && sheet.writable
        onPressed: sheet.save()
    }

    PickerLoader {
        id: filePicker
        objectName: "settingsFilesPicker"
        onPicked: urls => sheet.form.importFiles(urls)
    }
}
