import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The workspace column: the header with its actions, the filter, the tree of the project's
// files (or the empty state), the launch button and the footer with the file manager and the
// counts. Files dropped anywhere on it are copied to the workspace root. Shows what its
// controller holds; the name sheet, the delete confirmation and the restore point sheets are
// presented by the window from the same controller.
Rectangle {
    id: panel

    property WorkspacePanelController controller: null

    readonly property var launchTarget: controller ? controller.launchTarget : ({})
    readonly property bool hasLaunchTarget: launchTarget.title !== undefined

    color: Theme.panel

    // Each time the panel comes on screen it starts afresh; it follows the disk while it shows.
    onVisibleChanged: {
        if (!controller)
            return
        if (visible)
            controller.appear()
        else
            controller.disappear()
    }
    Component.onCompleted: if (visible && controller) controller.appear()
    Component.onDestruction: if (controller) controller.disappear()

    Column {
        anchors.fill: parent

        // Header
        Item {
            width: parent.width
            height: 44
            PlainText {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "WORKSPACE"
                font.family: Theme.sectionLabel.family
                font.pixelSize: Theme.sectionLabel.pixelSize
                font.weight: Theme.sectionLabel.weight
                font.letterSpacing: 0.6
                color: Theme.textTertiary
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                component HeaderButton: IconButton {
                    size: 11
                    side: 22
                    tint: Theme.textSecondary
                }
                HeaderButton {
                    objectName: "newFileButton"
                    systemName: "doc.badge.plus"
                    help: "Nouveau fichier"
                    action: () => panel.controller.newEntry("", false)
                }
                HeaderButton {
                    objectName: "newFolderButton"
                    systemName: "folder.badge.plus"
                    help: "Nouveau dossier"
                    action: () => panel.controller.newEntry("", true)
                }
                HeaderButton {
                    objectName: "importButton"
                    systemName: "square.and.arrow.down"
                    help: "Importer des fichiers"
                    action: () => importer.open()
                }
                HeaderButton {
                    objectName: "checkpointsButton"
                    systemName: "clock.arrow.circlepath"
                    help: "Points de restauration"
                    action: () => panel.controller.showCheckpoints()
                }
                HeaderButton {
                    objectName: "refreshButton"
                    systemName: "arrow.clockwise"
                    help: "Rafraichir"
                    action: () => panel.controller.reload()
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        // Filter
        Item {
            width: parent.width
            height: filterCard.height + 12
            Item {
                id: filterCard
                x: 8
                y: 6
                width: parent.width - 16
                height: filterField.implicitHeight + 10
                CardBackground {
                    anchors.fill: parent
                    radius: Theme.R.sm
                    fill: Theme.surface
                    stroke: Theme.border
                }
                SymbolIcon {
                    id: loupe
                    x: 7
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    pointSize: 9
                    color: Theme.textTertiary
                }
                TextField {
                    id: filterField
                    objectName: "filterField"
                    anchors.left: loupe.right
                    anchors.leftMargin: 5
                    anchors.right: clearFilter.visible ? clearFilter.left : parent.right
                    anchors.rightMargin: clearFilter.visible ? 5 : 7
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 0
                    background: null
                    placeholderText: "Filtrer les fichiers"
                    placeholderTextColor: Theme.textTertiary
                    font.pixelSize: 11
                    color: Theme.text
                    selectionColor: Theme.accentSoft
                    selectedTextColor: Theme.text
                    Accessible.name: "Filtrer les fichiers"
                    text: panel.controller ? panel.controller.filter : ""
                    onTextEdited: panel.controller.filter = text
                }
                IconButton {
                    id: clearFilter
                    objectName: "clearFilter"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: filterField.text !== ""
                    systemName: "xmark.circle.fill"
                    size: 9
                    side: 16
                    tint: Theme.textTertiary
                    help: "Effacer le filtre"
                    action: () => panel.controller.filter = ""
                }
            }
        }

        // The tree
        ListView {
            id: list
            objectName: "fileTree"
            width: parent.width
            height: parent.height - y - bottom.height
            clip: true
            topMargin: 4
            bottomMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            model: panel.controller ? panel.controller.rows : null
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            Accessible.role: Accessible.List
            Accessible.name: "Fichiers du workspace"
            // Rows a reload adds are made after the others: Tab still goes down the tree as
            // shown, and brings each row into view.
            VisualTabOrder {
                view: list
            }
            // One stop of Tab; the arrows go from row to row.
            OneTabStop {
                view: list
            }
            delegate: FileNodeRow {
                required property int index
                objectName: "row:" + path
                width: list.width
                isSelected: panel.controller !== null && panel.controller.openFilePath === path
                onTapped: panel.controller.tap(path)
                onOpenExternal: panel.controller.openExternal(path)
                onMenuRequested: (x, y) => rowMenu.show(this, path, x, y)
                // The focused row's file went (deleted on disk, by the agent): the focus goes
                // to the row that takes its place, else the one above, not nowhere.
                onActiveFocusChanged: if (activeFocus) list.focusedAt = index
                onIndexChanged: if (activeFocus && index >= 0) list.focusedAt = index
                ListView.onRemove: {
                    if (activeFocus)
                        Qt.callLater(list.focusRowNear, list.focusedAt)
                }
            }
            // The focused row's place, which a removed row no longer knows.
            property int focusedAt: -1
            function focusRowNear(at) {
                const index = Math.min(at, count - 1)
                if (index >= 0)
                    positionViewAtIndex(index, ListView.Contain)
                const row = itemAtIndex(index)
                if (row)
                    row.forceActiveFocus()
                else
                    forceActiveFocus()
            }
            // A focused row that goes with the rows above it (a folder removed with its files)
            // gives its place to the row after all of them.
            Connections {
                target: list.model
                function onRowsAboutToBeRemoved(parent, first, last) {
                    if (list.activeFocus && list.focusedAt >= first && list.focusedAt <= last)
                        list.focusedAt = first
                }
            }

            // While the tree of a workspace is read (tens of thousands of files take seconds),
            // the blank list says it is busy.
            BusyIndicator {
                objectName: "treeBusy"
                x: (list.width - width) / 2
                y: 34
                width: 28
                height: 28
                running: panel.controller !== null && panel.controller.loading
                         && panel.controller.treeEmpty
                visible: running
            }

            // The empty state, whatever the filter.
            Column {
                objectName: "emptyState"
                // Not while a new project's tree is being read.
                visible: panel.controller !== null && panel.controller.treeEmpty
                         && !panel.controller.loading
                x: 10
                y: 34
                width: list.width - 20
                spacing: 7
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "folder"
                    pointSize: 19
                    // Dimmed in its colour: a translucent icon takes a material of its own.
                    color: Qt.alpha(Theme.textTertiary, 0.45)
                }
                PlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Workspace vide"
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
                PlainText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Demande a l'agent de creer un fichier,\nutilise +, ou depose des fichiers ici"
                    font.pixelSize: 10
                    lineHeight: 1.2
                    color: Theme.textTertiary
                    opacity: 0.6
                }
            }
        }

        Column {
            id: bottom
            width: parent.width
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
            Item {
                width: parent.width
                height: panel.hasLaunchTarget ? launchButton.height + 8 : 0
                visible: panel.hasLaunchTarget
                LaunchButton {
                    id: launchButton
                    objectName: "launchButton"
                    x: 8
                    y: 8
                    width: parent.width - 16
                    symbol: panel.launchTarget.symbol ?? ""
                    title: panel.launchTarget.title ?? ""
                    detail: panel.launchTarget.detail ?? ""
                    help: panel.launchTarget.help ?? ""
                    onClicked: panel.controller.launch()
                }
            }
            // Footer
            Item {
                width: parent.width
                height: 28
                FooterButton {
                    objectName: "finderButton"
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: panel.controller.revealWorkspace()
                }
                PlainText {
                    objectName: "countLabel"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.controller ? panel.controller.countLabel : ""
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: Theme.textTertiary
                }
            }
        }
    }

    // The drop highlight; it takes no clicks.
    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        visible: panel.controller !== null && panel.controller.dropTargeted
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
        border.width: 2
        border.color: Theme.accent
    }
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => {
            if (!drag.hasUrls) {
                drag.accepted = false
                return
            }
            panel.controller.dropTargeted = true
        }
        onExited: panel.controller.dropTargeted = false
        onDropped: drop => {
            panel.controller.drop(drop.urls)
            drop.acceptProposedAction()
        }
    }

    PickerLoader {
        id: importer
        objectName: "importer"
        title: "Importer des fichiers"
        onPicked: urls => panel.controller.importFiles(urls)
    }

    // Made the first time a row asks for its menu.
    Loader {
        id: rowMenu
        active: false
        sourceComponent: RowMenu {
            controller: panel.controller
        }
        function show(row, rowPath, x, y) {
            active = true
            item.show(row, rowPath, x, y)
        }
    }
}
