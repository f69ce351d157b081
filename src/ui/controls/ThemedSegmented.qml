import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A row of segments on a track; the selected one sits on a raised pill that slides to the
// next choice. The choice lives with the caller: bind `selection` to it and write it back in
// `onChosen`. A selection outside the options highlights nothing. For the keyboard the switch
// is one stop of the Tab chain, its selected segment; the arrows choose the segment beside it.
// A screen reader reads a group of radio buttons.
Item {
    id: segmented

    property var options: []
    property int selection: 0
    // What the segments choose, read before each segment's text: two switches whose segments
    // show the same words stay apart on the bus.
    property string label

    readonly property Item selectedSegment: selection >= 0 && selection < segments.count
                                            ? segments.itemAt(selection) : null

    signal chosen(int index)

    // Chooses the segment `step` away from segment `from` and moves the focus to it.
    function chooseBeside(from, step) {
        const next = Math.max(0, Math.min(segments.count - 1, from + step))
        // The focus moves first: the segment that has it stays on the Tab chain.
        const item = segments.itemAt(next)
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason)
        if (next !== selection)
            chosen(next)
    }

    Accessible.role: Accessible.Grouping
    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.md
        color: Theme.panel
    }
    Rectangle {
        id: highlight
        objectName: "segmentHighlight"
        visible: segmented.selectedSegment !== null
        x: row.x + (segmented.selectedSegment ? segmented.selectedSegment.x : 0)
        y: row.y
        width: segmented.selectedSegment ? segmented.selectedSegment.width : 0
        height: row.height
        radius: Theme.R.sm
        color: Theme.surfaceHover
        // The pill's spring, close to critically damped, as an ease-out of its response time.
        Behavior on x {
            NumberAnimation {
                duration: 280
                easing.type: Easing.OutCubic
            }
        }
        Behavior on width {
            NumberAnimation {
                duration: 280
                easing.type: Easing.OutCubic
            }
        }
    }
    Row {
        id: row
        x: 2
        y: 2
        spacing: 2
        Repeater {
            id: segments
            model: segmented.options
            delegate: T.RadioButton {
                id: segment
                required property int index
                required property var modelData
                readonly property bool selected: index === segmented.selection
                objectName: "segment" + index
                implicitWidth: label.implicitWidth + 24
                implicitHeight: label.implicitHeight + 10
                text: modelData
                // The one stop: the selected segment, or the first while none is selected (and the
                // one that has the focus, which cannot leave the chain).
                focusPolicy: selected || activeFocus
                             || (segmented.selectedSegment === null && index === 0)
                             ? Qt.TabFocus : Qt.NoFocus
                Accessible.name: segmented.label !== "" ? segmented.label + " : " + text : text
                // Pressed or toggled from the bus, a segment is chosen as by a click.
                Accessible.onPressAction: segmented.chosen(segment.index)
                Accessible.onToggleAction: segmented.chosen(segment.index)
                // Checked by the selection alone: the caller decides what a click chooses.
                autoExclusive: false
                checked: selected
                onToggled: checked = Qt.binding(() => segment.selected)
                onClicked: segmented.chosen(segment.index)
                Keys.onReturnPressed: segment.clicked()
                Keys.onEnterPressed: segment.clicked()
                Keys.onLeftPressed: segmented.chooseBeside(segment.index, -1)
                Keys.onRightPressed: segmented.chooseBeside(segment.index, 1)
                PlainText {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData
                    font.pixelSize: 11
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: segment.selected ? Theme.text : Theme.textTertiary
                    Accessible.ignored: true
                }
                FocusRing {}
            }
        }
    }
}
