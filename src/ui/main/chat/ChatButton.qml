import QtQuick
import Korvu.Controls

// A plain button whose face is its children: its whole rectangle takes clicks, Tab reaches it
// (a click leaves the focus where it was), Space or Return press it, and a screen reader reads
// `name`. `help` shows under the pointer.
Item {
    id: button

    property string name
    property string help
    // Return and Enter press the button; when false they go on to the items around it.
    property bool returnPresses: true
    // Approves what the agent asked: no key within the guard of the card or button (see
    // KeyPresses); a click is never held back.
    property bool approves: false
    readonly property bool hovering: hover.hovered

    signal activated()

    function press() {
        if (button.enabled)
            button.activated()
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: TextBounds.name(name)
    Accessible.description: TextBounds.name(help)
    Accessible.onPressAction: press()
    // Once per press: a held key presses nothing more.
    function pressByKey(event) {
        if (!event.isAutoRepeat && (approves ? KeyPresses.approves(button) : KeyPresses.fresh()))
            press()
    }
    Keys.onSpacePressed: event => pressByKey(event)
    Keys.onReturnPressed: event => {
        if (returnPresses)
            pressByKey(event)
        else
            event.accepted = false
    }
    Keys.onEnterPressed: event => {
        if (returnPresses)
            pressByKey(event)
        else
            event.accepted = false
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    // Takes the press for itself, so a button inside another presses only the inner one.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: button.press()
    }
    PlainToolTip {
        visible: button.help !== "" && button.hovering
        text: button.help
    }
    FocusRing {
        z: 10
    }
}
