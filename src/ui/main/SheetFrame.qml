import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// A modal sheet over the window: shown while `shown` holds, closed only by its owner, which
// clears what presents it. Escape asks the owner through `dismissed`. A screen reader reads it
// as a dialog named by its `title`; it takes the keyboard focus when it opens, Tab stays within
// it, and the focus goes back where it was when it closes (see ModalPopups).
T.Dialog {
    id: sheet

    property bool shown: false

    // The window whose modal popups this one is among, while it shows.
    property var countedIn: null
    // Its place among the shown modal popups, 1 the lowest. One shown over it covers it: its
    // content is then a still picture of it, out of a screen reader's view (as the window behind
    // every sheet is, see MainWindow).
    readonly property int level: countedIn ? countedIn.modals.shown.indexOf(sheet) + 1 : 0
    readonly property bool covered: countedIn !== null && level > 0
                                    && countedIn.sheetsShown > level
    property bool picturing: false
    property bool pictured: false

    signal dismissed

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    visible: shown
    closePolicy: Popup.NoAutoClose
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    background: Rectangle {
        id: face
        color: Theme.panel
        radius: Theme.R.lg
        border.color: Theme.border

        // Under the content: seen only once the content hides.
        ShaderEffectSource {
            id: still
            // Given the content when the picture is taken: a binding here to the sheet's
            // content would still name the one the sheet was built with, not its own.
            x: sourceItem ? sourceItem.x - face.x : 0
            y: sourceItem ? sourceItem.y - face.y : 0
            width: sourceItem ? sourceItem.width : 0
            height: sourceItem ? sourceItem.height : 0
            sourceItem: null
            live: false
            visible: sheet.picturing
        }
    }
    onCoveredChanged: {
        if (!covered) {
            stillAsked.enabled = false
            stillTaken.enabled = false
            picturing = false
            pictured = false
            still.sourceItem = null
            return
        }
        // Out of reach at once (see ModalPopups), and pictured so where the scene graph keeps
        // pictures.
        if (face.GraphicsInfo.api !== GraphicsInfo.Software && !picturing && !stillAsked.enabled) {
            stillAsked.frames = 0
            stillAsked.enabled = true
        }
    }
    onPicturedChanged: if (contentItem) contentItem.visible = !pictured
    // The sheet over it shows first; its picture is asked for as the frame after that sheet's
    // first starts (see MainWindow).
    Connections {
        id: stillAsked
        property int frames: 0
        target: sheet.countedIn
        enabled: false
        function onAfterAnimating() {
            if (++stillAsked.frames < 2) {
                sheet.countedIn.update()
                return
            }
            stillAsked.enabled = false
            still.sourceItem = sheet.contentItem
            sheet.picturing = true
            still.scheduleUpdate()
            stillTaken.frames = 0
            stillTaken.enabled = true
        }
    }
    // The picture is taken with the next frame drawn; the content hides after it. A frame under
    // way as the picture was asked for may come first: a second one is asked for.
    Connections {
        id: stillTaken
        property int frames: 0
        target: sheet.countedIn
        enabled: false
        function onFrameSwapped() {
            if (++stillTaken.frames < 2) {
                still.scheduleUpdate()
                return
            }
            stillTaken.enabled = false
            sheet.pictured = sheet.covered
        }
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    // The sheet's own item, which holds its face and content, is the dialog a screen reader
    // reads: named by the title from its creation, whether or not the bus is on yet.
    Component.onCompleted: face.parent.Accessible.name = Qt.binding(() => sheet.title)
    // The window behind a shown sheet is out of reach (see MainWindow), which gives the focus
    // back as the sheet closes.
    onVisibleChanged: countedIn = visible && face.Window.window
                                  && face.Window.window.modals !== undefined
                                  ? face.Window.window : null
    // Escape is the sheet's cancel, once per press: a held key never answers the next sheet.
    Shortcut {
        enabled: sheet.visible
        autoRepeat: false
        sequence: StandardKey.Cancel
        onActivated: sheet.dismissed()
    }
}
