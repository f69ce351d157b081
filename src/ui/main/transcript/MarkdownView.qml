import QtQuick
import Korvu.Controls
import Korvu.Transcript

// An answer drawn as Markdown: one view per block or list item (blocks 12 pt apart, items 6),
// made only near sight; all sizes from `fontSize`.
RowStack {
    id: root

    // Held by the blocks' model alone: a streamed answer is not copied once more at each piece.
    property alias text: blocks.text
    // A live text to follow instead, as a streamed answer: its pieces reach the blocks' model
    // directly.
    property alias source: blocks.source
    property real fontSize: 14

    // Only the rows within a window's height of the window's sight are built: a streamed list
    // of thousands of items, or an answer of thousands of paragraphs, made every row again at
    // each piece. A row out of sight keeps the height it had when shown.
    function place() {
        const window = root.Window.window
        const count = rows.count
        if (!window || count === 0)
            return
        root.layOut()
        const top = root.mapToItem(null, 0, 0).y
        const from = -window.height - top
        const until = 2 * window.height - top
        // The rows are laid out top to bottom: the first near one is found by halves.
        let low = 0
        let high = count
        while (low < high) {
            const middle = (low + high) >> 1
            const row = rows.itemAt(middle)
            if (row && row.y + row.height < from)
                low = middle + 1
            else
                high = middle
        }
        let last = low
        while (last < count && rows.itemAt(last) && rows.itemAt(last).y <= until)
            ++last
        for (let row = root.nearFirst; row < root.nearEnd && row < count; ++row) {
            if ((row < low || row >= last) && rows.itemAt(row))
                rows.itemAt(row).near = false
        }
        for (let row = low; row < last; ++row)
            rows.itemAt(row).near = true
        root.nearFirst = low
        root.nearEnd = last
    }
    property int nearFirst: 0
    property int nearEnd: 0

    Connections {
        target: rows.count > 0 ? root.Window.window : null
        function onAfterAnimating() { root.place() }
    }

    Repeater {
        id: rows

        model: MarkdownBlocksModel {
            id: blocks
        }
        onItemAdded: Qt.callLater(root.place)

        delegate: Item {
            id: block

            required property int index
            required property string kind
            // Its text as a live text: a code block growing with the answer goes to its view
            // directly, and is not copied into the script engine at each piece.
            required property LiveText bodyText
            readonly property string body: kind !== "code" && bodyText ? bodyText.text : ""
            required property int level
            required property string language
            // An item's place in its list, from 1; 0 for a block.
            required property int number
            // The first rows are made at once, as a short answer is whole: its height is then
            // right from the start, and the transcript does not move under the reader.
            property bool near: index < 64
            // The height it had when last shown.
            property real kept: root.fontSize + 6
            // 12 between blocks, 6 between the items of a list.
            readonly property real gap: index === 0 ? 0 : number > 1 ? 6 : 12
            readonly property real shownHeight: shown.item ? shown.item.implicitHeight : -1

            onShownHeightChanged: if (shownHeight >= 0) kept = shownHeight
            width: root.width
            implicitHeight: gap + (shown.item ? shown.item.implicitHeight : kept)
            // Out of sight, the scene does not visit it at each frame either.
            visible: near

            Loader {
                id: shown
                y: block.gap
                width: block.width
                active: block.near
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

    // Made by each row's loader once in sight; `row` is the row shown, the loader's.
    Component {
        id: paragraph
        InlineText {
            id: piece
            readonly property Item row: parent.row
            source: piece.row.body
            size: root.fontSize
            lineSpacing: 4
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
                source: piece.row.body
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
                source: piece.row.body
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
                source: piece.row.body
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
