import QtQuick
import QtQuick.Templates as T

// One of Qt's pickers as the window draws it, held as a modal sheet is (see SheetFrame): among
// the window's modal popups while it shows, so that the window behind it, and a sheet under it,
// take no keys, clicks or presses and leave the accessibility bus once pictured; the focus goes
// back to the control that opened it when it closes (see ModalPopups).
QtObject {
    id: sheet

    required property T.Dialog dialog
    // An item of the picker's, through which its window is found.
    required property Item face

    // The window whose modal popups the picker is among, and its place there.
    readonly property var countedIn: dialog.visible && face.Window.window
                                     && face.Window.window.modals !== undefined
                                     ? face.Window.window : null
    readonly property int level: countedIn ? countedIn.modals.shown.indexOf(dialog) + 1 : 0

    // The picker's own item is the dialog a screen reader reads, named by its title.
    Component.onCompleted: if (face.parent) face.parent.Accessible.name = Qt.binding(() => dialog.title)
}
