import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// A modal sheet over the window: shown while `shown` holds, closed only by its owner, which
// clears what presents it. Escape asks the owner through `dismissed`. A screen reader reads it
// as a dialog named by its `title`; it takes the keyboard focus when it opens, Tab stays within
// it, and the focus goes back where it was when it closes.
T.Dialog {
    id: sheet

    property bool shown: false
    // Where the focus was when the sheet opened, and whether the keyboard had put it there.
    property Item returnFocus: null
    property bool returnFocusVisible: false

    // The window whose count of shown sheets this one is in.
    property var countedIn: null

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
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    // The sheet's own item, which holds its face and content, is the dialog a screen reader
    // reads: named by the title from its creation, whether or not the bus is on yet.
    Component.onCompleted: face.parent.Accessible.name = Qt.binding(() => sheet.title)
    // The window behind a shown sheet is out of reach (see MainWindow).
    onVisibleChanged: {
        if (visible && !countedIn && face.Window.window
                && face.Window.window.sheetsShown !== undefined) {
            countedIn = face.Window.window
            countedIn.sheetsShown += 1
        } else if (!visible && countedIn) {
            countedIn.sheetsShown -= 1
            countedIn = null
        }
    }
    Component.onDestruction: if (countedIn) countedIn.sheetsShown -= 1
    onAboutToShow: {
        returnFocus = face.Window.activeFocusItem
        returnFocusVisible = returnFocus !== null && returnFocus.visualFocus === true
    }
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus(returnFocusVisible ? Qt.TabFocusReason
                                                            : Qt.PopupFocusReason)
        returnFocus = null
    }
    // Escape is the sheet's cancel, once per press: a held key never answers the next sheet.
    Shortcut {
        enabled: sheet.visible
        autoRepeat: false
        sequence: StandardKey.Cancel
        onActivated: sheet.dismissed()
    }
}
