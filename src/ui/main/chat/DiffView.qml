import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A file change: added lines on green, removed lines on red (shown with the minus sign),
// unchanged lines plain, and folds of unchanged lines as a short rule with their text.
ScrollView {
    id: diff

    property var lines: []

    objectName: "diffView"
    implicitHeight: Math.min(320, stack.implicitHeight)
    contentWidth: stack.implicitWidth
    contentHeight: stack.implicitHeight
    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Modifications"
    Keys.onPressed: event => {
        event.accepted = TextBounds.scrollByKey(contentItem, event.key, event.modifiers)
    }

    Column {
        id: stack
        topPadding: 6
        bottomPadding: 6
        Repeater {
            model: diff.lines
            delegate: Item {
                id: line
                required property var modelData
                readonly property string kind: modelData.kind
                implicitWidth: kind === "gap" ? gapRow.implicitWidth + 20 : textRow.implicitWidth + 410
                implicitHeight: kind === "gap" ? gapRow.implicitHeight + 8 : textRow.implicitHeight + 3
                width: Math.max(implicitWidth, diff.width)
                Rectangle {
                    anchors.fill: parent
                    visible: line.kind === "added" || line.kind === "removed"
                    color: line.kind === "added"
                           ? Qt.rgba(Theme.diffAdd.r, Theme.diffAdd.g, Theme.diffAdd.b, 0.1)
                           : Qt.rgba(Theme.diffRemove.r, Theme.diffRemove.g, Theme.diffRemove.b, 0.1)
                }
                Row {
                    id: gapRow
                    visible: line.kind === "gap"
                    x: 10
                    y: 4
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 1
                        color: Theme.border
                    }
                    PlainText {
                        text: line.modelData.text
                        font.family: "monospace"
                        font.pixelSize: 9
                        color: Theme.textTertiary
                    }
                }
                Row {
                    id: textRow
                    visible: line.kind !== "gap"
                    x: 10
                    y: 1.5
                    spacing: 8
                    PlainText {
                        width: 8
                        text: line.kind === "added" ? "+" : line.kind === "removed" ? "\u2212" : " "
                        font.family: "monospace"
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: line.kind === "added" ? Theme.diffAdd
                             : line.kind === "removed" ? Theme.diffRemove : Theme.textTertiary
                    }
                    SelectableText {
                        text: line.modelData.text === "" ? " " : line.modelData.text
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: line.kind === "context" ? Theme.textSecondary : Theme.text
                    }
                }
            }
        }
    }
}
