import QtQuick
import Korvu.Controls
import Korvu.Transcript
import Korvu.Chat

// One message of the transcript: the compaction divider or a note for a system message, a
// bubble for the user's request, a block for an answer (header with time, retry and copy;
// pictures; the answer as Markdown; one block per tool call).
Item {
    id: view

    property string role
    // The message's text, live: a streamed answer reaches its Markdown view directly, not
    // through this view's properties at each piece.
    property LiveText body
    // The text of a request or a note, which do not stream; an answer's is never read here.
    readonly property string content: (role === "user" || role === "system") && body ? body.text
                                                                                      : ""
    property var images: []
    property real elapsed: -1
    // The answer's calls as rows: a new call adds its card only.
    property ToolCalls calls: null
    readonly property int callCount: calls ? calls.count : 0
    // Beyond this many calls, an answer's calls show folded under one header.
    readonly property int foldAbove: 20
    readonly property bool folded: callCount > foldAbove
    // The header of the folded calls: whether the answer is still working, and its facts.
    property bool live: false
    property int runErrors: 0
    property string runSummary
    property string runErrorText
    property string runRetryText
    property bool canRetry: false
    // Tool calls open in the inspector (slim rows) when true, else expand in place (cards).
    property bool inspectable: true
    property bool copied: false

    // A request or a note too large to lay out shows its head, then our line saying so and
    // "Copier", which gives the whole text.
    readonly property int shownLimit: 20000
    readonly property string cutNote: TextBounds.note(content, shownLimit,
                                                      "Copie le message pour le lire en entier.")
    readonly property bool hovering: hover.hovered
    readonly property bool hasText: body ? body.hasText : false
    readonly property bool toolOnly: !hasText && callCount > 0
                                     && images.length === 0
    readonly property string look: role === "system"
                                   ? (content.startsWith("✦ Conversation compactee") ? "divider"
                                                                                     : "note")
                                   : role === "user" ? "user" : "assistant"

    signal retry()
    signal openPath(string path)
    signal inspectTool(string toolId)
    // The reader folds or unfolds the answer's run of calls.
    signal folding()

    implicitHeight: loader.implicitHeight

    function copy() {
        // The mark says the clipboard holds the text, not that it was asked to.
        if (!CodeWindows.copy(view.body ? view.body.text : ""))
            return
        view.copied = true
        // A second copy does not push the reset back.
        if (!resetCopied.running)
            resetCopied.start()
    }

    Timer {
        id: resetCopied
        interval: 1200
        onTriggered: view.copied = false
    }

    HoverHandler {
        id: hover
        enabled: view.look === "assistant"
    }

    Loader {
        id: loader
        width: view.width
        sourceComponent: view.look === "divider" ? divider : view.look === "note" ? note
                       : view.look === "user" ? bubble : answer
    }

    Component {
        id: divider
        Item {
            implicitHeight: dividerRow.implicitHeight + 4
            Row {
                id: dividerRow
                y: 2
                width: parent.width
                spacing: 6
                readonly property real lineWidth: (width - dividerText.implicitWidth - 8 - 18) / 2
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, dividerRow.lineWidth)
                    height: 1
                    color: Theme.border
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.down.right.and.arrow.up.left"
                    pointSize: 8
                    color: Theme.textTertiary
                }
                PlainText {
                    id: dividerText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Contexte compacte — l'agent repart avec l'essentiel"
                    font.pixelSize: 10
                    color: Theme.textTertiary
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, dividerRow.lineWidth)
                    height: 1
                    color: Theme.border
                }
            }
        }
    }

    Component {
        id: note
        Column {
            spacing: 4
            Row {
                id: noteRow
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info.circle"
                    pointSize: 9
                    color: Theme.textTertiary
                }
                PlainText {
                    objectName: "noteText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, noteRow.parent.width - 15)
                    text: TextBounds.head(view.content, view.shownLimit)
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
            CutFoot {
                anchors.horizontalCenter: parent.horizontalCenter
                note: view.cutNote
                copyName: "Copier le message"
                copied: view.copied
                maxWidth: view.width
                onCopy: view.copy()
            }
        }
    }

    Component {
        id: bubble
        Item {
            implicitHeight: bubbleColumn.implicitHeight + 18
            Rectangle {
                anchors.fill: parent
                radius: Theme.R.sm
                color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.5)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.045)
            }
            Rectangle {
                x: 12
                y: 9
                width: 2
                height: bubbleColumn.implicitHeight
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
            }
            Column {
                id: bubbleColumn
                x: 26
                y: 9
                width: parent.width - 38
                spacing: 7
                AttachedImages {
                    visible: view.images.length > 0
                    images: view.images
                }
                Row {
                    visible: view.content !== ""
                    width: parent.width
                    spacing: 8
                    PlainText {
                        id: prompt
                        text: "›"
                        font.family: "monospace"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.accent
                    }
                    SelectableText {
                        objectName: "userText"
                        width: parent.width - prompt.width - 8
                        text: TextBounds.head(view.content, view.shownLimit)
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: Theme.text
                    }
                }
                CutFoot {
                    x: 21
                    note: view.cutNote
                    copyName: "Copier le message"
                    copied: view.copied
                    maxWidth: parent.width - 21
                    onCopy: view.copy()
                }
            }
        }
    }

    Component {
        id: answer
        Column {
            spacing: 9
            Row {
                id: header
                objectName: "answerHeader"
                visible: !(view.toolOnly && !view.canRetry)
                height: 18
                spacing: 7
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "korvu"
                    font.family: "monospace"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.textTertiary
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: ChatFormat.elapsedText(view.elapsed)
                    font.family: "monospace"
                    font.pixelSize: 9
                    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.8)
                }
                ChatButton {
                    objectName: "retryButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.canRetry || view.hovering || copyButton.activeFocus
                    enabled: view.canRetry
                    opacity: view.canRetry ? 1 : 0
                    width: 16
                    height: 16
                    name: "Relancer cette reponse"
                    help: "Relancer cette reponse"
                    onActivated: view.retry()
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "arrow.clockwise"
                        pointSize: 9
                        color: Theme.textTertiary
                    }
                }
                ChatButton {
                    id: copyButton
                    objectName: "copyButton"
                    anchors.verticalCenter: parent.verticalCenter
                    // Shown under the pointer, and to the keyboard, which reaches it by Tab.
                    opacity: view.hovering || activeFocus ? 1 : 0
                    width: 16
                    height: 16
                    name: "Copier la reponse"
                    help: "Copier la reponse"
                    onActivated: view.copy()
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: view.copied ? "checkmark" : "doc.on.doc"
                        pointSize: 9
                        color: view.copied ? Theme.success : Theme.textTertiary
                    }
                }
            }
            AttachedImages {
                visible: view.images.length > 0
                images: view.images
            }
            Loader {
                width: parent.width
                active: view.hasText
                visible: active
                sourceComponent: MarkdownView {
                    width: parent ? parent.width : 0
                    source: view.body
                    fontSize: 14
                }
            }
            // A long run of calls in one answer shows folded, as a run of tool-only answers
            // does: its cards are made on unfolding, not once more at each call.
            Loader {
                width: parent.width
                active: view.folded
                visible: active
                source: active ? "ToolRunGroupView.qml" : ""
                onLoaded: {
                    const run = item
                    run.calls = Qt.binding(() => view.calls)
                    run.live = Qt.binding(() => view.live)
                    run.errors = Qt.binding(() => view.runErrors)
                    run.summary = Qt.binding(() => view.runSummary)
                    run.errorText = Qt.binding(() => view.runErrorText)
                    run.retryText = Qt.binding(() => view.runRetryText)
                    run.inspectable = Qt.binding(() => view.inspectable)
                    run.openPath.connect(path => view.openPath(path))
                    run.inspectTool.connect(toolId => view.inspectTool(toolId))
                    run.folding.connect(() => view.folding())
                }
            }
            Repeater {
                model: view.folded ? null : view.calls
                // The block's file is read the first time an answer holds a tool call.
                delegate: Loader {
                    id: block
                    required property var tool
                    width: parent ? parent.width : 0
                    source: "ToolBlockView.qml"
                    onLoaded: {
                        item.tool = Qt.binding(() => block.tool)
                        item.inspectable = Qt.binding(() => view.inspectable)
                        item.openPath.connect(path => view.openPath(path))
                        item.inspect.connect(() => view.inspectTool(block.tool.id))
                    }
                }
            }
        }
    }
}
