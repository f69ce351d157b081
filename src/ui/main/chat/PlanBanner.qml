import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Chat

// The conversation's plan as a tab hanging from the top of the transcript: its progress in one
// line with a gauge; a click unfolds the checklist of its steps under it.
Item {
    id: banner

    // {text, fraction, finished, steps: [{text, state}], more}; empty for no plan. `steps` is
    // a bounded head of the plan, `more` our line saying how many more there are.
    property var plan: ({})
    property bool expanded: false

    readonly property bool shown: plan.steps !== undefined && plan.steps.length > 0

    signal toggle()

    objectName: "planBanner"
    visible: shown
    width: Math.min(520, parent ? parent.width : 520)
    implicitHeight: tab.height + (expanded ? panel.height : 0)

    // The shadow under the unfolded banner.
    Rectangle {
        visible: banner.expanded
        x: panel.x
        y: 6
        width: panel.width
        height: tab.height + panel.height
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.35)
        opacity: 0.5
    }

    ChatButton {
        id: tab
        objectName: "planTab"
        anchors.horizontalCenter: parent.horizontalCenter
        width: tabRow.implicitWidth + 28
        height: tabRow.implicitHeight + 5 + (banner.expanded ? 8 : 7)
        name: progress.text
        help: banner.expanded ? "Replier le plan" : "Voir le plan complet"
        Accessible.checkable: true
        Accessible.checked: banner.expanded
        onActivated: banner.toggle()

        // Square at the top, rounded at the bottom unless the panel hangs under it.
        Rectangle {
            anchors.fill: parent
            radius: banner.expanded ? 0 : 10
            color: Theme.panel
            Rectangle {
                width: parent.width
                height: parent.radius
                color: Theme.panel
            }
        }
        Row {
            id: tabRow
            x: 14
            y: 5
            spacing: 7
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: banner.plan.finished ? "checkmark.circle" : "list.bullet.clipboard"
                pointSize: 9
                color: banner.plan.finished ? Theme.success : Theme.textSecondary
            }
            PlainText {
                id: progress
                objectName: "planText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 360)
                elide: Text.ElideRight
                text: banner.plan.text !== undefined ? banner.plan.text : ""
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            TerminalGauge {
                anchors.verticalCenter: parent.verticalCenter
                fraction: banner.plan.fraction !== undefined ? banner.plan.fraction : 0
                barWidth: 56
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                pointSize: 7
                color: Theme.textTertiary
                rotation: banner.expanded ? 180 : 0
            }
        }
    }

    Item {
        id: panel
        objectName: "planPanel"
        visible: banner.expanded
        y: tab.height
        width: banner.width
        height: Math.min(280, steps.implicitHeight)
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.panel
            Rectangle {
                width: parent.width
                height: parent.radius
                color: Theme.panel
            }
        }
        ScrollView {
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth
            Column {
                id: steps
                width: panel.width
                topPadding: 12
                bottomPadding: 12
                spacing: 7
                Repeater {
                    model: banner.plan.steps !== undefined ? banner.plan.steps : []
                    delegate: Row {
                        id: step
                        required property int index
                        required property var modelData
                        readonly property string state: modelData.state
                        x: 16
                        width: panel.width - 32
                        spacing: 8
                        Accessible.role: Accessible.ListItem
                        Accessible.name: TextBounds.name(modelData.text)
                        SymbolIcon {
                            y: 1
                            name: step.state === "done" ? "checkmark.circle.fill"
                                : step.state === "inProgress" ? "arrow.right.circle.fill" : "circle"
                            pointSize: 11
                            color: step.state === "done" ? Theme.success
                                 : step.state === "inProgress" ? Theme.accent : Theme.textTertiary
                        }
                        PlainText {
                            objectName: "planStep" + step.index
                            width: step.width - 19
                            text: step.modelData.text
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            font.weight: step.state === "inProgress" ? Font.DemiBold : Font.Normal
                            font.strikeout: step.state === "done"
                            color: step.state === "done" ? Theme.textTertiary
                                 : step.state === "inProgress" ? Theme.text : Theme.textSecondary
                        }
                    }
                }
                PlainText {
                    objectName: "planMore"
                    x: 16
                    width: panel.width - 32
                    visible: text !== ""
                    text: banner.plan.more !== undefined ? banner.plan.more : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.textTertiary
                }
            }
        }
    }
}
