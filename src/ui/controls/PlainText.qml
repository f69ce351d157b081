import QtQuick
import Korvu.Controls

// The one text element of the views: whatever it shows (names, model text, tool output, mail)
// is laid out as plain text, never read as markup. A screen reader reads it as static text; a
// control that shows it as its label ignores it, as the control carries the name.
Text {
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    // Bounded: a text of megabytes is no name.
    Accessible.name: TextBounds.name(text)
    color: Theme.text
    font.pixelSize: 12
}
