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

    menuBar: AppMenuBar {
        id: menus
        gateShown: window.root ? window.root.porteVisible : false
        held: window.sheetsShown > 0
    }

    // The keyboard focus never rests in an item that does not show or is gone (a pane of another
    // area, a removed row): typed keys would go nowhere, or somewhere unseen (see FocusKeeper).
    readonly property FocusKeeper focusKeeper: FocusKeeper {
        window: window
        lastResort: "composerField"
    }

    // How many modal popups show: sheets, dialogs, pickers, any popup made modal. While one
    // does, what lies behind it takes no keys, clicks or presses; where the scene graph can keep
    // a picture of it (not the software one), it is that picture, out of a screen reader's view.
    // When the last closes, the focus goes back where it was (see ModalPopups).
    readonly property ModalPopups modals: ModalPopups {
        window: window
    }
    readonly property int sheetsShown: modals.count
    // The picture behind is being drawn; once drawn, the window behind it is hidden.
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
        // Out of reach from the sheet's first frame on, and pictured so.
        enabled: window.sheetsShown === 0
        root: window.root
        // Alt pressed and released alone enters the menu bar, as on Linux desktops: not when
        // any other key went down in between, whatever took it (a field types Alt+F's letter).
        property int altMark: -1
        Keys.onPressed: event => altMark = event.key === Qt.Key_Alt ? KeyPresses.mark() : -1
        Keys.onReleased: event => {
            if (event.key === Qt.Key_Alt && altMark >= 0 && KeyPresses.mark() === altMark)
                menus.enter()
            altMark = -1
        }
    }
    onSheetsShownChanged: {
        if (sheetsShown === 0) {
            behindPictured = false
            picturing = false
            pictureAsked.enabled = false
            pictureTaken.enabled = false
        } else if (!picturing && !pictureAsked.enabled
                   && layout.GraphicsInfo.api !== GraphicsInfo.Software) {
            pictureAsked.frames = 0
            pictureAsked.enabled = true
        }
    }
    // The sheet shows first: the picture, slow to draw the first time (the graphics driver
    // prepares the window's drawing for it), is taken with the frame after the sheet's first.
    // Each frame's changes are synced right after it starts, so the first start after the sheet
    // was asked for is the sheet's frame; the picture is asked for at the next one.
    Connections {
        id: pictureAsked
        property int frames: 0
        target: window
        enabled: false
        function onAfterAnimating() {
            if (++pictureAsked.frames < 2) {
                window.update()
                return
            }
            pictureAsked.enabled = false
            window.picturing = true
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
