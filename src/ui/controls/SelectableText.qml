import QtQuick
import Korvu.Controls

// Selectable, copyable text for longer reading (answers, code). Always a plain-text document:
// styles come only from formats applied by C++ to parsed runs, never from markup in the text.
// A screen reader reads it as static text.
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    selectByMouse: true
    persistentSelection: false
    color: Theme.text
    selectionColor: Theme.accentSoft
    font.pixelSize: 12
}
