import QtQuick
import Korvu.Controls
import Korvu.Chat

// The user's requests as ticks over the transcript's trailing edge: the one being read is
// longer and in the accent colour; hovering a tick shows the request; a click jumps to it.
// Ticks taller than the space scroll: the wheel reaches every one, and the one being read (or
// given the focus) is brought into view. The rail is one stop of the Tab chain, on the tick
// last focused (at first the one being read); the arrow keys, Home and End move among ticks.
// Ticks scrolled out of the strip read as not showing on the accessibility bus.
Item {
    id: rail

    // The requests as rows (promptId, content, bubble), and the geometry for their number.
    property var prompts: null
    property var geometry: ({})
    property int current: -1
    // The id of the request whose tick is under the pointer.
    property string hoverId: ""
    // The tick last given the focus; -1 before any.
    property int focused: -1
    readonly property int tabStop: focused >= 0 && focused < cells.count ? focused
                                   : current >= 0 && current < cells.count ? current : 0

    // Moves the focus to the tick at `index`, within the ticks.
    function focusTick(index) {
        const tick = cells.itemAt(Math.max(0, Math.min(cells.count - 1, index)))
        if (tick)
            tick.forceActiveFocus(Qt.TabFocusReason)
    }

    signal jump(int index, string promptId)

    objectName: "threadRail"
    visible: geometry.shown === true
    width: 22 + 14

    // Brings the tick at `index` into the strip's view, moving it as little as needed.
    function reveal(index) {
        const tick = cells.itemAt(index)
        if (!tick || strip.contentHeight <= strip.height)
            return
        const top = tick.y
        const bottom = tick.y + tick.height + ticks.bottomPadding
        if (top < strip.contentY)
            strip.contentY = Math.max(0, top - ticks.topPadding)
        else if (bottom > strip.contentY + strip.height)
            strip.contentY = Math.min(strip.contentHeight - strip.height, bottom - strip.height)
    }

    onCurrentChanged: Qt.callLater(() => rail.reveal(rail.current))
    onHeightChanged: Qt.callLater(() => rail.reveal(rail.current))

    Flickable {
        id: strip
        objectName: "railStrip"
        width: 22
        height: Math.min(rail.height, ticks.implicitHeight)
        anchors.verticalCenter: parent.verticalCenter
        contentWidth: width
        contentHeight: ticks.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true
        onContentHeightChanged: Qt.callLater(() => rail.reveal(rail.current))

        Column {
            id: ticks
            width: 22
            topPadding: 2
            bottomPadding: 2
            spacing: rail.geometry.spacing !== undefined ? rail.geometry.spacing : 3
            Repeater {
                id: cells
                // Rows, not a list: a request sent makes one tick, not all of them again.
                model: rail.visible ? rail.prompts : null
                delegate: ChatButton {
                    id: tick
                    required property int index
                    required property string promptId
                    required property string content
                    required property string bubble
                    readonly property bool isCurrent: index === rail.current
                    // Wholly out of the strip's view: not showing for a screen reader, which
                    // reaches it with the arrows as the keyboard does (see QuickItemAccessible).
                    readonly property bool scrolledAway: y + height <= strip.contentY
                                                         || y >= strip.contentY + strip.height
                    objectName: "tick" + index
                    width: 22
                    height: rail.geometry.cellHeight
                    name: content
                    // The request being read, as its longer tick shows it.
                    Accessible.selected: isCurrent
                    onActivated: rail.jump(index, promptId)
                    activeFocusOnTab: index === rail.tabStop
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return
                        rail.focused = index
                        rail.reveal(index)
                    }
                    Keys.onUpPressed: rail.focusTick(index - 1)
                    Keys.onDownPressed: rail.focusTick(index + 1)
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Home)
                            rail.focusTick(0)
                        else if (event.key === Qt.Key_End)
                            rail.focusTick(cells.count - 1)
                        else
                            return
                        event.accepted = true
                    }
                    onHoveringChanged: {
                        if (hovering)
                            rail.hoverId = promptId
                        else if (rail.hoverId === promptId)
                            rail.hoverId = ""
                    }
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
                }
            }
        }
    }

    // The hovered request beside its tick, over the transcript (outside the strip's clip).
    Rectangle {
        id: bubble
        readonly property Item tick: {
            if (rail.hoverId === "")
                return null
            for (let i = 0; i < cells.count; ++i) {
                const tick = cells.itemAt(i)
                if (tick && tick.promptId === rail.hoverId)
                    return tick
            }
            return null
        }
        objectName: "tickBubble"
        visible: tick !== null
        x: strip.x + strip.width - 16 - width
        y: tick ? strip.y + tick.y - strip.contentY + (tick.height - height) / 2 : 0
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
            text: bubble.tick ? bubble.tick.bubble : ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: "monospace"
            font.pixelSize: 10
            color: bubble.tick && bubble.tick.isCurrent ? Theme.text : Theme.textSecondary
            Accessible.ignored: true
        }
    }
}
