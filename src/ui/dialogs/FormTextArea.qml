import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.Basic as Basic
import Korvu.Controls

// The multi-line instructions of a project, at a fixed height, scrolling inside. Return
// writes a new line here; Tab moves on to the next control.
ScrollView {
    id: box

    property alias text: area.text
    property string accessibleName

    // Each change of the text, typed or set.
    signal edited(string text)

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
        onTextChanged: box.edited(text)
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
