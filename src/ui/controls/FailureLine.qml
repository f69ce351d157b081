import QtQuick
import Korvu.Controls

// The line that says why something failed: a screen reader hears it as an alert, and it takes
// no room while there is nothing to say.
PlainText {
    visible: text !== ""
    wrapMode: Text.Wrap
    font.pixelSize: 11
    color: Theme.danger
    Accessible.role: Accessible.AlertMessage
}
