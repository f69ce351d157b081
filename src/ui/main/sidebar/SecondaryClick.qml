import QtQuick

// Takes a right click over its parent before anything under it, and reports where it fell.
// A button that carries a pointer handler takes every mouse button, so without this a right
// click on it would also act as its left click. Put it last inside the button.
Item {
    id: area

    // The point in the parent's coordinates.
    signal tapped(point position)

    anchors.fill: parent

    TapHandler {
        acceptedButtons: Qt.RightButton
        // Grabs the press, so the button under it never sees it.
        gesturePolicy: TapHandler.WithinBounds
        onTapped: eventPoint => area.tapped(eventPoint.position)
    }
}
