import QtQuick
import Korvu.Controls

// A heading in a popover: the section-label font, upper case, spaced letters.
PlainText {
    x: 12
    width: parent ? parent.width - 24 : implicitWidth
    font.family: Theme.sectionLabel.family
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    font.capitalization: Font.AllUppercase
    color: Theme.textTertiary
}
