import QtQuick
import Korvu.Controls

// The label above a control of a project form, in capitals.
PlainText {
    font.family: Theme.sectionLabel.family
    font.pixelSize: Theme.sectionLabel.pixelSize > 0 ? Theme.sectionLabel.pixelSize : 10
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    font.capitalization: Font.AllUppercase
    color: Theme.textTertiary
}
