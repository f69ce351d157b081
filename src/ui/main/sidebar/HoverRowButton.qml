import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A clickable row of the sidebar: its whole rectangle takes the click, with a raised
// background while the pointer is over it, no pressed look. Reached by Tab, pressed by Space or
// Return; a screen reader reads `name`. Put the row's content inside as `contentItem`.
T.AbstractButton {
    id: row

    property string name
    // Shown under the pointer; none when empty.
    property string help

    readonly property bool hovering: hover.hovered

    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: TextBounds.name(name)
    Accessible.description: help
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: Rectangle {
        color: row.hovering ? Theme.surfaceHover : "transparent"
    }
    HoverHandler {
        id: hover
    }
    // A right click does nothing here.
    SecondaryClick {}
    PlainToolTip {
        visible: row.help !== "" && row.hovering
        text: row.help
    }
    FocusRing {
        anchors.margins: 0
    }
}
