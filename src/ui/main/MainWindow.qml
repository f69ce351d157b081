import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Main

// The application's one window: dark, on the theme's background, with its menus, filled by the
// root view's layout. The window's state is `root`'s, which the application hands in.
ApplicationWindow {
    id: window

    property AppView root: null

    // The smallest content the panes can live with.
    readonly property size contentMinimum: Qt.size(940, 600)

    title: "Korvu"
    width: 1280
    height: 840
    minimumWidth: contentMinimum.width
    minimumHeight: contentMinimum.height + (menuBar ? menuBar.height : 0)
    visible: true
    color: Theme.bg

    palette {
        window: Theme.bg
        windowText: Theme.text
        base: Theme.surface
        text: Theme.text
        button: Theme.surface
        buttonText: Theme.text
        highlight: Theme.accent
        highlightedText: Theme.bg
        placeholderText: Theme.textTertiary
        toolTipBase: Theme.surface
        toolTipText: Theme.text
    }

    menuBar: AppMenuBar {}

    AppLayout {
        id: layout
        objectName: "appLayout"
        anchors.fill: parent
        visible: window.root !== null
        root: window.root
    }

    // The window's work starts when it is shown and stops when it goes. The keys are followed
    // from the start, so that a sheet tells a key pressed for it from one held since before.
    Component.onCompleted: {
        KeyPresses.mark()
        if (root)
            root.windowOpened(window)
    }
    onClosing: if (root) root.disappear()
}
