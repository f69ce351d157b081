import QtQuick
import Korvu.Controls
import Korvu.Chat

// A run of tool-only answers as one card: its state, the number of calls, the tools used,
// the failures and the failures made up for; a click unfolds every call. While the run is
// live and folded, the call in progress shows under it.
Column {
    id: group

    property var tools: []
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

    spacing: 6

    ChatButton {
        id: header
        objectName: "runHeader"
        width: group.width
        implicitHeight: headerRow.implicitHeight + 14
        name: group.tag + " " + countText.text + " " + group.summary
        Accessible.checkable: true
        Accessible.checked: group.expanded
        onActivated: group.expanded = !group.expanded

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
                text: group.tools.length + " actions"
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

    // Every call, unfolded.
    Column {
        objectName: "runCalls"
        visible: group.expanded
        x: 8
        width: group.width - 8
        spacing: 8
        Repeater {
            model: group.expanded ? group.tools : []
            delegate: ToolBlockView {
                required property var modelData
                required property int index
                width: parent ? parent.width : 0
                tool: modelData
                inspectable: group.inspectable
                running: group.live && index === group.tools.length - 1
                onOpenPath: path => group.openPath(path)
                onInspect: group.inspectTool(modelData.id)
            }
        }
    }

    // The call in progress, folded.
    ToolBlockView {
        objectName: "runCurrentCall"
        visible: !group.expanded && group.live && group.tools.length > 0
        x: 8
        width: group.width - 8
        tool: group.tools.length > 0 ? group.tools[group.tools.length - 1] : ({})
        inspectable: group.inspectable
        running: true
        onOpenPath: path => group.openPath(path)
        onInspect: group.inspectTool(tool.id)
    }
}
