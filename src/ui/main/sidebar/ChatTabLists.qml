import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// The Chat tab's scrolling lists: while a search is active, the matching conversations of every
// project; otherwise the pinned chats and the recent ones (folded at first). The results or the
// pinned chats are the list's rows, made only for those in sight; the recent chats (five at
// most) come after them.
ListView {
    id: lists

    property var controller: null
    readonly property bool searchActive: controller ? controller.searchActive : false

    spacing: 1
    topMargin: 2
    bottomMargin: 2
    clip: true
    // Only the rows in sight are made and shown: a search lists thousands, and a row kept
    // beyond the clip would still read as showing to a screen reader.
    cacheBuffer: 0
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    // One stop of Tab; the arrows go from row to row.
    OneTabStop {
        view: lists
    }

    component ChatRow: ConversationRowView {
        x: 6
        width: lists.width - 12
        controller: lists.controller
        indent: 14
        isSelected: lists.controller.selectedConversationId === conversationId
    }

    header: Column {
        width: lists.width
        spacing: 1
        bottomPadding: resultsHeader.visible || pinnedHeader.visible ? 1 : 0
        SectionHeader {
            id: resultsHeader
            objectName: "resultsHeader"
            visible: lists.searchActive
            width: parent.width
            title: "RESULTATS"
        }
        EmptyState {
            objectName: "noResults"
            visible: lists.searchActive && lists.controller.results.count === 0
            width: parent.width
            icon: "magnifyingglass"
            text: "Aucun resultat"
        }
        SectionHeader {
            id: pinnedHeader
            objectName: "pinnedHeader"
            visible: !lists.searchActive && lists.controller !== null
                     && lists.controller.pinned.count > 0
            width: parent.width
            title: "EPINGLES"
        }
    }

    // Both lists carry their project's name.
    model: !lists.visible || !lists.controller ? null
           : lists.searchActive ? lists.controller.results : lists.controller.pinned
    delegate: ChatRow {
        conversationId: model.conversationId
        projectId: model.projectId
        title: model.title
        dateText: model.dateText
        pinned: model.pinned
        subtitle: model.subtitle
    }

    footer: Column {
        width: lists.width
        topPadding: recentsHeader.visible ? 1 : 0
        spacing: 1

        T.AbstractButton {
            id: recentsHeader
            objectName: "recentsHeader"
            visible: !lists.searchActive && lists.controller !== null
                     && lists.controller.recents.count > 0
            width: parent.width
            implicitHeight: recentsLine.implicitHeight + 15
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: "Recents"
            Accessible.checkable: true
            Accessible.checked: lists.controller ? lists.controller.showRecents : false
            Keys.onReturnPressed: clicked()
            onClicked: lists.controller.showRecents = !lists.controller.showRecents
            contentItem: Item {
                Row {
                    id: recentsLine
                    x: 14
                    y: 12
                    spacing: 5
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "RECENTS"
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        color: Theme.textTertiary
                        Accessible.ignored: true
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        pointSize: 7
                        rotation: lists.controller && lists.controller.showRecents ? 90 : 0
                        color: Theme.textTertiary
                    }
                }
            }
            FocusRing {
                anchors.margins: 0
            }
        }
        Repeater {
            model: lists.visible && !lists.searchActive && lists.controller
                   && lists.controller.showRecents ? lists.controller.recents : null
            delegate: ChatRow {
                conversationId: model.conversationId
                projectId: model.projectId
                title: model.title
                dateText: model.dateText
                pinned: model.pinned
            }
        }
    }
}
