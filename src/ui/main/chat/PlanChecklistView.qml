import QtQuick
import Korvu.Controls
import Korvu.Chat

// A plan's steps with the current one marked: done steps struck through, the current one in
// the accent colour, the rest pending. A plan of any size shows a bounded head of bounded steps,
// and says how many more there are.
Column {
    id: checklist

    property var steps: []
    property int current: 1

    objectName: "planChecklist"
    topPadding: 10
    bottomPadding: 10
    spacing: 7

    Repeater {
        model: TextBounds.items(checklist.steps)
        delegate: Row {
            id: row
            required property int index
            required property string modelData
            readonly property string state: ChatFormat.checklistState(index, checklist.current)
            x: 12
            width: checklist.width - 24
            spacing: 8
            Accessible.role: Accessible.ListItem
            Accessible.name: TextBounds.name(modelData)
            SymbolIcon {
                name: row.state === "done" ? "checkmark.circle.fill"
                    : row.state === "current" ? "arrow.right.circle.fill" : "circle"
                pointSize: 12
                color: row.state === "done" ? Theme.success : row.state === "current"
                       ? Theme.accent
                       : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.5)
            }
            PlainText {
                objectName: "step" + row.index
                width: row.width - 20
                text: row.modelData
                wrapMode: Text.Wrap
                font.pixelSize: 11
                font.weight: row.state === "current" ? Font.Medium : Font.Normal
                font.strikeout: row.state === "done"
                color: row.state === "pending" ? Theme.textTertiary : Theme.text
            }
        }
    }
    PlainText {
        objectName: "planChecklistMore"
        x: 12
        width: checklist.width - 24
        visible: text !== ""
        text: TextBounds.more(checklist.steps.length)
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Theme.textTertiary
    }
}
