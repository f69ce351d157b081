import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// One project of the Agent tab: its header (chevron, folder, name, and under the pointer its
// colour, settings and delete buttons, else its mission dot) and, unfolded, its conversations
// (the first three unless "Afficher plus" or a search shows them all) and a row that starts a
// new one. A right click on the header opens the project's folder menu; deleting asks first.
Column {
    id: project

    property var controller: null
    property string projectId
    property string name
    property color tint: "transparent"
    property bool hasTint: false
    property bool agentActive: false
    property bool agentPending: false
    // Its record cannot be read: said on the row, and no colour is offered.
    property bool recordUnreadable: false
    property var conversations: null
    property bool isSelected: false
    property bool isExpanded: false
    property string selectedConversationId
    property bool searchActive: false
    // The part of this row the sidebar shows, in its own coordinates: conversation rows are
    // made only there.
    property real viewTop: -Infinity
    property real viewBottom: Infinity

    // Kept by the conversations' list, which outlives this row when it scrolls out of sight.
    readonly property bool showAll: conversations !== null && conversations.showAll
    readonly property bool hovering: headerHover.hovered

    // The row's frame in the coordinates of `relativeTo`.
    function frameIn(relativeTo) {
        const origin = project.mapToItem(relativeTo, 0, 0)
        return Qt.rect(origin.x, origin.y, project.width, project.height)
    }
    signal menuRequested(point at)
    signal menuBelowRequested
    // The keyboard reached the part of the row from `y`, `height` high: the list shows it.
    signal revealRequested(real y, real height)

    // The confirmation is made when asked for: most rows never need one. It belongs to the
    // window's overlay, not to the row: while it shows, the window behind it is only a picture,
    // and the list lets its rows go. So it is made from the list's `deleteQuestion`, not here:
    // what a row makes stops answering keys and clicks once the row is gone.
    property Component deleteQuestion: null
    property QtObject confirmation: null
    // Asked from the keys: the keyboard goes back to the header when the confirmation closes.
    property bool confirmationFromKeys: false
    function confirmDelete() {
        if (confirmation)
            return
        // The question belongs to the window: the row may go while it shows.
        const controller = project.controller
        const projectId = project.projectId
        const question = project.deleteQuestion.createObject(T.Overlay.overlay,
                                                             { projectName: project.name })
        let confirmed = false
        let done = false
        // The project goes once the question is gone, which gives the keys back as it goes; the
        // window's focus keeper moves them on as the row goes with the project.
        const finish = () => {
            if (done)
                return
            done = true
            const fromKeys = project !== null && project.confirmationFromKeys
            if (confirmed) {
                controller.deleteProject(projectId)
            } else if (fromKeys) {
                header.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        question.confirmed.connect(() => {
                                       confirmed = true
                                       if (!question.visible)
                                           finish()
                                   })
        question.closed.connect(() => {
                                    question.destroy()
                                    finish()
                                })
        confirmation = question
        confirmationFromKeys = header.activeFocus
        question.open()
    }

    Binding {
        target: project.conversations
        property: "limit"
        value: project.showAll || project.searchActive ? -1 : 3
        when: project.conversations !== null
    }

    T.AbstractButton {
        id: header
        objectName: "projectHeader"
        x: 6
        width: parent.width - 12
        // The hover buttons fit in without the row growing.
        implicitHeight: Math.max(headerLine.implicitHeight, 20) + 12
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.onPressAction: if (enabled) clicked()
        Accessible.name: TextBounds.name(project.recordUnreadable
                                         ? project.name + ", reglages illisibles" : project.name)
        Accessible.selected: project.isSelected
        Keys.onReturnPressed: header.clicked()
        Keys.onEnterPressed: header.clicked()
        Keys.onMenuPressed: project.menuBelowRequested()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                project.menuBelowRequested()
                event.accepted = true
            }
        }
        // The keyboard's road to the trash button under the pointer, with its confirmation.
        Keys.onDeletePressed: project.confirmDelete()
        onClicked: project.controller.toggleProject(project.projectId)

        background: Rectangle {
            radius: Theme.R.sm
            color: (project.isSelected && project.selectedConversationId === "")
                   || project.hovering ? Theme.surfaceHover : "transparent"
            Rectangle {
                objectName: "accentBar"
                visible: project.isSelected && project.selectedConversationId === ""
                width: 2
                height: parent.height
                radius: 1
                color: Qt.alpha(Theme.accent, 0.8)
            }
        }
        contentItem: Item {
            Row {
                id: headerLine
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Item {
                    width: 10
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "chevron.right"
                        pointSize: 8
                        rotation: project.isExpanded ? 90 : 0
                        color: Theme.textTertiary
                    }
                }
                SymbolIcon {
                    objectName: "folderIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    name: project.isExpanded ? "folder.fill" : "folder"
                    pointSize: 11
                    color: project.hasTint ? project.tint : project.isSelected
                                             ? Theme.accent : Theme.textSecondary
                }
                PlainText {
                    width: headerLine.width - 10 - 14 - 18 - trailing.width - 4
                           - (unreadable.visible ? unreadable.width + 4 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    // Isolated: marks in a name cannot reorder the row around it.
                    text: TextBounds.isolated(TextBounds.line(project.name))
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 13
                    font.weight: project.isSelected ? Font.Medium : Font.Normal
                    color: project.isSelected ? Theme.text : Theme.textSecondary
                    Accessible.ignored: true
                }
                PlainText {
                    id: unreadable
                    objectName: "recordUnreadable"
                    visible: project.recordUnreadable
                    anchors.verticalCenter: parent.verticalCenter
                    text: "illisible"
                    font.pixelSize: 10
                    color: Theme.danger
                    Accessible.ignored: true
                    HoverHandler {
                        id: unreadableHover
                    }
                    PlainToolTip {
                        visible: unreadableHover.hovered
                        text: "project.json ne se lit pas : rien n'y sera ecrit"
                    }
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    // The row's buttons are made while the pointer is over it: most rows
                    // in sight never show them.
                    Loader {
                        active: project.hovering
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: Row {
                            spacing: 2
                            // The colour dot opens the folder menu under the row.
                            T.AbstractButton {
                                objectName: "colourDot"
                                visible: project.hasTint
                                width: 12
                                height: 20
                                anchors.verticalCenter: parent.verticalCenter
                                focusPolicy: Qt.TabFocus
                                Accessible.role: Accessible.Button
                                Accessible.onPressAction: if (enabled) clicked()
                                Accessible.name: "Couleur du dossier"
                                onClicked: project.menuBelowRequested()
                                Keys.onReturnPressed: clicked()
                                contentItem: Item {
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 7
                                        height: 7
                                        radius: 3.5
                                        color: project.tint
                                    }
                                }
                                HoverHandler {
                                    id: dotHover
                                }
                                PlainToolTip {
                                    visible: dotHover.hovered
                                    text: "Couleur du dossier"
                                }
                                // As anywhere on the header, a right click opens the menu.
                                SecondaryClick {
                                    onTapped: position => project.menuRequested(
                                                  parent.mapToItem(project, position.x,
                                                                   position.y))
                                }
                            }
                            IconButton {
                                objectName: "projectSettings"
                                systemName: "gearshape"
                                size: 10
                                side: 20
                                help: "Reglages"
                                action: () => project.controller.editProject(project.projectId)
                            }
                            IconButton {
                                objectName: "projectDelete"
                                systemName: "trash"
                                size: 10
                                side: 20
                                help: "Supprimer"
                                action: () => project.confirmDelete()
                            }
                        }
                    }
                    Loader {
                        active: !project.hovering && project.agentActive
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: AgentPulseDot {
                            objectName: "pulseDot"
                        }
                    }
                    Loader {
                        active: !project.hovering && !project.agentActive && project.agentPending
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: AgentPendingDot {
                            objectName: "pendingDot"
                        }
                    }
                }
            }
        }
        HoverHandler {
            id: headerHover
        }
        // A right click opens the folder menu and nothing else.
        SecondaryClick {
            onTapped: position => project.menuRequested(header.mapToItem(project, position.x,
                                                                         position.y))
        }
        FocusRing {
            anchors.margins: 0
        }
    }

    // A folded project's conversations, and its rows under them, are made when it unfolds.
    Loader {
        id: conversationsLoader
        active: project.isExpanded
        visible: active
        width: parent.width
        sourceComponent: Column {
            id: list
            objectName: "projectConversations"
            width: parent.width
            bottomPadding: 4
            spacing: 1
            // As tall as all its rows, but makes only those inside `viewTop`..`viewBottom`: a
            // search unfolds a project's hundreds of matches at once.
            ListView {
                id: rows
                objectName: "projectConversationRows"
                // What of the list lies outside the view, above and below. At least a pixel of
                // it stays in, as a scrolled list always shows a row: a list that found none
                // to show would not find its first rows again.
                readonly property real listTop: conversationsLoader.y + y
                readonly property real hiddenAbove: Math.max(
                                                        0, Math.min(height - 1,
                                                                    project.viewTop - listTop))
                readonly property real hiddenBelow: Math.max(
                                                        0, Math.min(height - 1 - hiddenAbove,
                                                                    listTop + height
                                                                    - project.viewBottom))
                width: parent.width
                height: contentHeight
                spacing: 1
                interactive: false
                cacheBuffer: 0
                // Negative margins narrow what the list makes to the part in view.
                displayMarginBeginning: -Math.floor(hiddenAbove)
                displayMarginEnd: -Math.floor(hiddenBelow)
                currentIndex: -1
                // The list never scrolls: its content starts at its top, even when rows come
                // or go above those it has made.
                onOriginYChanged: contentY = originY
                onContentYChanged: if (contentY !== originY)
                                       contentY = originY
                // Rows made. When the only rows made leave the list, the list may lose its
                // place and make no row at all: it is then placed again at the first row in
                // view.
                property int made: 0
                readonly property bool lost: made === 0 && count > 0 && height > 0
                // Not while the list lays itself out: once it is done.
                onLostChanged: if (lost)
                                   placeLater.start()
                Timer {
                    id: placeLater
                    interval: 0
                    onTriggered: {
                        rows.forceLayout()
                        if (!rows.lost)
                            return
                        const rowHeight = (rows.contentHeight + rows.spacing) / rows.count
                        rows.positionViewAtIndex(Math.min(rows.count - 1,
                                                          Math.floor(rows.hiddenAbove / rowHeight)),
                                                 ListView.Beginning)
                        rows.contentY = rows.originY
                    }
                }
                model: project.isExpanded ? project.conversations : null
                delegate: ConversationRowView {
                    conversationId: model.conversationId
                    projectId: model.projectId
                    title: model.title
                    dateText: model.dateText
                    pinned: model.pinned
                    x: 6
                    width: list.width - 12
                    controller: project.controller
                    indent: 28
                    isSelected: project.selectedConversationId === conversationId
                    onActiveFocusChanged: if (activeFocus)
                                              project.revealRequested(
                                                  mapToItem(project, 0, 0).y, height)
                    Component.onCompleted: ++rows.made
                    Component.onDestruction: --rows.made
                }
            }
            HoverRowButton {
                objectName: "showMore"
                visible: !project.searchActive && project.conversations !== null
                         && project.conversations.totalCount > 3
                x: 6
                width: parent.width - 12
                name: text.text
                contentItem: Item {
                    implicitHeight: moreLine.implicitHeight + 8
                    Row {
                        id: moreLine
                        x: 28
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 5
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: project.showAll ? "chevron.up" : "ellipsis"
                            pointSize: 8
                            color: Theme.textTertiary
                        }
                        PlainText {
                            id: text
                            anchors.verticalCenter: parent.verticalCenter
                            text: project.showAll ? "Reduire" : "Afficher plus ("
                                  + (project.conversations ? project.conversations.totalCount - 3 : 0)
                                  + ")"
                            font.pixelSize: 11
                            color: Theme.textTertiary
                            Accessible.ignored: true
                        }
                    }
                }
                onClicked: project.conversations.showAll = !project.conversations.showAll
            }
            HoverRowButton {
                objectName: "newConversationRow"
                x: 6
                width: parent.width - 12
                name: "Conversation"
                help: "Nouvelle conversation (Ctrl+K)"
                contentItem: Item {
                    implicitHeight: newLine.implicitHeight + 10
                    Row {
                        id: newLine
                        x: 28
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 5
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            pointSize: 9
                            color: Theme.textTertiary
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Conversation"
                            font.pixelSize: 11
                            color: Theme.textTertiary
                            Accessible.ignored: true
                        }
                    }
                }
                onClicked: project.controller.newConversationIn(project.projectId)
            }
        }
    }
}
