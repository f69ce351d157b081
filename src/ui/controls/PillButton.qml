import QtQuick
import Korvu.Controls

// A pill label that is a button: the label of a menu or of a popover. Reached by Tab, pressed
// by a click, Space or Return; a screen reader reads its help text, else its text.
Item {
    id: button

    property alias icon: pill.icon
    property alias text: pill.text
    property alias active: pill.active
    property alias tint: pill.tint
    // Shown under the pointer; none when empty.
    property string help
    // Whether the menu or popover it opens is open: its help then stays away, off the entries.
    property bool menuOpen: false
    // Called without arguments on a press.
    property var action: null
    readonly property bool hovering: pill.hovering

    function press() {
        if (button.enabled && button.action)
            button.action()
    }

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: help !== "" ? text + " — " + help : text
    Accessible.onPressAction: press()
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            press()
    }
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()

    PillLabel {
        id: pill
        anchors.fill: parent
        Accessible.ignored: true
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: button.press()
    }
    PlainToolTip {
        visible: button.help !== "" && button.hovering && !button.menuOpen
        text: button.help
    }
    FocusRing {}
}
