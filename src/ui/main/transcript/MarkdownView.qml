import QtQuick
import Korvu.Controls
import Korvu.Transcript

// An answer drawn as Markdown: one view per block or list item (blocks 12 pt apart, items 6),
// made only near sight, a page of rows at a time; all sizes from `fontSize`.
RowStack {
    id: root

    // Held by the blocks' model alone: a streamed answer is not copied once more at each piece.
    property alias text: blocks.text
    // A live text to follow instead, as a streamed answer: its pieces reach the blocks' model
    // directly.
    property alias source: blocks.source
    property real fontSize: 14

    // Only the pages of rows within a window's height of the window's sight are built: a
    // streamed list of thousands of items, or an answer of thousands of paragraphs, made every
    // row again at each piece, and a placeholder per row made every collection of the script
    // engine visit them all. A page out of sight keeps the height it had when shown.
    function place() {
        const window = root.Window.window
        const count = pages.count
        if (!window || count === 0)
            return
        root.layOut()
        const top = root.mapToItem(null, 0, 0).y
        const from = -window.height - top
        const until = 2 * window.height - top
        // The pages are laid out top to bottom: the first near one is found by halves.
        let low = 0
        let high = count
        while (low < high) {
            const middle = (low + high) >> 1
            const page = pages.itemAt(middle)
            if (page && page.y + page.height < from)
                low = middle + 1
            else
                high = middle
        }
        let last = low
        while (last < count && pages.itemAt(last) && pages.itemAt(last).y <= until)
            ++last
        for (let page = root.nearFirst; page < root.nearEnd && page < count; ++page) {
            if ((page < low || page >= last) && pages.itemAt(page))
                pages.itemAt(page).near = false
        }
        for (let page = low; page < last; ++page)
            pages.itemAt(page).near = true
        root.nearFirst = low
        root.nearEnd = last
    }
    property int nearFirst: 0
    property int nearEnd: 0
    // Rows in a page: a page coming into sight builds them in one frame.
    readonly property int pageRows: 32

    Connections {
        target: pages.count > 0 ? root.Window.window : null
        function onAfterAnimating() { root.place() }
    }

    MarkdownBlocksModel {
        id: blocks
    }

    Repeater {
        id: pages

        model: RowPages {
            source: blocks
            size: root.pageRows
        }
        onItemAdded: Qt.callLater(root.place)

        delegate: Item {
            id: page

            required property int index
            // The position of its first row, and how many rows it holds.
            required property int first
            required property int rows
            // The first rows are made at once, as a short answer is whole: its height is then
            // right from the start, and the transcript does not move under the reader.
            property bool near: index < 2
            // The height it had when last shown; a row's line until then.
            property real kept: -1
            readonly property real shownHeight: built.item ? built.item.implicitHeight : -1

            onShownHeightChanged: if (shownHeight >= 0) kept = shownHeight
            width: root.width
            implicitHeight: built.item ? built.item.implicitHeight
                                       : kept >= 0 ? kept : rows * (root.fontSize + 18)
            // Out of sight, the scene does not visit it at each frame either.
            visible: near

            Loader {
                id: built
                width: page.width
                active: page.near
                sourceComponent: RowStack {
                    width: page.width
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
                            // Its text as a live text: a block growing with the answer goes to
                            // its view directly, and is not copied into the script engine at
                            // each piece.
                            required property LiveText bodyText
                            required property int level
                            required property string language
                            // An item's place in its list, from 1; 0 for a block.
                            required property int number
                            // 12 between blocks, 6 between the items of a list.
                            readonly property real gap: page.first + index === 0 ? 0
                                                        : number > 1 ? 6 : 12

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
