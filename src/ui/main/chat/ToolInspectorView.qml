import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Chat

// The side panel that shows one tool call in full: its icon, action, label and error, a button
// to run a page check again, a close button, and the call's body without height limit.
Item {
    id: inspector

    property ToolInspector model: null

    readonly property var tool: model ? model.shown : ({})
    readonly property bool failed: tool.isError === true
    readonly property string label: tool.label !== undefined ? tool.label : ""
    // A label the header cannot show whole (long, or of several lines) is shown whole under it.
    readonly property bool labelCut: TextBounds.line(label) !== label

    objectName: "toolInspectorView"

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }
    Rectangle {
        id: header
        width: parent.width
        height: 44
        color: Theme.panel
        Row {
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                id: iconBox
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 5
                readonly property color stateColor: inspector.failed ? Theme.danger : Theme.accent
                color: Qt.rgba(stateColor.r, stateColor.g, stateColor.b, 0.13)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: inspector.tool.icon !== undefined ? inspector.tool.icon : ""
                    pointSize: 10
                    color: iconBox.stateColor
                }
            }
            PlainText {
                id: verb
                objectName: "inspectorVerb"
                anchors.verticalCenter: parent.verticalCenter
                text: inspector.tool.verb !== undefined ? inspector.tool.verb : ""
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.text
            }
            PlainText {
                objectName: "inspectorLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, parent.width - iconBox.width - verb.width - pill.width
                                - tail.width - 8 * 4 - 8)
                text: TextBounds.line(inspector.label)
                elide: Text.ElideMiddle
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            Rectangle {
                id: pill
                anchors.verticalCenter: parent.verticalCenter
                visible: inspector.failed
                width: visible ? pillText.implicitWidth + 12 : 0
                height: pillText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.14)
                PlainText {
                    id: pillText
                    anchors.centerIn: parent
                    text: "erreur"
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    color: Theme.danger
                }
            }
        }
        Row {
            id: tail
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ChatButton {
                id: rerun
                objectName: "rerunButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: inspector.model !== null && inspector.model.canRerun
                implicitWidth: rerunRow.implicitWidth + 16
                implicitHeight: rerunRow.implicitHeight + 8
                name: "Relancer"
                help: "Refaire la verification maintenant et rafraichir la capture"
                onActivated: inspector.model.rerun()
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Theme.accentSoft
                    border.width: 1
                    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                }
                Row {
                    id: rerunRow
                    anchors.centerIn: parent
                    spacing: 4
                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "Execution en cours"
                        visible: inspector.model !== null && inspector.model.running
                        running: visible
                        width: 12
                        height: 12
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !(inspector.model !== null && inspector.model.running)
                        name: "arrow.clockwise"
                        pointSize: 10
                        color: Theme.accent
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Relancer"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.accent
                    }
                }
            }
            IconButton {
                objectName: "closeInspector"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                size: 11
                side: 24
                tint: Theme.textSecondary
                help: "Fermer le detail"
                action: () => inspector.model.close()
            }
        }
    }
    TextLinesModel {
        id: wholeLabel
        text: inspector.labelCut ? inspector.label : ""
    }
    Rectangle {
        id: labelBox
        y: header.height
        width: parent.width
        // At most six rows; the rest scrolls.
        height: inspector.labelCut ? Math.min(6, Math.max(1, labelLines.count))
                                     * labelLines.rowHeight + 8 : 0
        visible: inspector.labelCut
        color: Theme.panel
        TextLines {
            id: labelLines
            objectName: "inspectorWholeLabel"
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            model: inspector.labelCut ? wholeLabel : null
            name: "Libelle complet"
            fontSize: 11
            sidePadding: 12
            textColor: Theme.textSecondary
        }
    }
    Rectangle {
        id: divider
        y: labelBox.y + labelBox.height
        width: parent.width
        height: 1
        color: Theme.border
    }
    ScrollView {
        y: divider.y + 1
        width: parent.width
        height: parent.height - y
        contentWidth: availableWidth
        clip: true
        ToolDetailBody {
            y: 4
            width: inspector.width
            tool: inspector.tool
            maxOutputHeight: Infinity
        }
    }
}
