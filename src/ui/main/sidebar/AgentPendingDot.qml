import QtQuick
import Korvu.Controls

// The ring of a project for which a mission waits.
Rectangle {
    width: 5
    height: 5
    radius: 2.5
    color: "transparent"
    border.width: 1
    border.color: Qt.alpha(Theme.textTertiary, 0.7)
    Accessible.role: Accessible.Indicator
    Accessible.name: "Une mission attend pour ce projet"

    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: "Une mission attend pour ce projet"
    }
}
