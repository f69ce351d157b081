import QtQuick
import Korvu.Controls

// A sheet's default action by Return: once per press, and only while no button has the focus
// (a focused button takes its own Return, so Tab then Return on "Refuser" refuses). In a sheet
// that `approves`, no press made before its first frame nor within its guard counts (see
// KeyPresses, guarded by the sheet when it shows).
Shortcut {
    id: key

    // The sheet's content; the key is on while it shows and can be used.
    property Item sheet: null
    property bool approves: false
    property bool active: true

    signal pressed

    sequences: ["Return", "Enter"]
    autoRepeat: false
    enabled: active && sheet !== null && sheet.visible && sheet.enabled
             && !KeyPresses.takesReturn(sheet.Window.activeFocusItem)
    onActivated: if (key.approves ? KeyPresses.approves(key.sheet) : KeyPresses.fresh())
                     key.pressed()
}
