import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// One conversation in a sidebar list: a pin or a dot, its title, and on the right the date, a
// subtitle, or under the pointer a delete button. A click opens it; the context menu (right
// click, the Menu key or Shift+F10) renames, pins, exports and deletes. Renaming happens in
// place: Return keeps a non-blank title, Escape changes nothing.
T.AbstractButton {
    id: row

    property var controller: null
    property string conversationId
    property string projectId
    property string title
    property string dateText
    property string subtitle
    property bool pinned: false
    property bool isSelected: false
    property real indent: 14
    property bool renamable: true

    readonly property bool hovering: hover.hovered
    property bool enEdition: false
    property string brouillon

    function startRename() {
        brouillon = title
        enEdition = true
    }
    function validerRenommage() {
        enEdition = false
        const trimmed = brouillon.trim()
        if (trimmed !== "" && renamable && controller)
            controller.renameConversation(projectId, conversationId, trimmed)
    }
    // The menu is made when first opened: most rows never show one.
    property Menu menu: null
    property string menuPinText
    function openMenu(x, y) {
        if (!menu)
            menu = menuComponent.createObject(row)
        menuPinText = controller && controller.isPinned(projectId, conversationId)
                ? "Desepingler" : "Epingler"
        menu.popup(row, x, y)
    }

    implicitHeight: line.implicitHeight + 8
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: TextBounds.name(title)
    Accessible.selected: isSelected
    Accessible.description: TextBounds.name(subtitle)
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onMenuPressed: row.openMenu(row.indent, row.height)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            row.openMenu(row.indent, row.height)
            event.accepted = true
        }
    }
    onClicked: if (!enEdition && controller)
        controller.selectConversation(projectId, conversationId)

    background: Rectangle {
        radius: Theme.R.sm
        color: row.isSelected ? Theme.surfaceHover : row.hovering ? Theme.surface : "transparent"
    }
    contentItem: Item {
        Row {
            id: line
            x: row.indent
            width: parent.width - row.indent - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Item {
                width: 8
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    objectName: "pinMark"
                    visible: row.pinned
                    anchors.centerIn: parent
                    name: "pin.fill"
                    pointSize: 7
                    color: Qt.alpha(Theme.accent, 0.8)
                }
                Rectangle {
                    objectName: "dotMark"
                    visible: !row.pinned
                    anchors.centerIn: parent
                    width: 4
                    height: 4
                    radius: 2
                    color: row.isSelected ? Theme.accent : Qt.alpha(Theme.textTertiary, 0.45)
                }
            }
            PlainText {
                id: titleText
                objectName: "conversationTitle"
                visible: !row.enEdition
                width: line.width - 8 - 12 - trailing.width - 4
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: row.isSelected ? Theme.text : Theme.textTertiary
                Accessible.ignored: true
            }
            // The rename field exists only while renaming.
            Loader {
                objectName: "renameFieldLoader"
                active: row.enEdition
                visible: active
                width: line.width - 8 - 12 - trailing.width - 4
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: TextField {
                    objectName: "renameField"
                    padding: 0
                    placeholderText: "Titre"
                    text: row.brouillon
                    onTextEdited: row.brouillon = text
                    font.pixelSize: 12
                    color: Theme.text
                    placeholderTextColor: Theme.textTertiary
                    selectByMouse: true
                    background: null
                    Accessible.name: "Titre"
                    Component.onCompleted: {
                        forceActiveFocus()
                        selectAll()
                    }
                    Keys.onReturnPressed: row.validerRenommage()
                    Keys.onEnterPressed: row.validerRenommage()
                    Keys.onEscapePressed: row.enEdition = false
                    FocusRing {}
                }
            }
            Item {
                id: trailing
                // Between the mark and the trailing item, with the least space between them.
                readonly property real room: line.width - 8 - 12 - 4
                // The subtitle takes what the title leaves, and is cut first: a long title
                // still leaves it a part of the row.
                readonly property real subtitleRoom: Math.min(
                                                         subtitleText.implicitWidth,
                                                         Math.max(room - titleText.implicitWidth,
                                                                  room * 0.35))
                width: Math.max(deleteButton.visible ? deleteButton.width : 0,
                                subtitleText.visible ? subtitleRoom : 0,
                                dateLabel.visible ? dateLabel.implicitWidth : 0)
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                // Made while the pointer is over the row: a search lists thousands of rows.
                Loader {
                    id: deleteButton
                    active: row.hovering
                    visible: active
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: IconButton {
                        objectName: "deleteConversation"
                        systemName: "xmark"
                        size: 8
                        side: 16
                        tint: Theme.textSecondary
                        help: "Supprimer la conversation"
                        action: () => row.controller.deleteConversation(row.projectId,
                                                                        row.conversationId)
                    }
                }
                PlainText {
                    id: subtitleText
                    objectName: "conversationSubtitle"
                    visible: !row.hovering && row.subtitle !== ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: trailing.subtitleRoom
                    text: row.subtitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 9
                    color: Qt.alpha(Theme.textTertiary, 0.7)
                    Accessible.ignored: true
                }
                PlainText {
                    id: dateLabel
                    objectName: "conversationDate"
                    visible: !row.hovering && row.subtitle === ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.dateText
                    font.family: "monospace"
                    font.pixelSize: 9
                    color: Qt.alpha(Theme.textTertiary, 0.7)
                    Accessible.ignored: true
                }
            }
        }
    }
    HoverHandler {
        id: hover
    }
    // A right click opens the menu and nothing else.
    SecondaryClick {
        onTapped: position => row.openMenu(position.x, position.y)
    }
    Component {
        id: menuComponent
        ThemedMenu {
            objectName: "conversationMenu"
            title: "Actions de " + TextBounds.name(row.title)
            ThemedMenuItem {
                objectName: "renameEntry"
                Accessible.onPressAction: if (enabled) clicked()
                text: "Renommer"
                visible: row.renamable
                height: visible ? implicitHeight : 0
                onTriggered: row.startRename()
            }
            ThemedMenuItem {
                objectName: "pinEntry"
                Accessible.onPressAction: if (enabled) clicked()
                text: row.menuPinText
                onTriggered: row.controller.togglePin(row.projectId, row.conversationId)
            }
            ThemedMenuItem {
                objectName: "exportEntry"
                Accessible.onPressAction: if (enabled) clicked()
                text: "Exporter en Markdown"
                onTriggered: row.controller.exportConversation(row.projectId, row.conversationId)
            }
            ThemedMenuSeparator {}
            ThemedMenuItem {
                objectName: "deleteEntry"
                Accessible.onPressAction: if (enabled) clicked()
                text: "Supprimer"
                destructive: true
                onTriggered: row.controller.deleteConversation(row.projectId, row.conversationId)
            }
        }
    }
    FocusRing {
        anchors.margins: 0
    }
}
