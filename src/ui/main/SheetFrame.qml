import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// A modal sheet over the window: shown while `shown` holds, closed only by its owner, which
// clears what presents it. Escape asks the owner through `dismissed`.
Popup {
    id: sheet

    property bool shown: false

    signal dismissed

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: shown
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Rectangle {
        color: Theme.panel
        radius: Theme.R.lg
        border.color: Theme.border
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    // Escape is the sheet's cancel.
    Shortcut {
        enabled: sheet.visible
        sequence: StandardKey.Cancel
        onActivated: sheet.dismissed()
    }
}
