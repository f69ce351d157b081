import QtQuick
import Korvu.Controls

// A square button showing one symbol: accent when active, brighter and on a raised square
// while the pointer is over it.
Item {
    id: button

    property string systemName
    property real size: 12
    property real side: 26
    property color tint: Theme.textSecondary
    property bool isActive: false
    // Called without arguments on a click.
    property var action: null
    // Shown under the pointer; none when empty.
    property string help

    readonly property bool hovering: hover.hovered
    readonly property color foreground: isActive ? Theme.accent : hovering ? Theme.text : tint
    readonly property color backgroundColor: hovering ? Theme.surfaceHover : "transparent"

    implicitWidth: side
    implicitHeight: side

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: button.backgroundColor
    }
    SymbolIcon {
        anchors.centerIn: parent
        name: button.systemName
        pointSize: button.size
        color: button.foreground
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: if (button.action) button.action()
    }
    PlainToolTip {
        visible: button.help !== "" && button.hovering
        text: button.help
    }
}
