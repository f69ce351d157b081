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

    // How many modal sheets show. While one does, what lies behind it takes no keys, clicks or
    // presses; where the scene graph can keep a picture of it (not the software one), it is that
    // picture, out of a screen reader's view.
    property int sheetsShown: 0
    // The picture behind is drawn; then the window behind it is hidden.
    property bool picturing: false
    property bool behindPictured: false

    // Under the layout: seen only once the layout hides.
    ShaderEffectSource {
        id: behind
        anchors.fill: layout
        sourceItem: layout
        live: false
        visible: window.picturing
    }
    AppLayout {
        id: layout
        objectName: "appLayout"
        anchors.fill: parent
        visible: window.root !== null && !window.behindPictured
        // Pictured as it shows (hidden right after); without a picture, out of reach.
        enabled: window.sheetsShown === 0 || window.picturing
        root: window.root
    }
    onSheetsShownChanged: {
        if (sheetsShown === 0) {
            behindPictured = false
            picturing = false
            pictureTaken.enabled = false
        } else if (!picturing && layout.GraphicsInfo.api !== GraphicsInfo.Software) {
            picturing = true
            behind.scheduleUpdate()
            pictureTaken.frames = 0
            pictureTaken.enabled = true
        }
    }
    // The picture is taken with the next frame drawn; the window behind it hides after it. A
    // frame under way as the picture was asked for may come first: a second one is asked for.
    Connections {
        id: pictureTaken
        property int frames: 0
        target: window
        enabled: false
        function onFrameSwapped() {
            if (++pictureTaken.frames < 2) {
                behind.scheduleUpdate()
                return
            }
            pictureTaken.enabled = false
            window.behindPictured = window.sheetsShown > 0
        }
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
