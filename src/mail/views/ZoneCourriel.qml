import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A multi-line editor of the mail views on a soft accent surface; plain text only. Tab moves
// the focus on instead of typing a tab.
T.TextArea {
    id: zone

    property string nom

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
    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

    background: Rectangle {
        radius: Theme.R.sm
        color: Theme.accentSoft
        border.width: zone.activeFocus ? 1 : 0
        border.color: Theme.accent
    }
}
