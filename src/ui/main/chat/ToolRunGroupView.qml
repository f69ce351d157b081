import QtQuick
import Korvu.Controls
import Korvu.Chat
import Korvu.Transcript

// A run of tool-only answers as one card: its state, the number of calls, the tools used,
// the failures and the failures made up for; a click unfolds every call. While the run is
// live and folded, the call in progress shows under it.
Column {
    id: group

    // The run's calls as rows: a new call adds its row only.
    property ToolCalls calls: null
    readonly property int count: calls ? calls.count : 0
    property bool live: false
    property int errors: 0
    property string summary
    property string errorText
    property string retryText
    property bool inspectable: true
    property bool expanded: false

    readonly property string tag: ChatFormat.runTag(live, errors)

    signal openPath(string path)
    signal inspectTool(string toolId)
    // The reader folds or unfolds the run: the transcript stays where the header is.
    signal folding()

    spacing: 6

    ChatButton {
        id: header
        objectName: "runHeader"
        width: group.width
        implicitHeight: headerRow.implicitHeight + 14
        name: group.tag + " " + countText.text + " " + group.summary
        Accessible.checkable: true
        Accessible.checked: group.expanded
        onActivated: {
            group.folding()
            group.expanded = !group.expanded
        }

        CardBackground {
            anchors.fill: parent
            radius: Theme.R.sm
            fill: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.55)
            stroke: Theme.border
        }
        Row {
            id: headerRow
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            PlainText {
                id: tagText
                objectName: "runTag"
                anchors.verticalCenter: parent.verticalCenter
                text: group.tag
                font.family: "monospace"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: group.live ? Theme.textSecondary : group.errors === 0 ? Theme.accent
                                                                              : Theme.danger
            }
            PlainText {
                id: countText
                objectName: "runCount"
                anchors.verticalCenter: parent.verticalCenter
                text: group.count + " actions"
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.textSecondary
            }
            PlainText {
                objectName: "runSummary"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, headerRow.width - tagText.width
                       - countText.width - counts.width - chevron.width - 7 * 4))
                text: group.summary
                elide: Text.ElideRight
                font.pixelSize: 10
                color: Theme.textTertiary
            }
            Row {
                id: counts
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                PlainText {
                    objectName: "runErrors"
                    visible: group.errorText !== ""
                    text: group.errorText
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    color: Theme.danger
                }
                PlainText {
                    objectName: "runRetries"
                    visible: group.retryText !== ""
                    text: group.retryText
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    color: Theme.textTertiary
                }
            }
        }
        SymbolIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            pointSize: 8
            color: Theme.textTertiary
            rotation: group.expanded ? 90 : 0
            Behavior on rotation {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }

    // The calls, unfolded, laid out as the transcript is: the cards within a window's height
    // of sight are made, a new call makes its own card, and folding lets them all go.
    SightStack {
        objectName: "runCalls"
        visible: group.expanded
        x: 8
        width: group.width - 8
        // A slim row's height and the space over it, for the calls never shown.
        unitHeight: 30
        // The first cards are made at once, as a short run is whole: it unfolds to its height.
        eager: 20
        model: group.expanded ? group.calls : null
        delegate: Component {
            Item {
                id: slot
                required property var tool
                required property int index
                // 8 points between cards.
                height: block.y + block.implicitHeight
                ToolBlockView {
                    id: block
                    y: slot.index > 0 ? 8 : 0
                    width: parent.width
                    tool: slot.tool
                    inspectable: group.inspectable
                    running: group.live && slot.index === group.count - 1
                    onOpenPath: path => group.openPath(path)
                    onInspect: group.inspectTool(slot.tool.id)
                }
            }
        }
    }

    // The call in progress, folded.
    ToolBlockView {
        objectName: "runCurrentCall"
        visible: !group.expanded && group.live && group.count > 0
        x: 8
        width: group.width - 8
        tool: group.calls ? group.calls.last : ({})
        inspectable: group.inspectable
        running: true
        onOpenPath: path => group.openPath(path)
        onInspect: group.inspectTool(tool.id)
    }
}
