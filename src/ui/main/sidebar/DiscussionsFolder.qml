import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// The Chat tab's folder of plain chats: its header (with the number of chats that hold a
// message) selects "Discussions" and folds or unfolds it; unfolded, its chats and
// "+ Discussion". Its chats are made only for those in sight: when they would not fit in
// `room`, the height the sidebar leaves it, they scroll.
Column {
    id: folder

    property var controller: null
    property real room: Infinity
    readonly property bool expanded: controller !== null
                                     && controller.expandedProjects.indexOf(
                                         controller.discussionsProjectId) >= 0
    readonly property int chatCount: controller ? controller.discussionConversations.count : 0

    spacing: 1

    HoverRowButton {
        id: folderHeader
        objectName: "discussionsHeader"
        width: parent.width
        name: "Discussions"
        help: "Ouvrir le dossier des discussions"
        Accessible.checkable: true
        Accessible.checked: folder.expanded
        contentItem: Item {
            implicitHeight: headerLine.implicitHeight + 12
            Row {
                id: headerLine
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Item {
                    width: 8
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "chevron.right"
                        pointSize: 7
                        rotation: folder.expanded ? 90 : 0
                        color: Theme.textTertiary
                    }
                }
                Item {
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "bubble.left.and.text.bubble.right"
                        pointSize: 11.5
                        color: Theme.textSecondary
                    }
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Discussions"
                    font.pixelSize: 12
                    Accessible.ignored: true
                }
            }
            PlainText {
                objectName: "discussionsCount"
                visible: folder.chatCount >= 1
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: folder.chatCount
                font.family: "monospace"
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: Theme.textTertiary
                Accessible.ignored: true
            }
        }
        onClicked: folder.controller.toggleDiscussionsFolder()
    }
    ListView {
        id: chats
        objectName: "discussionsChats"
        visible: folder.expanded
        width: parent.width
        height: visible ? Math.max(0, Math.min(contentHeight, folder.room - folderHeader.height
                                               - newDiscussion.height - 2 * folder.spacing))
                        : 0
        spacing: 1
        clip: true
        // Only the rows in sight are made and shown: a row kept beyond the clip would still
        // read as showing to a screen reader.
        cacheBuffer: 0
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // One stop of Tab; the arrows go from row to row.
        OneTabStop {
            view: chats
        }
        model: folder.expanded ? folder.controller.discussionConversations : null
        delegate: ConversationRowView {
            x: 6
            width: chats.width - 12
            controller: folder.controller
            conversationId: model.conversationId
            projectId: model.projectId
            title: model.title
            dateText: model.dateText
            pinned: model.pinned
            indent: 16
            isSelected: folder.controller.selectedConversationId === model.conversationId
        }
    }
    HoverRowButton {
        id: newDiscussion
        objectName: "newDiscussion"
        visible: folder.expanded
        width: parent.width
        name: "Discussion"
        help: "Nouvelle discussion (Ctrl+K)"
        contentItem: Item {
            implicitHeight: newLine.implicitHeight + 10
            Row {
                id: newLine
                x: 36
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
                    text: "Discussion"
                    font.pixelSize: 11
                    color: Theme.textTertiary
                    Accessible.ignored: true
                }
            }
        }
        onClicked: folder.controller.newDiscussion()
    }
}
