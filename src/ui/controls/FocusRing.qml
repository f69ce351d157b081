import QtQuick
import Korvu.Controls

// The ring around a control that the keyboard has reached: shown while `control` has visual
// focus (reached by Tab, Backtab or a shortcut), never after a click. A plain item takes the
// focus only from the keyboard, so its ring follows its focus. Put it last inside the control,
// so it is drawn over the control's face.
Rectangle {
    property Item control: parent

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -2
    visible: control !== null && (control.visualFocus !== undefined ? control.visualFocus
                                                                    : control.activeFocus)
    radius: Theme.R.sm + 2
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    Accessible.ignored: true
}
