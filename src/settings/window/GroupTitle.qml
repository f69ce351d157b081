import QtQuick
import Korvu.Controls
import Korvu.Settings

// The heading of a group of settings: the section label, shown in capitals.
PlainText {
    font.family: Theme.sectionLabel.family
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    font.capitalization: Font.AllUppercase
    color: Theme.textTertiary
}
