import QtQuick
import Korvu.Controls
import Korvu.Transcript

// An answer drawn as Markdown: one view per block, 12 pt apart, all sizes from `fontSize`.
Column {
    id: root

    // Held by the blocks' model alone: a streamed answer is not copied once more at each piece.
    property alias text: blocks.text
    // A live text to follow instead, as a streamed answer: its pieces reach the blocks' model
    // directly.
    property alias source: blocks.source
    property real fontSize: 14

    spacing: 12

    Repeater {
        model: MarkdownBlocksModel {
            id: blocks
        }

        delegate: Loader {
            id: block

            required property string kind
            // Its text as a live text: a code block growing with the answer goes to its view
            // directly, and is not copied into the script engine at each piece.
            required property LiveText bodyText
            readonly property string body: kind !== "code" && bodyText ? bodyText.text : ""
            required property int level
            required property string language
            required property var items

            width: root.width
            sourceComponent: {
                switch (kind) {
                case "heading": return heading
                case "code": return codeBlock
                case "bullet": return list
                case "numbered": return list
                case "quote": return quote
                case "rule": return rule
                default: return paragraph
                }
            }

            Component {
                id: paragraph
                InlineText { source: block.body; size: root.fontSize; lineSpacing: 4 }
            }
            Component {
                id: heading
                Item {
                    implicitHeight: headingText.implicitHeight + headingText.y
                    InlineText {
                        id: headingText
                        y: block.level <= 2 ? 8 : 4
                        width: parent.width
                        source: block.body
                        size: root.fontSize + 1 + Math.max(0, 4 - block.level)
                        weight: block.level <= 2 ? Font.Bold : Font.DemiBold
                    }
                }
            }
            Component {
                id: codeBlock
                CodeBlockView { language: block.language; source: block.bodyText }
            }
            Component {
                id: list
                Column {
                    spacing: 6
                    Repeater {
                        model: block.items
                        delegate: Row {
                            required property int index
                            required property string modelData
                            spacing: 8
                            PlainText {
                                id: marker
                                text: block.kind === "bullet" ? "·" : (index + 1) + "."
                                font.pixelSize: block.kind === "bullet" ? root.fontSize + 3 : root.fontSize
                                font.weight: block.kind === "bullet" ? Font.DemiBold : Font.Normal
                                color: block.kind === "bullet" ? Theme.textTertiary : Theme.textSecondary
                            }
                            InlineText {
                                width: block.width - marker.width - 8
                                source: modelData
                                size: root.fontSize
                                lineSpacing: 4
                            }
                        }
                    }
                }
            }
            Component {
                id: quote
                Row {
                    spacing: 8
                    Rectangle {
                        width: 3
                        height: quoteText.height
                        color: Theme.accent
                        opacity: 0.35
                    }
                    InlineText {
                        id: quoteText
                        width: block.width - 11
                        source: block.body
                        size: root.fontSize
                        color: Theme.textSecondary
                    }
                }
            }
            Component {
                id: rule
                Item {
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
    }
}
