import QtQuick
import Korvu.Controls
import Korvu.Chat

// One tool call: a slim row that opens the inspector when `inspectable`, else a card that
// unfolds its details in place. Both offer to open a web page the call wrote.
Item {
    id: block

    // A tool value of the transcript (ChatItemsModel.toolValue). Its label comes from the model:
    // it is cut to one bounded line before the row elides it.
    property var tool: ({})
    property bool inspectable: true
    property bool running: false
    property bool expanded: false

    readonly property bool unrecovered: tool.unrecovered === true
    readonly property bool hovering: rowHover.hovered || cardHover.hovered
    readonly property bool hasSteps: tool.steps !== undefined && tool.steps.length > 0

    signal openPath(string path)
    signal inspect()

    implicitHeight: inspectable ? slim.implicitHeight : card.implicitHeight

    HoverHandler {
        id: cardHover
        enabled: !block.inspectable
    }

    // The counts of changed lines: "+3", "−2".
    component ChangeCounts: Row {
        property real size: 9.5
        spacing: 4
        visible: block.tool.added > 0 || block.tool.removed > 0
        PlainText {
            visible: block.tool.added > 0
            text: "+" + block.tool.added
            font.family: "monospace"
            font.pixelSize: parent.size
            font.weight: Font.Medium
            color: Theme.diffAdd
        }
        PlainText {
            visible: block.tool.removed > 0
            text: "\u2212" + block.tool.removed
            font.family: "monospace"
            font.pixelSize: parent.size
            font.weight: Font.Medium
            color: Theme.diffRemove
        }
    }
    component ErrorPill: Rectangle {
        property real size: 9
        implicitWidth: pillText.implicitWidth + 2 * (size > 9 ? 6 : 5)
        implicitHeight: pillText.implicitHeight + 2 * (size > 9 ? 2 : 1.5)
        radius: height / 2
        color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.14)
        PlainText {
            id: pillText
            anchors.centerIn: parent
            text: "erreur"
            font.pixelSize: parent.size
            font.weight: Font.DemiBold
            color: Theme.danger
        }
    }

    // The slim row.
    ChatButton {
        id: slim
        objectName: "toolRow"
        visible: block.inspectable
        width: block.width
        implicitHeight: slimRow.implicitHeight + 8
        name: block.tool.verb + " " + TextBounds.line(block.tool.label)
        help: "Voir le detail dans le panneau"
        onActivated: block.inspect()

        HoverHandler {
            id: rowHover
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.R.sm
            color: block.hovering ? Theme.surfaceHover : "transparent"
        }
        Row {
            id: slimRow
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            PlainText {
                id: tag
                objectName: "toolTag"
                anchors.verticalCenter: parent.verticalCenter
                text: ChatFormat.toolTag(block.tool, block.running)
                font.family: "monospace"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: !block.running && block.unrecovered ? Theme.danger : Theme.textSecondary
            }
            PlainText {
                id: verb
                anchors.verticalCenter: parent.verticalCenter
                text: block.tool.verb
                font.pixelSize: 11
                font.weight: Font.Medium
                color: block.unrecovered ? Theme.danger : Theme.textSecondary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, slimRow.width - tag.width - verb.width - slimTail.width
                                - slimBadges.width - 7 * 4)
                text: TextBounds.line(block.tool.label)
                elide: Text.ElideMiddle
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textTertiary
            }
            Row {
                id: slimBadges
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                ChangeCounts {
                    anchors.verticalCenter: parent.verticalCenter
                }
                ErrorPill {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: block.unrecovered
                }
            }
            Row {
                id: slimTail
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                ChatButton {
                    objectName: "openPage"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: block.tool.viewablePage !== ""
                    width: 16
                    height: 16
                    name: "Ouvrir " + TextBounds.line(block.tool.viewablePage) + " dans le navigateur"
                    help: name
                    onActivated: block.openPath(block.tool.viewablePage)
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "safari"
                        pointSize: 10
                        color: Theme.accent
                    }
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    pointSize: 7
                    color: Theme.textTertiary
                    opacity: block.hovering ? 1 : 0.45
                }
            }
        }
    }

    // The card.
    Item {
        id: card
        visible: !block.inspectable
        width: block.width
        implicitHeight: cardColumn.implicitHeight

        CardBackground {
            anchors.fill: parent
            radius: Theme.R.md
            fill: block.hovering ? Theme.surfaceHover : Theme.surface
            stroke: block.unrecovered ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.3)
                                      : Theme.border
        }
        Column {
            id: cardColumn
            width: parent.width
            ChatButton {
                id: header
                objectName: "toolCardHeader"
                width: parent.width
                implicitHeight: headerRow.implicitHeight + 16
                name: block.tool.verb + " " + TextBounds.line(block.tool.label)
                Accessible.checkable: true
                Accessible.checked: block.expanded
                onActivated: block.expanded = !block.expanded
                Row {
                    id: headerRow
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Rectangle {
                        id: iconBox
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        radius: 5
                        readonly property color stateColor: block.unrecovered ? Theme.danger
                                                                              : Theme.accent
                        color: Qt.rgba(stateColor.r, stateColor.g, stateColor.b, 0.13)
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: block.tool.icon
                            pointSize: 10
                            color: iconBox.stateColor
                        }
                    }
                    PlainText {
                        id: cardVerb
                        anchors.verticalCenter: parent.verticalCenter
                        text: block.tool.verb
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.text
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, headerRow.width - iconBox.width - cardVerb.width
                                        - cardTail.width - 8 * 3 - 8)
                        text: TextBounds.line(block.tool.label)
                        elide: Text.ElideMiddle
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                    Row {
                        id: cardTail
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        ChangeCounts {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 10
                            spacing: 5
                            visible: !block.hasSteps && (block.tool.added > 0 || block.tool.removed > 0)
                        }
                        ErrorPill {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 9.5
                            visible: !block.hasSteps && !(block.tool.added > 0 || block.tool.removed > 0)
                                     && block.unrecovered
                        }
                        ChatButton {
                            objectName: "openPageCard"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: block.tool.viewablePage !== ""
                            implicitWidth: openRow.implicitWidth + 16
                            implicitHeight: openRow.implicitHeight + 8
                            name: "Ouvrir " + TextBounds.line(block.tool.viewablePage) + " dans le navigateur"
                            help: name
                            onActivated: block.openPath(block.tool.viewablePage)
                            Rectangle {
                                anchors.fill: parent
                                radius: height / 2
                                color: Theme.accentSoft
                                border.width: 1
                                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                            }
                            Row {
                                id: openRow
                                anchors.centerIn: parent
                                spacing: 4
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "safari"
                                    pointSize: 10
                                    color: Theme.accent
                                }
                                PlainText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Ouvrir"
                                    font.pixelSize: 10
                                    font.weight: Font.Medium
                                    color: Theme.accent
                                }
                            }
                        }
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            pointSize: 8
                            color: Theme.textTertiary
                            rotation: block.expanded ? 90 : 0
                            Behavior on rotation {
                                NumberAnimation {
                                    duration: 160
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                visible: block.expanded
                width: parent.width
                height: 1
                color: Theme.border
            }
            Loader {
                width: parent.width
                active: block.expanded
                visible: active
                sourceComponent: ToolDetailBody {
                    tool: block.tool
                    maxOutputHeight: 300
                }
            }
            PlainText {
                visible: !block.expanded && block.tool.previewLine !== ""
                x: 10
                width: parent.width - 20
                bottomPadding: 8
                text: TextBounds.line(block.tool.previewLine)
                elide: Text.ElideRight
                font.family: "monospace"
                font.pixelSize: 10
                color: block.unrecovered ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.75)
                                         : Theme.textTertiary
            }
        }
    }
}
