import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs.quickimpl as DialogsImpl
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Korvu.Controls

// Qt's files picker as the window draws it (FilesPickerFace puts it in place of Qt's own): the
// path as buttons, the files, the name filters and the two buttons that FilesPickerDialog
// names. Several files can be chosen: a click chooses one, Ctrl+click adds or removes one,
// Shift+click chooses a run; Shift with the arrows extends the run, Ctrl+Space adds or removes
// the current file, Ctrl+A chooses every file. A double click or Return opens a folder, or
// takes the files chosen. Qt's picker gives back one file: the others go through the face.
// A typed path that names nothing is refused with a line under the path, the field kept as
// typed; "~" is the home. The picker is a modal sheet of the window (PickerSheet).
DialogsImpl.FileDialogImpl {
    id: control

    // What was typed in the field and not yet opened or given up; the path it names, expanded.
    property string typed: ""
    readonly property string typedPath: typed !== "" ? FolderPickerFace.expanded(typed) : ""
    readonly property bool typedRefused: typed !== "" && !FolderPickerFace.isFolder(typedPath)
                                         && !FolderPickerFace.isFile(typedPath)
    // Why the typed path was refused, shown under the path.
    property string refusal: ""

    // Read by the window as a sheet's.
    readonly property bool shown: visible
    readonly property int level: asSheet.level

    // The path typed is kept in the field, shown again if the field hid as the focus left it.
    function keepTyped() {
        if (typed === "" || !typedRefused)
            return
        refusal = "Aucun fichier ni dossier n'existe à ce chemin."
        crumbs.textField.text = typed
        crumbs.textField.visible = true
        crumbs.contentItem.visible = false
    }
    function forgetTyped() {
        typed = ""
        refusal = ""
        if (crumbs.textField.visible && !crumbs.textField.activeFocus) {
            crumbs.textField.visible = false
            crumbs.contentItem.visible = true
        }
    }

    PickerSheet {
        id: asSheet
        dialog: control
        face: control.background
    }

    // The files chosen, as URL texts: folders are opened, never chosen.
    property var chosen: []
    // Where a run chosen with Shift starts.
    property int anchorRow: -1
    // Set while the face moves the current row itself.
    property bool steering: false

    function isDir(row) {
        return folderModel.isFolder(row)
    }
    function urlOf(row) {
        return folderModel.get(row, "fileUrl").toString()
    }
    function isChosen(url) {
        return chosen.indexOf(url.toString()) >= 0
    }
    function rowFiles(first, last) {
        const files = []
        for (let row = Math.min(first, last); row <= Math.max(first, last); ++row)
            if (row >= 0 && row < folderModel.count && !isDir(row))
                files.push(urlOf(row))
        return files
    }
    // One row made current, the choice following `how`: "one", "toggle" or "run".
    function choose(row, how) {
        if (row < 0 || row >= folderModel.count)
            return
        steering = true
        rows.currentIndex = row
        rows.positionViewAtIndex(row, ListView.Contain)
        steering = false
        const url = urlOf(row)
        if (how === "run" && anchorRow >= 0) {
            chosen = rowFiles(anchorRow, row)
        } else if (how === "toggle") {
            if (!isDir(row))
                chosen = isChosen(url) ? chosen.filter(u => u !== url) : chosen.concat([url])
            anchorRow = row
        } else {
            chosen = isDir(row) ? [] : [url]
            anchorRow = row
        }
        selectedFile = url
    }
    function chooseAll() {
        chosen = rowFiles(0, folderModel.count - 1)
    }
    // A folder opens; a file alone or the files chosen are taken.
    function openOrTake(row) {
        if (row < 0 || row >= folderModel.count)
            return
        if (isDir(row)) {
            currentFolder = folderModel.get(row, "fileUrl")
            return
        }
        if (!isChosen(urlOf(row)))
            choose(row, "one")
        const open = buttons.standardButton(T.Dialog.Open)
        if (open)
            open.clicked()
    }
    function keyPressed(event) {
        // A held key acts once; one held since before the chooser opened, not at all.
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                && !KeyPresses.fresh()) {
            event.accepted = true
            return
        }
        const row = rows.currentIndex
        const shift = event.modifiers & Qt.ShiftModifier
        const ctrl = event.modifiers & Qt.ControlModifier
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            const next = row + (event.key === Qt.Key_Down ? 1 : -1)
            if (anchorRow < 0)
                anchorRow = Math.max(0, row)
            choose(Math.max(0, Math.min(folderModel.count - 1, next)), shift ? "run" : "one")
        } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            choose(event.key === Qt.Key_Home ? 0 : folderModel.count - 1, shift ? "run" : "one")
        } else if (event.key === Qt.Key_Space) {
            choose(Math.max(0, row), ctrl ? "toggle" : "one")
        } else if (event.key === Qt.Key_A && ctrl) {
            chooseAll()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            openOrTake(row)
        } else {
            return
        }
        event.accepted = true
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 0
    modal: true
    standardButtons: T.Dialog.Open | T.Dialog.Cancel

    DialogsImpl.FileDialogImpl.buttonBox: buttons
    DialogsImpl.FileDialogImpl.nameFiltersComboBox: filters
    DialogsImpl.FileDialogImpl.fileDialogListView: rows
    DialogsImpl.FileDialogImpl.breadcrumbBar: crumbs
    DialogsImpl.FileDialogImpl.fileNameLabel: fileNameLabel
    DialogsImpl.FileDialogImpl.fileNameTextField: fileNameField

    // Another folder: nothing chosen there yet.
    onCurrentFolderChanged: {
        chosen = []
        anchorRow = -1
        if (typed !== "")
            forgetTyped()
    }
    // Shown again: the current file stands chosen only while it is the one Qt's picker would
    // take (its button follows that file); a choice left by a cancelled showing is gone.
    onAboutToShow: {
        forgetTyped()
        const row = rows.currentIndex
        const url = row >= 0 && row < folderModel.count && !isDir(row) ? urlOf(row) : ""
        chosen = url !== "" && url === selectedFile.toString() ? [url] : []
        anchorRow = row
        FilesPickerFace.leave([])
    }

    background: Rectangle {
        implicitWidth: 640
        implicitHeight: 440
        color: Theme.panel
        radius: Theme.R.lg
        border.color: Theme.border
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    header: Column {
        padding: 16
        spacing: 10
        PlainText {
            objectName: "filesPickerTitle"
            width: parent.width - 32
            text: control.title
            visible: text !== ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        DialogsImpl.FolderBreadcrumbBar {
            id: crumbs
            objectName: "filesPath"
            width: control.width - 32
            implicitHeight: 30
            dialog: control
            upButtonSpacing: 8
            padding: 0
            KeyNavigation.tab: rows

            background: Rectangle {
                color: Theme.bg
                radius: Theme.R.sm
                border.color: Theme.border
            }
            contentItem: ListView {
                currentIndex: crumbs.currentIndex
                model: crumbs.contentModel
                orientation: ListView.Horizontal
                snapMode: ListView.SnapToItem
                highlightMoveDuration: 0
                interactive: false
                clip: true
            }
            buttonDelegate: T.AbstractButton {
                id: crumb
                required property int index
                required property string folderName
                text: folderName
                implicitWidth: crumbLabel.implicitWidth + 12
                implicitHeight: 30
                // The open folder's own button opens nothing.
                enabled: 2 * index !== crumbs.count - 1
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: if (enabled) clicked()
                PlainText {
                    id: crumbLabel
                    anchors.centerIn: parent
                    text: crumb.text
                    font.pixelSize: 12
                    color: crumb.hovered ? Theme.text : Theme.textSecondary
                    Accessible.ignored: true
                }
            }
            separatorDelegate: PlainText {
                text: "›"
                height: 30
                verticalAlignment: Text.AlignVCenter
                color: Theme.textTertiary
            }
            upButton: T.AbstractButton {
                width: 30
                height: 30
                focusPolicy: Qt.TabFocus
                // The root has no parent.
                enabled: control.currentFolder.toString() !== "file:///"
                Accessible.role: Accessible.Button
                Accessible.name: "Dossier parent"
                Accessible.onPressAction: if (enabled) clicked()
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "chevron.left"
                    color: Theme.textSecondary
                    pointSize: 12
                }
            }
            textField: TextField {
                color: Theme.text
                selectionColor: Theme.accent
                selectedTextColor: Theme.bg
                font.pixelSize: 12
                Accessible.name: "Chemin du dossier"
                background: Rectangle {
                    color: Theme.bg
                    radius: Theme.R.sm
                    border.color: Theme.accent
                }
                onTextEdited: {
                    control.typed = text
                    control.refusal = ""
                }
                // A path that names nothing is refused here, before the picker reads it.
                Keys.onReturnPressed: event => typedReturned(event)
                Keys.onEnterPressed: event => typedReturned(event)
                Keys.onEscapePressed: event => {
                    control.forgetTyped()
                    event.accepted = false
                }
                function typedReturned(event) {
                    if (control.typed === "") {
                        event.accepted = false
                        return
                    }
                    event.accepted = control.typedRefused
                    if (control.typedRefused) {
                        control.keepTyped()
                        return
                    }
                    text = control.typedPath
                    control.typed = ""
                }
                // The focus left the field, which the picker then hides: a refused path stays.
                onVisibleChanged: if (!visible) Qt.callLater(control.keepTyped)
            }
        }
        FailureLine {
            objectName: "filesPathRefusal"
            width: control.width - 32
            text: control.refusal
        }
    }

    contentItem: ListView {
        id: rows
        objectName: "fileDialogListView"
        clip: true
        focus: true
        // Tab comes back to the rows from the buttons.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Keys.onPressed: event => control.keyPressed(event)
        // Qt's picker makes its first row current as a folder opens: that file stands chosen,
        // as in Qt's own picker.
        onCurrentIndexChanged: {
            if (!control.steering && currentIndex >= 0 && currentIndex < folderModel.count) {
                control.chosen = control.isDir(currentIndex) ? [] : [control.urlOf(currentIndex)]
                control.anchorRow = currentIndex
            }
        }

        model: FolderListModel {
            id: folderModel
            folder: control.currentFolder
            nameFilters: control.selectedNameFilter.globs
            showDirsFirst: true
            sortCaseSensitive: false
        }
        delegate: DialogsImpl.FileDialogDelegate {
            id: row
            required property int index
            required property string fileName
            required property url fileUrl
            required property bool fileIsDir

            readonly property bool chosen: control.chosen.indexOf(fileUrl.toString()) >= 0

            objectName: "fileDialogDelegate" + index
            width: ListView.view.width
            implicitHeight: 34
            leftPadding: 16
            rightPadding: 16
            dialog: control
            file: fileUrl
            highlighted: chosen || (fileIsDir && ListView.isCurrentItem)
            text: fileName
            Accessible.name: TextBounds.name(fileName)
            Accessible.selectable: !fileIsDir
            Accessible.selected: chosen
            // Pressed over the bus: a folder opens, a file is the one chosen, as by a click.
            Accessible.onPressAction: {
                control.forgetTyped()
                if (row.fileIsDir)
                    control.openOrTake(row.index)
                else
                    control.choose(row.index, "one")
            }
            KeyNavigation.backtab: crumbs
            KeyNavigation.tab: filters
            // The row's keys are the list's: Return is not Qt's single file.
            Keys.onPressed: event => control.keyPressed(event)
            Keys.onReleased: event => {
                event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                 || event.key === Qt.Key_Space
            }

            // Clicks are the face's, with their keys held: Qt's row knows one file only.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onClicked: mouse => {
                    control.forgetTyped()
                    rows.forceActiveFocus()
                    control.choose(row.index, (mouse.modifiers & Qt.ShiftModifier) ? "run"
                                   : (mouse.modifiers & Qt.ControlModifier) ? "toggle" : "one")
                }
                onDoubleClicked: mouse => {
                    if (!(mouse.modifiers & (Qt.ShiftModifier | Qt.ControlModifier)))
                        control.openOrTake(row.index)
                }
            }

            contentItem: Row {
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.fileIsDir ? "folder" : "doc"
                    color: row.highlighted ? Theme.accent : Theme.textSecondary
                    pointSize: 13
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.availableWidth - 21
                    text: row.fileName
                    font.pixelSize: 13
                    color: Theme.text
                    elide: Text.ElideMiddle
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                color: row.highlighted ? Theme.accentSoft
                                       : row.hovered ? Theme.surfaceHover : "transparent"
            }
        }
    }

    footer: Item {
        implicitWidth: footerRow.implicitWidth + 28
        implicitHeight: footerRow.implicitHeight + 28

        // Asked for by Qt's picker (it must exist), used only to save a file.
        T.Label {
            id: fileNameLabel
            visible: false
            textFormat: Text.PlainText
        }
        TextField {
            id: fileNameField
            visible: false
        }

        Row {
            id: footerRow
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            ComboBox {
                id: filters
                objectName: "nameFilters"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(260, footerRow.width - buttons.implicitWidth - 10)
                model: control.nameFilters
                font.pixelSize: 12
                Accessible.name: "Fichiers montres"
                // The window's colours, in the field and in its list.
                palette.button: Theme.bg
                palette.buttonText: Theme.text
                palette.window: Theme.panel
                palette.windowText: Theme.text
                palette.base: Theme.bg
                palette.text: Theme.text
                palette.light: Theme.surfaceHover
                palette.midlight: Theme.surfaceHover
                palette.mid: Theme.border
                palette.dark: Theme.border
                palette.highlight: Theme.accentSoft
                palette.highlightedText: Theme.text
            }
            Item {
                width: footerRow.width - filters.width - buttons.implicitWidth - 20
                height: 1
            }
            DialogButtonBox {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                standardButtons: control.standardButtons
                alignment: Qt.AlignRight
                spacing: 10
                padding: 0
                background: Item {}
                delegate: SheetButton {
                    prominent: DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole
                    objectName: prominent ? "filesPickerAccept" : "filesPickerReject"
                    // Tab goes round back to the rows from the last button.
                    Keys.onTabPressed: event => {
                        event.accepted = !prominent
                        if (event.accepted)
                            rows.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
                // Before the picker reads its one file: every file chosen is left for the
                // picker that showed the face, and that file is one of them.
                onClicked: button => {
                    if (button !== standardButton(T.Dialog.Open))
                        return
                    const files = []
                    for (let row = 0; row < folderModel.count; ++row)
                        if (!control.isDir(row) && control.isChosen(control.urlOf(row)))
                            files.push(folderModel.get(row, "fileUrl"))
                    FilesPickerFace.leave(files)
                    if (files.length > 0 && !control.isChosen(control.selectedFile))
                        control.selectedFile = files[files.length - 1]
                }
            }
        }
    }
}
