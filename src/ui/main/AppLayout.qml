import QtQuick
import Korvu.Controls
import Korvu.Main

// The window's content: the sidebar column, then the top bar over the content area, which
// shows the mail area or the project panes; the floating page preview over them; the sheets;
// and the sign-in gate over everything.
Item {
    id: layout

    property AppView root: null

    // Folded away while the content's panes would not keep their minimum widths beside it.
    readonly property bool sidebarShown: root ? root.sidebarVisible
                                                && width - 249 >= content.panesMinimum : false

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    SidebarColumn {
        id: sidebar
        objectName: "sidebar"
        root: layout.root
        width: 248
        height: parent.height
        // Slides in from the leading edge, its divider with it.
        x: layout.sidebarShown ? 0 : -(width + 1)
        visible: x > -(width + 1)
        Behavior on x {
            NumberAnimation {
                duration: 180
                easing.type: Easing.InOutQuad
            }
        }
    }
    Rectangle {
        id: sidebarDivider
        x: sidebar.x + sidebar.width
        width: 1
        height: parent.height
        visible: sidebar.visible
        color: Theme.border
    }

    Item {
        id: mainColumn
        objectName: "mainColumn"
        x: sidebarDivider.x + 1
        width: parent.width - x
        height: parent.height

        TopBar {
            id: topBar
            objectName: "topBar"
            root: layout.root
            width: parent.width
            height: 44
        }
        Rectangle {
            id: topDivider
            y: topBar.height
            width: parent.width
            height: 1
            color: Theme.border
        }
        ContentSplit {
            id: content
            objectName: "contentSplit"
            root: layout.root
            y: topDivider.y + 1
            width: parent.width
            height: parent.height - y
        }
    }

    FloatingPreviewOverlay {
        anchors.fill: parent
        root: layout.root
    }

    Sheets {
        anchors.fill: parent
        root: layout.root
    }

    // The sign-in gate covers the window until the user signs in.
    Rectangle {
        id: gate
        objectName: "signInGate"
        anchors.fill: parent
        color: Theme.bg
        opacity: layout.root && layout.root.porteVisible ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }
        // The gate takes every click while it shows.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
    }
}
