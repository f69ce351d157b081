import QtQuick
import Korvu.Controls

// Selectable, copyable text for longer reading (answers, code). Always a plain-text document:
// styles come only from formats applied by C++ to parsed runs, never from markup in the text.
// A screen reader reads it as static text: its text, never as its name (a name is short, and a
// long text copied into it costs the bus and the reader the whole text at each change).
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    Accessible.role: Accessible.StaticText
    Accessible.name: ""
    selectByMouse: true
    persistentSelection: false
    color: Theme.text
    selectionColor: Theme.accentSoft
    font.pixelSize: 12
}
