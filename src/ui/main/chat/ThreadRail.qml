import QtQuick
import Korvu.Controls
import Korvu.Chat
import Korvu.Transcript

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
    // The id of the request whose tick is under the pointer, and that tick.
    property string hoverId: ""
    property Item hoverTick: null
    // The tick last given the focus; -1 before any.
    property int focused: -1
    readonly property int count: prompts ? prompts.count : 0
    readonly property int tabStop: focused >= 0 && focused < count ? focused
                                   : current >= 0 && current < count ? current : 0
    readonly property real cellHeight: geometry.cellHeight !== undefined ? geometry.cellHeight : 22
    readonly property real spacing: geometry.spacing !== undefined ? geometry.spacing : 3
    // Above the first tick and below the last.
    readonly property real padding: 2

    // Moves the focus to the tick at `index`, within the ticks: brought into view first, so
    // that a tick far from sight is made.
    function focusTick(index) {
        const at = Math.max(0, Math.min(rail.count - 1, index))
        rail.reveal(at)
        const tick = cells.itemAt(at)
        if (tick)
            tick.children[0].forceActiveFocus(Qt.TabFocusReason)
    }

    signal jump(int index, string promptId)

    objectName: "threadRail"
    visible: geometry.shown === true
    width: 22 + 14

    // Brings the tick at `index` into the strip's view, moving it as little as needed. Ticks
    // are all of one height: where one stands is known without making it.
    function reveal(index) {
        if (index < 0 || index >= rail.count || strip.contentHeight <= strip.height)
            return
        const top = rail.padding + index * (rail.cellHeight + rail.spacing)
        const bottom = top + rail.cellHeight + rail.padding
        if (top < strip.contentY + rail.padding)
            strip.contentY = Math.max(0, top - rail.padding)
        else if (bottom > strip.contentY + strip.height)
            strip.contentY = Math.min(strip.contentHeight - strip.height, bottom - strip.height)
    }

    onCurrentChanged: Qt.callLater(() => rail.reveal(rail.current))
    onHeightChanged: Qt.callLater(() => rail.reveal(rail.current))

    Flickable {
        id: strip
        objectName: "railStrip"
        width: 22
        height: Math.min(rail.height, contentHeight)
        anchors.verticalCenter: parent.verticalCenter
        contentWidth: width
        contentHeight: rail.count > 0 ? 2 * rail.padding + rail.count * rail.cellHeight
                                        + (rail.count - 1) * rail.spacing : 0
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true
        onContentHeightChanged: Qt.callLater(() => rail.reveal(rail.current))

        // Ticks made only near sight, as the transcript's rows are: a conversation of
        // thousands of requests opens with the few hundred around the window, and a request
        // sent makes one tick, not all of them again.
        SightStack {
            id: cells
            y: rail.padding
            width: 22
            unitHeight: rail.cellHeight + rail.spacing
            held: rail.visible ? rail.tabStop : -1
            model: rail.visible ? rail.prompts : null
            delegate: Component {
                Item {
                    id: cell
                    required property int index
                    required property string promptId
                    required property string content
                    required property string bubble
                    height: rail.cellHeight + rail.spacing
                    ChatButton {
                        id: tick
                        readonly property int index: cell.index
                        readonly property string promptId: cell.promptId
                        readonly property string content: cell.content
                        readonly property string bubble: cell.bubble
                        readonly property bool isCurrent: index === rail.current
                        // Wholly out of the strip's view: not showing for a screen reader,
                        // which reaches it with the arrows as the keyboard does (see
                        // QuickItemAccessible).
                        readonly property real railY: cell.y + cells.y
                        readonly property bool scrolledAway: railY + height <= strip.contentY
                                                             || railY >= strip.contentY + strip.height
                        objectName: "tick" + index
                        width: 22
                        height: rail.cellHeight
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
                                rail.focusTick(rail.count - 1)
                            else
                                return
                            event.accepted = true
                        }
                        onHoveringChanged: {
                            if (hovering) {
                                rail.hoverId = promptId
                                rail.hoverTick = tick
                            } else if (rail.hoverId === promptId) {
                                rail.hoverId = ""
                                rail.hoverTick = null
                            }
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: tick.isCurrent ? rail.geometry.currentTickLength
                                                  : rail.geometry.tickLength
                            height: tick.isCurrent ? rail.geometry.currentThickness
                                                   : rail.geometry.thickness
                            radius: height / 2
                            color: tick.isCurrent ? Theme.accent
                                                  : Qt.rgba(Theme.textTertiary.r,
                                                            Theme.textTertiary.g,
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
    }

    // The hovered request beside its tick, over the transcript (outside the strip's clip).
    Rectangle {
        id: bubble
        readonly property Item tick: rail.hoverId !== "" && rail.hoverTick
                                     && rail.hoverTick.promptId === rail.hoverId ? rail.hoverTick
                                                                                : null
        objectName: "tickBubble"
        visible: tick !== null
        x: strip.x + strip.width - 16 - width
        y: tick ? strip.y + tick.railY - strip.contentY + (tick.height - height) / 2 : 0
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
