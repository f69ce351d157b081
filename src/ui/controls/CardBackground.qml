import QtQuick
import Korvu.Controls

// The background of a card: `fill` in a rounded rectangle, a faint highlight along the upper
// half of its border and a soft shadow below. Put it first inside the card, filling it.
Item {
    id: card

    property real radius: 0
    property color fill: "transparent"
    // Accepted from the callers; the border is always the fixed highlight.
    property color stroke: "transparent"

    CardSurface {
        anchors.fill: parent
        anchors.margins: -inset
        inset: 6
        radius: card.radius
        fill: card.fill
    }
}
