import QtQuick
import Korvu.Controls

// A row of segments on a track; the selected one sits on a raised pill that slides to the
// next choice. The choice lives with the caller: bind `selection` to it and write it back in
// `onChosen`. A selection outside the options highlights nothing.
Item {
    id: segmented

    property var options: []
    property int selection: 0

    readonly property Item selectedSegment: selection >= 0 && selection < segments.count
                                            ? segments.itemAt(selection) : null

    signal chosen(int index)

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
            delegate: Item {
                id: segment
                required property int index
                required property var modelData
                readonly property bool selected: index === segmented.selection
                objectName: "segment" + index
                implicitWidth: label.implicitWidth + 24
                implicitHeight: label.implicitHeight + 10
                PlainText {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData
                    font.pixelSize: 11
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: segment.selected ? Theme.text : Theme.textTertiary
                }
                TapHandler {
                    onTapped: segmented.chosen(segment.index)
                }
            }
        }
    }
}
