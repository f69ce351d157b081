import QtQuick
import Korvu.Controls

// A square button showing one symbol: accent when active, brighter and on a raised square
// while the pointer is over it. Reached by Tab (a click leaves the focus where it was), pressed
// by Space or Return; a screen reader reads its help text, else what its symbol means.
Item {
    id: button

    property string systemName
    property real size: 12
    property real side: 26
    property color tint: Theme.textSecondary
    property bool isActive: false
    // A toggle reads out `isActive` as its checked state.
    property bool toggles: false
    // Called without arguments on a click.
    property var action: null
    // Shown under the pointer; none when empty.
    property string help

    readonly property bool hovering: hover.hovered
    readonly property color foreground: isActive ? Theme.accent : hovering ? Theme.text : tint
    readonly property color backgroundColor: hovering ? Theme.surfaceHover : "transparent"

    // The name of a button without help text, from its symbol; empty for a symbol without one.
    function symbolMeaning(symbol) {
        switch (symbol) {
        case "xmark":
            return "Fermer"
        case "gearshape":
            return "Reglages"
        case "folder":
            return "Ouvrir le dossier"
        case "sidebar.left":
            return "Barre laterale"
        case "sidebar.right":
            return "Panneau des fichiers"
        case "chevron.up.chevron.down":
            return "Replier ou deplier"
        case "plus.magnifyingglass":
            return "Agrandir"
        case "minus.magnifyingglass":
            return "Reduire"
        case "arrow.counterclockwise":
            return "Retablir"
        case "doc.on.doc":
            return "Copier"
        case "macwindow":
            return "Ouvrir dans une fenetre"
        case "trash":
            return "Supprimer"
        case "plus":
            return "Ajouter"
        }
        return ""
    }

    function press() {
        if (button.enabled && button.action)
            button.action()
    }

    implicitWidth: side
    implicitHeight: side
    // A click presses it without taking the focus, so the ring shows only after Tab.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: help !== "" ? help : symbolMeaning(systemName)
    Accessible.checkable: toggles
    Accessible.checked: toggles && isActive
    Accessible.onPressAction: press()
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            press()
    }
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: button.backgroundColor
    }
    SymbolIcon {
        anchors.centerIn: parent
        name: button.systemName
        pointSize: button.size
        color: button.foreground
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    // Takes the press for itself: a click on the button reaches nothing under it.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: button.press()
    }
    PlainToolTip {
        visible: button.help !== "" && button.hovering
        text: button.help
    }
    FocusRing {}
}
