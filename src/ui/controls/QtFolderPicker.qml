import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs.quickimpl as DialogsImpl
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Korvu.Controls

// Qt's folder picker as the window draws it (FolderPickerFace puts it in place of Qt's own):
// the path as buttons, a field for a typed path (Ctrl+L), the subfolders, and the two buttons
// that FolderPickerDialog names. Qt's picker keeps a row chosen after each move, the first
// subfolder by default; a path typed in the field chooses that folder itself, until a row is
// chosen by hand or another folder is opened. A typed path that names no folder (a file, a path
// that does not exist) is refused with a line under the path, the field kept as typed, and
// "Choisir" waits; "~" is the home. The picker is a modal sheet of the window (PickerSheet).
DialogsImpl.FolderDialogImpl {
    id: control

    // The folder typed in the field, while it stands chosen; empty otherwise.
    property url typedFolder
    // What was typed in the field and not yet opened or given up; the path it names, expanded.
    property string typed: ""
    readonly property string typedPath: typed !== "" ? FolderPickerFace.expanded(typed) : ""
    readonly property bool typedRefused: typed !== "" && !FolderPickerFace.isFolder(typedPath)
    // Why the typed path was refused, shown under the path.
    property string refusal: ""

    // Read by the window as a sheet's.
    readonly property bool shown: visible
    readonly property int level: asSheet.level

    function refuseTyped() {
        refusal = FolderPickerFace.isFile(typedPath)
                ? "Ce chemin mène à un fichier, pas à un dossier."
                : "Aucun dossier n'existe à ce chemin."
    }
    // The path typed is kept in the field, shown again if the field hid as the focus left it.
    function keepTyped() {
        if (typed === "" || !typedRefused)
            return
        refuseTyped()
        crumbs.textField.text = typed
        crumbs.textField.visible = true
        crumbs.contentItem.visible = false
    }
    // Typed or chosen by hand: the typed path is given up.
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

    // A local path without its trailing slashes, the root's own kept.
    function bare(path) {
        let trimmed = path
        while (trimmed.length > 1 && trimmed.endsWith("/"))
            trimmed = trimmed.slice(0, -1)
        return trimmed
    }
    function localPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : ""
    }

    // After Return in the path field: the folder typed, once open, is the one chosen.
    function chooseTyped(typed) {
        if (bare(localPath(currentFolder)) !== typed)
            return
        typedFolder = currentFolder
        // Qt's picker gives its first row the focus as it opens a folder, which shows the
        // field again when it had just hidden it: the path goes back to its buttons.
        crumbs.textField.visible = false
        crumbs.contentItem.visible = true
        rows.currentIndex = -1
        rows.forceActiveFocus()
        // Set anew, so that "Choisir" follows the field's hiding.
        selectedFolder = ""
        selectedFolder = typedFolder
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

    DialogsImpl.FolderDialogImpl.folderDialogListView: rows
    DialogsImpl.FolderDialogImpl.breadcrumbBar: crumbs

    onCurrentFolderChanged: {
        if (typedFolder.toString() !== "" && currentFolder !== typedFolder)
            typedFolder = ""
        if (typed !== ""
                && FolderPickerFace.urlOf(typedPath).toString() !== currentFolder.toString())
            forgetTyped()
    }
    onAboutToShow: forgetTyped()

    background: Rectangle {
        implicitWidth: 600
        implicitHeight: 420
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
            width: parent.width - 32
            text: control.title
            visible: text !== ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        DialogsImpl.FolderBreadcrumbBar {
            id: crumbs
            objectName: "folderPath"
            width: control.width - 32
            implicitHeight: 30
            dialog: control
            upButtonSpacing: 8
            padding: 0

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
                id: up
                width: 30
                height: 30
                focusPolicy: Qt.TabFocus
                // The root has no parent.
                enabled: control.bare(control.localPath(control.currentFolder)) !== "/"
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
                objectName: "typedPath"
                // The picker fills it with the open folder's path when it shows it.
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
                // A path that names no folder is refused here, before the picker reads it.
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
                        control.refuseTyped()
                        return
                    }
                    text = control.typedPath
                    control.typed = ""
                }
                // Runs before the picker opens the typed folder: what it opened is read after.
                onAccepted: {
                    const typed = control.bare(text)
                    Qt.callLater(() => control.chooseTyped(typed))
                }
                // The focus left the field, which the picker then hides: a refused path stays.
                onVisibleChanged: if (!visible) Qt.callLater(control.keepTyped)
            }
        }
        FailureLine {
            objectName: "folderPathRefusal"
            width: control.width - 32
            text: control.refusal
        }
    }

    contentItem: ListView {
        id: rows
        objectName: "folderDialogListView"
        clip: true
        focus: true
        // Tab comes back to the rows from the buttons.
        activeFocusOnTab: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The list is one stop of Tab: its rows are reached by the arrows, which move the
        // current row; the keys stay on it, with its ring, and the list follows it.
        // The keys are on the list, the last row reached by them; a click takes the ring away.
        property bool byKeys: false
        // A row chosen by the keys replaces the typed folder.
        Keys.onPressed: event => {
            control.typedFolder = ""
            control.forgetTyped()
            byKeys = true
            event.accepted = false
        }
        onCurrentIndexChanged: if (byKeys && activeFocus && currentItem)
                                   currentItem.forceActiveFocus(Qt.TabFocusReason)
        // Reached by Tab: at the current row.
        onActiveFocusChanged: {
            if (activeFocus && currentItem && !currentItem.activeFocus) {
                byKeys = true
                positionViewAtIndex(currentIndex, ListView.Contain)
                currentItem.forceActiveFocus(Qt.TabFocusReason)
            }
        }

        model: FolderListModel {
            folder: control.currentFolder
            showFiles: false
            sortCaseSensitive: false
        }
        delegate: DialogsImpl.FileDialogDelegate {
            id: row
            required property int index
            required property string fileName
            required property url fileUrl

            objectName: "folderDialogDelegate" + index
            width: ListView.view.width
            implicitHeight: 34
            leftPadding: 16
            rightPadding: 16
            dialog: control
            file: fileUrl
            highlighted: ListView.isCurrentItem && control.typedFolder.toString() === ""
                         && control.typed === ""
            // No stop of Tab of its own: the list is one.
            focusPolicy: Qt.NoFocus
            text: fileName
            Accessible.name: TextBounds.name(fileName)
            Accessible.selectable: true
            Accessible.selected: highlighted
            // Pressed over the bus as by a click: the row is the folder chosen.
            Accessible.onPressAction: {
                row.clicked()
                rows.currentIndex = row.index
                control.selectedFolder = row.fileUrl
            }
            onClicked: {
                control.typedFolder = ""
                control.forgetTyped()
                rows.byKeys = false
            }

            contentItem: Row {
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder"
                    color: row.highlighted ? Theme.accent : Theme.textSecondary
                    pointSize: 13
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.fileName
                    font.pixelSize: 13
                    color: Theme.text
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                color: row.highlighted ? Theme.accentSoft
                                       : row.hovered ? Theme.surfaceHover : "transparent"
            }
            FocusRing {
                anchors.margins: 2
                visible: row.ListView.isCurrentItem && rows.activeFocus && rows.byKeys
            }
        }
    }

    footer: DialogButtonBox {
        standardButtons: control.standardButtons
        alignment: Qt.AlignRight
        spacing: 10
        padding: 14
        background: Item {}
        delegate: SheetButton {
            prominent: DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole
            // A typed path that names no folder is never traded for another folder.
            enabled: !prominent || !control.typedRefused
            // Tab goes round back to the rows from the last button.
            Keys.onTabPressed: event => {
                event.accepted = DialogButtonBox.buttonRole === DialogButtonBox.RejectRole
                if (event.accepted)
                    rows.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        // Before the picker reads what is chosen: the typed folder, while it stands.
        onClicked: button => {
            if (button !== standardButton(T.Dialog.Open))
                return
            if (control.typed !== "" && !control.typedRefused)
                control.selectedFolder = FolderPickerFace.urlOf(control.typedPath)
            else if (control.typedFolder.toString() !== "")
                control.selectedFolder = control.typedFolder
        }
    }
}
