import QtQuick
import Korvu.Controls

// The line a tab shows under its title when a change was not stored: why, in the warning
// colour. The control keeps showing what is stored.
PlainText {
    visible: text !== ""
    width: parent ? parent.width : implicitWidth
    font.pixelSize: 11
    color: Theme.warning
    wrapMode: Text.Wrap
}
