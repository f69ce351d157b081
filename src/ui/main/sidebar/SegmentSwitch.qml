import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// Segments side by side in a rounded tray; the selected one stands on a lighter pill that slides
// to the next choice. The choice lives with the owner: bind `selection` to it and write it back
// in `onChosen`. With `stretch`, the segments share the switch's width equally. For the keyboard
// the switch is one stop of the Tab chain, its selected segment; the arrows choose the one
// beside it. A screen reader reads a group of radio buttons.
Item {
    id: segmented

    // Each option: {label, icon}.
    property var options: []
    property int selection: 0
    property bool stretch: false
    // Padding of a segment's label on each side.
    property real sidePadding: 11

    readonly property Item selectedSegment: selection >= 0 && selection < segments.count
                                            ? segments.itemAt(selection) : null

    signal chosen(int index)

    function chooseBeside(from, step) {
        const next = Math.max(0, Math.min(segments.count - 1, from + step))
        const item = segments.itemAt(next)
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason)
        chosen(next)
    }

    Accessible.role: Accessible.Grouping
    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.md
        color: Theme.panel
        border.width: 1
        border.color: Theme.border
    }
    Rectangle {
        id: pill
        objectName: "segmentHighlight"
        visible: segmented.selectedSegment !== null
        x: row.x + (segmented.selectedSegment ? segmented.selectedSegment.x : 0)
        y: row.y
        width: segmented.selectedSegment ? segmented.selectedSegment.width : 0
        height: row.height
        radius: Theme.R.sm
        color: Theme.surfaceHover
        // A spring close to critical damping, as an ease-out of its response time.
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
                implicitWidth: segmented.stretch
                               ? (segmented.width - 4 - 2 * (segments.count - 1)) / segments.count
                               : label.implicitWidth + 2 * segmented.sidePadding
                implicitHeight: label.implicitHeight + 10
                text: modelData.label
                focusPolicy: selected || activeFocus
                             || (segmented.selectedSegment === null && index === 0)
                             ? Qt.TabFocus : Qt.NoFocus
                Accessible.name: text
                Accessible.onPressAction: segmented.chosen(segment.index)
                Accessible.onToggleAction: segmented.chosen(segment.index)
                autoExclusive: false
                checked: selected
                onToggled: checked = Qt.binding(() => segment.selected)
                onClicked: segmented.chosen(segment.index)
                Keys.onReturnPressed: segment.clicked()
                Keys.onEnterPressed: segment.clicked()
                Keys.onLeftPressed: segmented.chooseBeside(segment.index, -1)
                Keys.onRightPressed: segmented.chooseBeside(segment.index, 1)
                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.icon
                        pointSize: 10
                        color: segment.selected ? Theme.text : Theme.textTertiary
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        font.pixelSize: 11
                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                        color: segment.selected ? Theme.text : Theme.textTertiary
                        Accessible.ignored: true
                    }
                }
                FocusRing {}
            }
        }
    }
}
