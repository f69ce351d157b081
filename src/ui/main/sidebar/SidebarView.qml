import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// The window's left column: the brand row, the tab switch, the search field, the quick actions,
// the current tab's lists, then the footer. Over it, while open, a project's folder menu. What it
// shows and does is `controller`'s, which the root view owns.
Rectangle {
    id: sidebar

    property var controller: null
    readonly property bool chatTab: controller ? controller.onglet === "chat" : true
    readonly property bool searchActive: controller ? controller.searchActive : false
    readonly property bool menuOpen: controller ? controller.menuProjetId !== "" : false

    color: Theme.panel
    clip: true

    // What had the keyboard when the folder menu opened (its row, when the Menu key opened it)
    // gets it back when the menu closes.
    property Item menuOpener: null
    property bool menuOpenerRing: false
    onMenuOpenChanged: {
        if (menuOpen) {
            menuOpener = Window.activeFocusItem
            menuOpenerRing = menuOpener !== null && menuOpener.visualFocus === true
        } else if (menuOpener) {
            const opener = menuOpener
            menuOpener = null
            // Not a focus put elsewhere while the menu stayed open (Escape typed in the composer).
            let inMenu = true
            for (let up = Window.activeFocusItem; up; up = up.parent) {
                inMenu = up === menuLayer
                if (inMenu)
                    break
            }
            if (opener.visible && inMenu)
                opener.forceActiveFocus(menuOpenerRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
        }
    }

    Column {
        id: top
        width: parent.width

        // Brand row.
        Item {
            width: parent.width
            height: 44
            Row {
                x: 12 + 60 + 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "brain.head.profile"
                    pointSize: 13
                    color: Theme.accent
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Korvu"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }

        Item {
            width: parent.width
            height: ongletSwitch.height + 8
            SidebarOngletSwitch {
                id: ongletSwitch
                objectName: "ongletSwitch"
                x: 10
                width: parent.width - 20
                onglet: sidebar.controller ? sidebar.controller.onglet : "chat"
                onOngletChosen: value => sidebar.controller.onglet = value
            }
        }

        // Search field.
        Item {
            width: parent.width
            height: searchCard.height + 8
            Item {
                id: searchCard
                x: 10
                width: parent.width - 20
                height: searchLine.implicitHeight + 12
                CardBackground {
                    anchors.fill: parent
                    radius: Theme.R.sm
                    fill: Theme.surface
                    stroke: Theme.border
                }
                Row {
                    id: searchLine
                    x: 8
                    width: parent.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        pointSize: 10
                        color: Theme.textTertiary
                    }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        width: searchLine.width - 16 - (clearSearch.visible ? 22 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        placeholderText: "Rechercher"
                        placeholderTextColor: Theme.textTertiary
                        color: Theme.text
                        font.pixelSize: 11
                        selectByMouse: true
                        background: null
                        Accessible.name: "Rechercher"
                        text: sidebar.controller ? sidebar.controller.search : ""
                        onTextEdited: sidebar.controller.search = text
                        FocusRing {
                            anchors.margins: -4
                        }
                    }
                    IconButton {
                        id: clearSearch
                        objectName: "clearSearch"
                        visible: searchField.text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        systemName: "xmark.circle.fill"
                        size: 10
                        side: 16
                        tint: Theme.textTertiary
                        help: "Effacer la recherche"
                        action: () => sidebar.controller.search = ""
                    }
                }
            }
        }

        QuickAction {
            objectName: "newConversationAction"
            visible: sidebar.chatTab
            width: parent.width
            symbol: "square.and.pencil"
            title: "Nouvelle conversation"
            help: "Nouvelle conversation (Ctrl+K)"
            onClicked: sidebar.controller.newConversationQuickAction()
        }
        QuickAction {
            objectName: "missionsAction"
            width: parent.width
            symbol: "clock"
            title: "Planifie"
            badge: sidebar.controller ? sidebar.controller.missionBadge : 0
            onClicked: sidebar.controller.composeMission()
        }
        QuickAction {
            objectName: "mailAction"
            width: parent.width
            symbol: "envelope"
            title: "Courriel"
            onClicked: sidebar.controller.openCourriel()
        }

        // Made, and its file read, the first time it shows, then kept.
        Loader {
            id: discussions
            readonly property bool wanted: sidebar.chatTab && !sidebar.searchActive
                                           && sidebar.controller !== null
                                           && sidebar.controller.discussionsProjectId !== ""
            property bool made: false
            active: wanted || made
            visible: wanted
            width: parent.width
            source: "DiscussionsFolder.qml"
            onLoaded: {
                made = true
                item.objectName = "discussionsFolder"
                // What is left above the footer, less what the pinned and recent chats
                // below want, up to half of it: both stay in reach.
                item.room = Qt.binding(() => {
                                           const left = sidebar.height - footer.height
                                           - discussions.y
                                           const below = chatLists.item
                                           ? chatLists.item.contentHeight
                                             + chatLists.item.topMargin
                                             + chatLists.item.bottomMargin : 0
                                           return left - Math.min(below, left / 2)
                                       })
                item.controller = Qt.binding(() => sidebar.controller)
            }
        }
    }

    // The current tab's lists scroll between the items above and the footer. Each makes rows
    // only for what is in sight, and only while its tab is shown; each is made, and its files
    // read, the first time its tab shows, then kept.
    Item {
        id: scroll
        objectName: "sidebarScroll"
        y: top.height
        width: parent.width
        height: parent.height - top.height - footer.height

        Loader {
            id: chatLists
            property bool made: false
            anchors.fill: parent
            active: sidebar.chatTab || made
            visible: sidebar.chatTab
            source: "ChatTabLists.qml"
            onLoaded: {
                made = true
                item.objectName = "chatLists"
                item.controller = Qt.binding(() => sidebar.controller)
            }
        }
        Loader {
            property bool made: false
            anchors.fill: parent
            active: !sidebar.chatTab || made
            visible: !sidebar.chatTab
            source: "AgentTabLists.qml"
            onLoaded: {
                made = true
                item.objectName = "agentLists"
                item.controller = Qt.binding(() => sidebar.controller)
                item.menuLayer = sidebar
            }
        }
    }

    SidebarFooter {
        id: footer
        objectName: "sidebarFooter"
        y: parent.height - height
        width: parent.width
        controller: sidebar.controller
    }

    // The folder menu: a click anywhere else in the sidebar, or Escape, closes it; so does a
    // sheet that arrives.
    MouseArea {
        id: menuLayer
        objectName: "folderMenuLayer"
        anchors.fill: parent
        visible: opacity > 0
        opacity: sidebar.menuOpen ? 1 : 0
        acceptedButtons: Qt.AllButtons
        Accessible.role: Accessible.Button
        Accessible.name: "Fermer le menu du dossier"
        // Gone at once, not faded: the window behind a sheet is pictured as its first frames show.
        property bool fades: true
        MenuLayer {
            item: menuLayer
            open: sidebar.menuOpen
            onCloseRequested: {
                menuLayer.fades = false
                sidebar.controller.closeMenu()
                menuLayer.fades = true
            }
        }
        // A click on the menu between its controls stays in it.
        onClicked: mouse => {
            if (!folderMenu.contains(mapToItem(folderMenu, mouse.x, mouse.y)))
                sidebar.controller.closeMenu()
        }
        onVisibleChanged: if (visible) {
            folderMenu.active = true
            folderMenu.item.forceActiveFocus()
        }
        Behavior on opacity {
            enabled: menuLayer.fades
            NumberAnimation {
                duration: 120
                easing.type: Easing.OutQuad
            }
        }
        // Made the first time the menu opens, then kept for its fades.
        Loader {
            id: folderMenu
            objectName: "folderMenu"
            active: false
            // Follows the anchor as well as the sidebar's size.
            readonly property point offset: {
                if (!sidebar.controller)
                    return Qt.point(0, 0)
                const anchor = sidebar.controller.menuPoint
                return sidebar.controller.menuOffset(Qt.size(sidebar.width, sidebar.height))
            }
            x: offset.x + 8
            y: offset.y + 8
            transformOrigin: Item.TopLeft
            scale: sidebar.menuOpen ? 1 : 0.97
            Behavior on scale {
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.OutQuad
                }
            }
            // Its file is read then too.
            source: Qt.resolvedUrl("MenuDossierView.qml")
            onLoaded: {
                item.focus = true
                item.personnalisable = Qt.binding(() => sidebar.controller
                                                  ? sidebar.controller.menuPersonnalisable : false)
                item.couleurActuelle = Qt.binding(() => sidebar.controller
                                                  ? sidebar.controller.menuCouleur : "")
                item.couleurChoisie.connect(name => sidebar.controller.chooseCouleur(name))
                item.nouvelleConversation.connect(() => sidebar.controller.menuNewConversation())
                item.reglages.connect(() => sidebar.controller.menuSettings())
            }
            // Escape comes up from the menu, which does not take it.
            Keys.onEscapePressed: sidebar.controller.closeMenu()
        }
    }
}
