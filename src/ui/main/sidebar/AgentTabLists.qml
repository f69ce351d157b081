import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// The Agent tab's scrolling list: "PROJETS" with the button that creates a project, then one
// row per listed project (or why there is none). Rows are made only for the projects in sight.
ListView {
    id: lists

    property var controller: null
    // The item the folder menu's coordinates are taken in.
    property Item menuLayer: null

    spacing: 1
    topMargin: 2
    bottomMargin: 2
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    // One stop of Tab; the arrows go from row to row.
    OneTabStop {
        view: lists
    }

    // Brings what the keyboard reached into view with a row's room around it, so that the rows
    // Tab and Backtab go to next are made.
    function reveal(top, height) {
        const room = height + spacing
        const first = originY - topMargin
        const last = Math.max(first, originY + contentHeight + bottomMargin - lists.height)
        if (top - room < contentY)
            contentY = Math.max(first, top - room)
        else if (top + height + room > contentY + lists.height)
            contentY = Math.min(last, top + height + room - lists.height)
    }

    header: Column {
        width: lists.width
        bottomPadding: 1
        spacing: 1
        Item {
            width: parent.width
            height: projectsLine.height + 15
            PlainText {
                x: 14
                anchors.verticalCenter: projectsLine.verticalCenter
                text: "PROJETS"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.textTertiary
            }
            Item {
                id: projectsLine
                y: 12
                width: parent.width
                height: 22
                IconButton {
                    objectName: "createProject"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    systemName: "folder.badge.plus"
                    size: 11
                    side: 22
                    help: "Creer un projet — nouveau, ou dans un dossier existant"
                    action: () => lists.controller.showProjectType = true
                }
            }
        }
        EmptyState {
            objectName: "noProjects"
            visible: lists.controller !== null && lists.controller.projects.count === 0
            width: parent.width
            icon: lists.controller && lists.controller.search === "" ? "folder.badge.plus"
                                                                     : "magnifyingglass"
            text: lists.controller && lists.controller.search === "" ? "Aucun projet"
                                                                     : "Aucun resultat"
        }
    }

    // A row's delete question, made in the list's own context: the rows go while it shows
    // (their list is hidden behind it), and it must go on answering.
    readonly property Component deleteQuestion: Component {
        DeleteProjectDialog {}
    }

    model: lists.visible && lists.controller ? lists.controller.projects : null
    delegate: ProjectRowView {
        id: row
        objectName: "projectRow_" + model.projectId
        width: lists.width
        controller: lists.controller
        deleteQuestion: lists.deleteQuestion
        projectId: model.projectId
        name: model.name
        tint: model.tint
        hasTint: model.hasTint
        agentActive: model.agentActive
        agentPending: model.agentPending
        recordUnreadable: model.recordUnreadable
        isSelected: lists.controller.selectedProjectId === model.projectId
        isExpanded: lists.controller.expandedProjects.indexOf(model.projectId) >= 0
        // Asked for only once unfolded: the list is made on that first request.
        conversations: isExpanded ? model.conversations : null
        selectedConversationId: lists.controller.selectedConversationId
        searchActive: lists.controller.searchActive
        viewTop: lists.contentY - row.y
        viewBottom: lists.contentY + lists.height - row.y
        onRevealRequested: (top, height) => lists.reveal(row.y + top, height)
        onMenuRequested: at => {
            const p = row.mapToItem(lists.menuLayer, at.x, at.y)
            lists.controller.openMenuAt(row.projectId, p)
        }
        onMenuBelowRequested: lists.controller.openMenuBelow(row.projectId,
                                                             row.frameIn(lists.menuLayer))
    }
}
