import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Dialogs

// The form that creates a project: name, instructions, model, workspace and reference files.
// begin() prepares it as the sheet opens, focusName() once it shows; `finished` asks the
// presenter to close it.
Item {
    id: sheet

    property NewProjectForm form: null
    property var availableModels: []

    signal finished

    // An empty form each time the sheet opens; typing goes to the name once it is shown.
    function begin() {
        form.reset(availableModels)
    }
    function focusName() {
        nameField.forceActiveFocus()
    }
    function create() {
        if (!form.canCreate)
            return
        // A project the store could not make leaves the sheet open on its failure line.
        if (form.create() !== "")
            sheet.finished()
    }

    implicitWidth: 460
    implicitHeight: 640

    Column {
        id: content
        x: 24
        width: parent.width - 48
        spacing: 0

        Column {
            width: parent.width
            topPadding: 22
            bottomPadding: 20
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                radius: 24
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "folder.badge.plus"
                    pointSize: 20
                    color: Theme.accent
                }
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Nouveau projet"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Chaque projet a son propre workspace isole."
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 14
            SectionLabel {
                text: "Nom du projet"
            }
            FormTextField {
                id: nameField
                objectName: "projectNameField"
                width: parent.width
                placeholderText: "Ex: Site vitrine"
                Accessible.name: "Nom du projet"
                text: sheet.form ? sheet.form.name : ""
                onTextEdited: sheet.form.name = text
            }
        }
        Column {
            width: parent.width
            spacing: 5
            bottomPadding: 14
            SectionLabel {
                text: "Instructions systeme (optionnel)"
            }
            FormTextArea {
                objectName: "projectDescription"
                width: parent.width
                height: 80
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
            bottomPadding: 14
            SectionLabel {
                text: "Modele"
            }
            ThemedDropdown {
                objectName: "projectModel"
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
            bottomPadding: 14
            SectionLabel {
                text: "Workspace"
            }
            Row {
                visible: sheet.form !== null && sheet.form.workspaceFolder === ""
                spacing: 8
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Nouveau dossier isole"
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
                LinkButton {
                    objectName: "chooseWorkspaceFolder"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "ou choisir un dossier existant..."
                    onClicked: folderPicker.open()
                }
            }
            Rectangle {
                visible: sheet.form !== null && sheet.form.workspaceFolder !== ""
                width: parent.width
                height: 30
                radius: Theme.R.sm
                color: Theme.surface
                border.color: Theme.border
                SymbolIcon {
                    id: folderIcon
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder.badge.gearshape"
                    pointSize: 11
                    color: Theme.accent
                }
                PlainText {
                    objectName: "workspaceFolderPath"
                    anchors.left: folderIcon.right
                    anchors.leftMargin: 6
                    anchors.right: clearFolder.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.form ? sheet.form.workspaceFolder : ""
                    elide: Text.ElideLeft
                    font.family: "monospace"
                    font.pixelSize: 11
                }
                IconButton {
                    id: clearFolder
                    objectName: "clearWorkspaceFolder"
                    x: parent.width - 4 - width
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    size: 9
                    side: 22
                    help: "Revenir a un dossier isole"
                    action: () => sheet.form.clearFolder()
                }
            }
            PlainText {
                visible: sheet.form !== null && sheet.form.workspaceFolder !== ""
                width: parent.width
                text: "L'agent travaillera directement dans ce dossier, avec les memes garde-fous."
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: Theme.textTertiary
            }
        }
        Column {
            id: filesSection
            width: parent.width
            spacing: 5
            bottomPadding: 14
            SectionLabel {
                text: "Fichiers de reference (optionnel)"
            }
            BorderedButton {
                objectName: "pickReferenceFiles"
                symbol: "paperclip"
                text: sheet.form && sheet.form.pickedFileNames.length > 0
                      ? "Ajouter d'autres fichiers" : "Choisir des fichiers..."
                onClicked: filePicker.open()
            }
            // The picked files scroll in what the sheet leaves above its buttons.
            Flickable {
                id: pickedFiles
                objectName: "pickedFiles"
                readonly property real room: buttons.y - 8 - filesSection.y - y
                width: content.width
                height: Math.max(0, Math.min(contentHeight, room))
                contentHeight: fileRows.height
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                // Shown while there is more than the list shows.
                ScrollBar.vertical: ScrollBar {
                    policy: pickedFiles.interactive ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                // One stop of Tab; the arrows go from row to row.
                OneTabStop {
                    view: pickedFiles
                }
                // A row reached by the keys scrolls into sight.
                function reveal(row) {
                    if (row.y < contentY)
                        contentY = row.y
                    else if (row.y + row.height > contentY + height)
                        contentY = row.y + row.height - height
                }
                Column {
                    id: fileRows
                    width: parent.width
                    Repeater {
                        model: sheet.form ? sheet.form.pickedFileNames : []
                        delegate: Item {
                            id: fileRow
                            required property int index
                            required property string modelData
                            objectName: "pickedFile" + index
                            width: fileRows.width
                            height: 22
                            SymbolIcon {
                                id: docIcon
                                anchors.verticalCenter: parent.verticalCenter
                                name: "doc"
                                pointSize: 10
                                color: Theme.textSecondary
                            }
                            PlainText {
                                anchors.left: docIcon.right
                                anchors.leftMargin: 5
                                anchors.right: removeFile.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: fileRow.modelData
                                elide: Text.ElideRight
                                font.pixelSize: 11
                            }
                            IconButton {
                                id: removeFile
                                objectName: "removePickedFile" + fileRow.index
                                // Clear of the scroll bar.
                                x: parent.width - width - 8
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "xmark"
                                size: 9
                                side: 20
                                help: "Retirer " + TextBounds.isolated(fileRow.modelData)
                                action: () => sheet.form.removeFile(fileRow.index)
                                onActiveFocusChanged: if (activeFocus)
                                                          pickedFiles.reveal(fileRow)
                            }
                        }
                    }
                }
            }
        }
    }
    FailureLine {
        objectName: "createProjectError"
        x: 24
        width: parent.width - 48
        y: parent.height - 28 - buttons.height - height
        text: sheet.form ? sheet.form.createError : ""
    }
    Row {
        id: buttons
        x: parent.width - 24 - width
        y: parent.height - 20 - height
        spacing: 8
        SheetButton {
            objectName: "cancelNewProject"
            text: "Annuler"
            onClicked: sheet.finished()
        }
        SheetButton {
            objectName: "createProject"
            text: "Creer le projet"
            prominent: true
            enabled: sheet.form !== null && sheet.form.canCreate
            onClicked: sheet.create()
        }
    }
    DefaultKey {
        sheet: sheet
        onPressed: sheet.create()
    }

    PickerLoader {
        id: folderPicker
        objectName: "workspaceFolderPicker"
        folder: true
        onPicked: urls => sheet.form.chooseFolder(urls[0])
    }
    PickerLoader {
        id: filePicker
        objectName: "referenceFilesPicker"
        onPicked: urls => sheet.form.addFiles(urls)
    }
}
