import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Sidebar

// The window's content: the sidebar column, then the top bar over the content area, which
// shows the mail area or the project panes; the floating page preview over them; the sheets;
// and the sign-in gate over everything.
Item {
    id: layout

    property AppView root: null

    // Clipped to the window it fills, so that everything in it is drawn under a scissor, as
    // the panes that clip already are: a software renderer compiles each material twice
    // otherwise, with and without one, before the first frame shows.
    clip: true

    // Folded away while the content's panes would not keep their minimum widths beside it.
    readonly property bool sidebarShown: root ? root.sidebarVisible
                                                && width - 249 >= content.panesMinimum : false
    readonly property bool gateShown: root ? root.porteVisible : false
    // Once the window has shown its first frame: what that frame shows stands in place, and
    // the workspace column and the gate move for the changes that come after.
    property bool settled: false
    Connections {
        target: layout.Window.window
        enabled: !layout.settled
        function onFrameSwapped() {
            layout.settled = true
        }
    }
    // What the gate covers whole is not shown: neither the keyboard nor a screen reader finds
    // it behind the gate.
    readonly property bool gateCovers: gate.opacity === 1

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
        visible: x > -(width + 1) && !layout.gateCovers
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
        visible: !layout.gateCovers
        x: sidebarDivider.x + 1
        width: parent.width - x
        height: parent.height

        TopBar {
            id: topBar
            objectName: "topBar"
            width: parent.width
            height: 44
            hasProject: layout.root ? layout.root.hasProject : false
            projectName: layout.root ? layout.root.projectName : ""
            branch: layout.root ? layout.root.gitBranch : ""
            ollamaOnline: layout.root ? layout.root.ollamaOnline : false
            ollamaLaunching: layout.root ? layout.root.ollamaLaunching : false
            viewMode: layout.root ? layout.root.viewMode : 0
            showWorkspace: layout.root ? layout.root.showWorkspace : false
            sidebarVisible: layout.root ? layout.root.sidebarVisible : true
            missionCount: layout.root ? layout.root.sidebar.missionCount : 0
            missionsActive: layout.root ? layout.root.sidebar.missionsActive : false
            onRelaunchOllama: layout.root.relaunchOllama()
            onViewModeChosen: mode => layout.root.viewMode = mode
            onShowWorkspaceToggled: layout.root.showWorkspace = !layout.root.showWorkspace
            onToggleSidebar: layout.root.toggleSidebar()
            onOpenSettings: layout.root.openSettings()
            onRevealInFinder: layout.root.revealInFinder()
            onOpenMissions: layout.root.showMissions = true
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
            settled: layout.settled
            y: topDivider.y + 1
            width: parent.width
            height: parent.height - y
            floatingArea: floating.restingArea.width > 0
                          ? Qt.rect(floating.restingArea.x - mainColumn.x - x,
                                    floating.restingArea.y - mainColumn.y - y,
                                    floating.restingArea.width, floating.restingArea.height)
                          : Qt.rect(0, 0, 0, 0)
        }
    }

    FloatingPreviewOverlay {
        id: floating
        anchors.fill: parent
        visible: !layout.gateCovers
        root: layout.root
        keepOff: content.questionArea.width > 0
                 ? Qt.rect(mainColumn.x + content.x + content.questionArea.x,
                           mainColumn.y + content.y + content.questionArea.y,
                           content.questionArea.width, content.questionArea.height)
                 : Qt.rect(0, 0, 0, 0)
    }

    Sheets {
        anchors.fill: parent
        root: layout.root
    }

    // The sign-in gate covers the window until the user signs in, and takes every click while
    // it shows. A screen reader reads it as a dialog; it takes the keyboard focus when it shows
    // and gives it back when it goes.
    MouseArea {
        id: gate
        objectName: "signInGate"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        opacity: layout.gateShown ? 1 : 0
        visible: opacity > 0
        Accessible.role: Accessible.Dialog
        Accessible.name: "Connexion"
        property Item returnFocus: null
        Component.onCompleted: if (visible) forceActiveFocus(Qt.PopupFocusReason)
        // While it shows, the focus stays in it: a view behind it that takes the focus as it
        // is made (the composer at the first start), or a focus that falls back to the
        // window, comes back to the gate. Menus and sheets outside the layout keep theirs.
        function holdsOnTo(focus) {
            for (let i = focus; i; i = i.parent) {
                if (i === gate)
                    return true
                if (i === layout)
                    return false
            }
            // The window's own items, around the layout.
            for (let i = layout.parent; i; i = i.parent) {
                if (i === focus)
                    return false
            }
            return true
        }
        Connections {
            target: gate.Window.window
            enabled: gate.visible
            function onActiveFocusItemChanged() {
                const focus = gate.Window.activeFocusItem
                if (focus && !gate.holdsOnTo(focus))
                    gate.forceActiveFocus(Qt.PopupFocusReason)
            }
        }
        onVisibleChanged: {
            if (visible) {
                returnFocus = Window.activeFocusItem
                forceActiveFocus(Qt.PopupFocusReason)
            } else if (returnFocus) {
                returnFocus.forceActiveFocus(Qt.PopupFocusReason)
                returnFocus = null
            }
        }
        // A start that shows the gate shows it whole from its first frame, without drawing
        // the window under it first; later it fades in and out.
        Behavior on opacity {
            enabled: layout.settled
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.bg
        }
        // A fresh gate each time it shows, compiled only when a start needs it.
        RootViewLoader {
            anchors.fill: parent
            active: gate.visible
            focus: true
            root: layout.root
            source: "SignInGateView.qml"
        }
    }
}
