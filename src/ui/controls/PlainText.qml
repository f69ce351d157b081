import QtQuick
import Korvu.Controls

// The one text element of the views: whatever it shows (names, model text, tool output, mail)
// is laid out as plain text, never read as markup.
Text {
    textFormat: Text.PlainText
    color: Theme.text
    font.pixelSize: 12
}
