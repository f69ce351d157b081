import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// An entry of a ThemedMenu: its text in the theme's text colour, or in the danger colour for
// an action that destroys something, on the hover colour while highlighted.
MenuItem {
    id: entry

    property bool destructive: false

    Accessible.name: text
    contentItem: PlainText {
        text: entry.text
        color: entry.destructive ? Theme.danger : Theme.text
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        color: entry.highlighted ? Theme.surfaceHover : "transparent"
        radius: Theme.R.sm
    }
}
