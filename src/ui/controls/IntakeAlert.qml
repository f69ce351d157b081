import QtQuick
import Korvu.Controls

// Why a field did not take a text (a paste, a drop, a text typed in at once), said beside the
// field, over the sheets, until the field's text changes or the focus leaves it. Made once a
// window by TextIntake.
Rectangle {
    id: alert

    property Item field: null
    property string said: ""

    objectName: "intakeAlert"
    visible: false
    z: 1000000
    width: parent ? Math.min(Math.max(field ? field.width : 0, 360), parent.width - 16) : 360
    height: line.implicitHeight + 12
    color: Theme.panel
    border.color: Theme.danger
    radius: Theme.R.sm

    function show(item, text) {
        field = item
        said = text
        place()
        visible = true
    }
    function hide() {
        visible = false
        said = ""
    }
    // Under the field, or over it when the field stands in the window's lower half (the
    // composer, whose controls lie under it) or there is no room under it; inside the window.
    function place() {
        if (!field || !parent)
            return
        const top = field.mapToItem(parent, 0, 0)
        const shown = Math.min(field.height, 200)
        const over = top.y - height - 4
        let at = top.y + shown + 4
        if ((top.y > parent.height / 2 && over >= 4) || at + height > parent.height)
            at = over
        y = Math.max(4, Math.min(at, parent.height - height - 4))
        x = Math.max(8, Math.min(top.x, parent.width - width - 8))
    }
    onFieldChanged: if (!field) hide()
    onHeightChanged: place()

    FailureLine {
        id: line
        objectName: "intakeRefusal"
        x: 8
        y: 6
        width: alert.width - 16
        text: alert.visible ? alert.said : ""
    }

    Connections {
        target: alert.field
        ignoreUnknownSignals: true
        function onTextChanged() {
            alert.hide()
        }
        function onActiveFocusChanged() {
            if (!alert.field.activeFocus)
                alert.hide()
        }
        function onVisibleChanged() {
            if (!alert.field.visible)
                alert.hide()
        }
    }
}
