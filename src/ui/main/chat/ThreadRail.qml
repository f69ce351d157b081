import QtQuick
import Korvu.Controls
import Korvu.Chat

// The user's requests as ticks over the transcript's trailing edge: the one being read is
// longer and in the accent colour; hovering a tick shows the request; a click jumps to it.
Item {
    id: rail

    // [{id, content, bubble}] and the geometry for their number.
    property var prompts: []
    property var geometry: ({})
    property int current: -1

    signal jump(int index, string promptId)

    objectName: "threadRail"
    visible: geometry.shown === true
    width: 22 + 14

    Column {
        id: ticks
        anchors.verticalCenter: parent.verticalCenter
        x: 0
        topPadding: 2
        bottomPadding: 2
        spacing: rail.geometry.spacing !== undefined ? rail.geometry.spacing : 3
        Repeater {
            model: rail.visible ? rail.prompts : []
            delegate: ChatButton {
                id: tick
                required property int index
                required property var modelData
                readonly property bool isCurrent: index === rail.current
                objectName: "tick" + index
                width: 22
                height: rail.geometry.cellHeight
                name: modelData.content
                onActivated: rail.jump(index, modelData.id)
                Rectangle {
                    anchors.centerIn: parent
                    width: tick.isCurrent ? rail.geometry.currentTickLength : rail.geometry.tickLength
                    height: tick.isCurrent ? rail.geometry.currentThickness : rail.geometry.thickness
                    radius: height / 2
                    color: tick.isCurrent ? Theme.accent
                                          : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                    Theme.textTertiary.b, 0.4)
                    Behavior on width {
                        NumberAnimation {
                            duration: 200
                            easing.type: Easing.OutQuad
                        }
                    }
                }
                // The request beside the tick, over the transcript.
                Rectangle {
                    objectName: "tickBubble"
                    visible: tick.hovering
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 240
                    height: bubbleText.implicitHeight + 12
                    radius: Theme.R.sm
                    color: Theme.panel
                    border.width: 1
                    border.color: Theme.border
                    Accessible.ignored: true
                    PlainText {
                        id: bubbleText
                        x: 9
                        y: 6
                        width: parent.width - 18
                        text: tick.modelData.bubble
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: tick.isCurrent ? Theme.text : Theme.textSecondary
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
