import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A multi-line editor of the mail views on a soft accent surface; plain text only. Tab moves
// the focus on instead of typing a tab.
T.TextArea {
    id: zone

    property string nom
    // The text shown, from the model; set into the field only when it is not already what the
    // field holds as typed, so that storing each key never moves the cursor.
    property string texte

    // Each change made while the field has the focus, as typed (see TypedText): no-break
    // spaces, tabs and trailing spaces kept.
    signal saisi(string texte)

    function montrer() {
        if (texte !== TypedText.of(zone))
            zone.text = texte
    }
    onTexteChanged: montrer()
    Component.onCompleted: montrer()
    onTextChanged: if (activeFocus)
        zone.saisi(TypedText.of(zone))

    color: Theme.text
    selectionColor: Theme.accentSoft
    selectedTextColor: Theme.text
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    font.pixelSize: 12
    padding: 8
    implicitWidth: 300
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, 100)
    Accessible.name: nom
    // A field that takes no key says so to a screen reader too.
    Accessible.readOnly: readOnly
    Accessible.editable: !readOnly
    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

    background: Rectangle {
        radius: Theme.R.sm
        color: Theme.accentSoft
        border.width: zone.activeFocus ? 1 : 0
        border.color: Theme.accent
    }
}
