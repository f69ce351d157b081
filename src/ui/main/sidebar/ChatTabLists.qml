import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The Chat tab's scrolling lists: while a search is active, the matching conversations of every
// project; otherwise the pinned chats and the recent ones (folded at first).
Column {
    id: lists

    property var controller: null
    readonly property bool searchActive: controller ? controller.searchActive : false

    spacing: 1

    component Rows: Repeater {
        id: rows
        property bool subtitled: false
        delegate: Component {
            ConversationRowView {
                x: 6
                width: lists.width - 12
                controller: lists.controller
                conversationId: model.conversationId
                projectId: model.projectId
                title: model.title
                dateText: model.dateText
                pinned: model.pinned
                subtitle: rows.subtitled ? model.subtitle : ""
                indent: 14
                isSelected: lists.controller.selectedConversationId === model.conversationId
            }
        }
    }

    SectionHeader {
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
    Rows {
        model: lists.searchActive ? lists.controller.results : null
        subtitled: true
    }

    SectionHeader {
        objectName: "pinnedHeader"
        visible: !lists.searchActive && lists.controller !== null
                 && lists.controller.pinned.count > 0
        width: parent.width
        title: "EPINGLES"
    }
    Rows {
        model: lists.searchActive || !lists.controller ? null : lists.controller.pinned
        subtitled: true
    }

    T.AbstractButton {
        id: recentsHeader
        objectName: "recentsHeader"
        visible: !lists.searchActive && lists.controller !== null
                 && lists.controller.recents.count > 0
        width: parent.width
        implicitHeight: recentsLine.implicitHeight + 15
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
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
    Rows {
        model: !lists.searchActive && lists.controller && lists.controller.showRecents
               ? lists.controller.recents : null
    }
}
