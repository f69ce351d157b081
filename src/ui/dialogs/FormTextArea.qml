import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.Basic as Basic
import Korvu.Controls

// The multi-line instructions of a project, at a fixed height, scrolling inside. Return
// writes a new line here; Tab moves on to the next control.
ScrollView {
    id: box

    // The text shown; set into the area only when it is not already what the area holds as
    // typed, so that storing what was typed never moves the cursor.
    property string text
    property string accessibleName

    // Each change of the text, typed or set, as typed (see TypedText): no-break spaces, tabs
    // and trailing spaces kept.
    signal edited(string text)

    onTextChanged: area.show()

    clip: true
    background: Rectangle {
        radius: 7
        color: Theme.bg
        border.color: area.activeFocus ? Theme.accent : Theme.border
    }
    // An editable text, always a plain-text document: what is typed is never read as markup.
    Basic.TextArea {
        id: area
        objectName: box.objectName + "Area"
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 12
        color: Theme.text
        selectionColor: Theme.accentSoft
        selectedTextColor: Theme.text
        padding: 6
        selectByMouse: true
        background: null
        Accessible.name: box.accessibleName
        onTextChanged: box.edited(TypedText.of(area))
        function show() {
            if (box.text !== TypedText.of(area))
                area.text = box.text
        }
        Component.onCompleted: show()
        Keys.onTabPressed: event => {
            const next = area.nextItemInFocusChain(true)
            if (next)
                next.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onBacktabPressed: event => {
            const previous = area.nextItemInFocusChain(false)
            if (previous)
                previous.forceActiveFocus(Qt.BacktabFocusReason)
        }
    }
}
