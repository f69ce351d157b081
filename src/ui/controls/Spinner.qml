import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// Work under way, as a turning ring of dots: the basic style's busy indicator drawn in the
// theme's secondary text colour (its own colour, the palette's dark one, vanishes on the dark
// background). A screen reader reads a progress bar named by `name`.
Item {
    id: spinner

    property alias running: indicator.running
    property string name

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.ProgressBar
    Accessible.name: name

    BusyIndicator {
        id: indicator
        anchors.fill: parent
        padding: 0
        palette.dark: Theme.textSecondary
        Accessible.ignored: true
    }
}
