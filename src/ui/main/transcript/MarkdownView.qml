import QtQuick
import Korvu.Controls
import Korvu.Transcript

// An answer drawn as Markdown: one view per block or list item (blocks 12 pt apart, items 6),
// made only near sight, a page of rows at a time; all sizes from `fontSize`.
SightStack {
    id: root

    // Held by the blocks' model alone: a streamed answer is not copied once more at each piece.
    property alias text: blocks.text
    // A live text to follow instead, as a streamed answer: its pieces reach the blocks' model
    // directly.
    property alias source: blocks.source
    property real fontSize: 14
    // Rows in a page: a page coming into sight builds them in one frame.
    readonly property int pageRows: 32

    // A page out of sight keeps only the height it had when shown, a row's line until then.
    unitHeight: fontSize + 18
    sizeRole: "rows"
    // The first rows are made at once, as a short answer is whole: its height is then right
    // from the start, and the transcript does not move under the reader.
    eager: 2

    MarkdownBlocksModel {
        id: blocks
    }

    model: RowPages {
        source: blocks
        size: root.pageRows
    }

    delegate: RowStack {
        id: page

        // The position of its first row.
        required property int first

        Repeater {
            model: RowRange {
                source: blocks
                first: page.first
                size: root.pageRows
            }
            delegate: Item {
                id: block

                required property int index
                required property string kind
                // Its text as a live text: a block growing with the answer goes to its view
                // directly, and is not copied into the script engine at each piece.
                required property LiveText bodyText
                required property int level
                required property string language
                // An item's place in its list, from 1; 0 for a block.
                required property int number
                // 12 between blocks, 6 between the items of a list.
                readonly property real gap: page.first + index === 0 ? 0 : number > 1 ? 6 : 12

                width: page.width
                implicitHeight: gap + (shown.item ? shown.item.implicitHeight : 0)

                Loader {
                    id: shown
                    y: block.gap
                    width: block.width
                    // The row its view shows.
                    readonly property Item row: block
                    sourceComponent: {
                        switch (block.kind) {
                        case "heading": return heading
                        case "code": return codeBlock
                        case "bullet": return listItem
                        case "numbered": return listItem
                        case "quote": return quote
                        case "rule": return rule
                        default: return paragraph
                        }
                    }
                }
            }
        }
    }

    // Made by each row's loader once in sight; `row` is the row shown, the loader's.
    Component {
        id: paragraph
        // The text inside an item of its own: a loader asks its item's natural width, and a
        // text asked for it lays its whole document out twice more at each change.
        Item {
            id: piece
            readonly property Item row: parent.row
            implicitHeight: paragraphText.implicitHeight
            InlineText {
                id: paragraphText
                width: parent.width
                source: piece.row.bodyText
                size: root.fontSize
                lineSpacing: 4
            }
        }
    }
    Component {
        id: heading
        Item {
            id: piece
            readonly property Item row: parent.row
            implicitHeight: headingText.implicitHeight + headingText.y
            InlineText {
                id: headingText
                y: piece.row.level <= 2 ? 8 : 4
                width: parent.width
                source: piece.row.bodyText
                size: root.fontSize + 1 + Math.max(0, 4 - piece.row.level)
                weight: piece.row.level <= 2 ? Font.Bold : Font.DemiBold
            }
        }
    }
    Component {
        id: codeBlock
        CodeBlockView {
            id: piece
            readonly property Item row: parent.row
            language: piece.row.language
            source: piece.row.bodyText
        }
    }
    Component {
        id: listItem
        Row {
            id: piece
            readonly property Item row: parent.row
            spacing: 8
            PlainText {
                id: marker
                text: piece.row.kind === "bullet" ? "·" : piece.row.number + "."
                font.pixelSize: piece.row.kind === "bullet" ? root.fontSize + 3 : root.fontSize
                font.weight: piece.row.kind === "bullet" ? Font.DemiBold : Font.Normal
                color: piece.row.kind === "bullet" ? Theme.textTertiary : Theme.textSecondary
            }
            InlineText {
                width: piece.row.width - marker.width - 8
                source: piece.row.bodyText
                size: root.fontSize
                lineSpacing: 4
            }
        }
    }
    Component {
        id: quote
        Row {
            id: piece
            readonly property Item row: parent.row
            spacing: 8
            Rectangle {
                width: 3
                height: quoteText.height
                color: Theme.accent
                opacity: 0.35
            }
            InlineText {
                id: quoteText
                width: piece.row.width - 11
                source: piece.row.bodyText
                size: root.fontSize
                color: Theme.textSecondary
            }
        }
    }
    Component {
        id: rule
        Item {
            id: piece
            readonly property Item row: parent.row
            implicitHeight: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.border
                opacity: 0.4
            }
        }
    }
}
