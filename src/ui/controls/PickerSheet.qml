import QtQuick
import QtQuick.Templates as T

// One of Qt's pickers as the window draws it, held as a modal sheet is (see SheetFrame): counted
// among the window's sheets while it shows, so that the window behind it, and a sheet under it,
// take no keys, clicks or presses and leave the accessibility bus once pictured; the focus goes
// back to the control that opened it when it closes.
QtObject {
    id: sheet

    required property T.Dialog dialog
    // An item of the picker's, through which its window is found.
    required property Item face

    // The window whose count of shown sheets the picker is in, and its place there.
    property var countedIn: null
    property int level: 0
    property Item returnFocus: null
    property bool returnFocusVisible: false

    readonly property Connections watch: Connections {
        target: sheet.dialog
        function onAboutToShow() {
            const window = sheet.face.Window.window
            sheet.returnFocus = window ? window.activeFocusItem : null
            sheet.returnFocusVisible = sheet.returnFocus !== null
                                       && sheet.returnFocus.visualFocus === true
        }
        function onVisibleChanged() {
            const window = sheet.face.Window.window
            if (sheet.dialog.visible && !sheet.countedIn && window
                    && window.sheetsShown !== undefined) {
                sheet.countedIn = window
                window.sheetsShown += 1
                sheet.level = window.sheetsShown
            } else if (!sheet.dialog.visible && sheet.countedIn) {
                sheet.countedIn.sheetsShown -= 1
                sheet.countedIn = null
            }
        }
        function onClosed() {
            const back = sheet.returnFocus
            sheet.returnFocus = null
            if (back)
                back.forceActiveFocus(sheet.returnFocusVisible ? Qt.TabFocusReason
                                                               : Qt.PopupFocusReason)
        }
    }
    // The picker's own item is the dialog a screen reader reads, named by its title.
    Component.onCompleted: if (face.parent) face.parent.Accessible.name = Qt.binding(() => dialog.title)
    Component.onDestruction: if (countedIn) countedIn.sheetsShown -= 1
}
