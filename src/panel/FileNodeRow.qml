import QtQuick
import Korvu.Controls

// One line of the workspace tree: chevron and folder for a folder, the file's icon for a file,
// its name, and while pointed at a file, its size or a button that opens a page in the
// browser. A click runs `tapped`, a secondary click or the menu key asks for the context
// menu. Reached by Tab; Space or Return is the click.
Item {
    id: row

    required property string name
    required property string path
    required property bool isDirectory
    required property int depth
    required property bool isExpanded
    property bool isSelected: false
    required property string sizeLabel
    required property string icon
    required property bool isPage

    readonly property bool hovering: hover.hovered

    signal tapped
    signal menuRequested(real x, real y)
    signal openExternal

    implicitHeight: line.implicitHeight + 7
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: TextBounds.name(name)
    Accessible.description: isDirectory ? (isExpanded ? "Dossier ouvert" : "Dossier ferme")
                                        : "Fichier"
    Accessible.onPressAction: row.tapped()
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            row.tapped()
    }
    Keys.onReturnPressed: row.tapped()
    Keys.onEnterPressed: row.tapped()
    Keys.onMenuPressed: row.menuRequested(24, row.height)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            row.menuRequested(24, row.height)
            event.accepted = true
        }
    }

    Rectangle {
        id: face
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: Theme.R.sm
        color: row.isSelected ? Theme.accentSoft : row.hovering ? Theme.surfaceHover
                                                                : "transparent"
    }
    Row {
        id: line
        x: face.x + row.depth * 12 + 8
        width: face.width - row.depth * 12 - 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Item {
            width: 10
            height: 14
            SymbolIcon {
                anchors.centerIn: parent
                visible: row.isDirectory
                name: "chevron.right"
                pointSize: 7
                color: Theme.textTertiary
                rotation: row.isExpanded ? 90 : 0
            }
        }
        Item {
            width: 13
            height: 14
            SymbolIcon {
                anchors.centerIn: parent
                name: row.isDirectory ? (row.isExpanded ? "folder.fill" : "folder") : row.icon
                pointSize: 10
                color: row.isDirectory ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                                 0.8) : Theme.textSecondary
            }
        }
        PlainText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - 10 - 13 - 8 - 2 - trailing.width
            text: row.name
            font.pixelSize: 12
            font.weight: row.isSelected ? Font.Medium : Font.Normal
            color: row.isSelected ? Theme.text : Theme.textSecondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
        Item {
            id: trailing
            readonly property bool shown: !row.isDirectory && row.hovering
            width: shown ? (row.isPage ? pageButton.width : size.implicitWidth) : 0
            height: 14
            PlainText {
                id: size
                objectName: "sizeLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: trailing.shown && !row.isPage
                text: row.sizeLabel
                font.family: "monospace"
                font.pixelSize: 9
                color: Theme.textTertiary
                opacity: 0.7
                Accessible.ignored: true
            }
            IconButton {
                id: pageButton
                objectName: "openInBrowser"
                anchors.verticalCenter: parent.verticalCenter
                visible: trailing.shown && row.isPage
                systemName: "safari"
                size: 10
                side: 16
                tint: Theme.accent
                help: "Ouvrir dans le navigateur"
                action: () => row.openExternal()
            }
        }
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        // The page button takes its own clicks.
        onTapped: if (!pageButton.hovering) row.tapped()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }
    FocusRing {
        anchors.leftMargin: 2
        anchors.rightMargin: 2
        anchors.topMargin: 0
        anchors.bottomMargin: 0
    }
}
