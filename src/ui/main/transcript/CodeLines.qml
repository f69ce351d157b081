import QtQuick
import Korvu.Controls
import Korvu.Transcript

// The coloured code of a code block, one text view per few lines (see CodeChunks), selected
// and copied as one text: a drag, a double click, Shift+click, Ctrl+A and Ctrl+C span the
// views as they would one.
Item {
    id: root

    required property CodeChunks chunks
    // Where the selection was started: a piece and a position in it.
    property int anchorRow: -1
    property int anchorPosition: 0
    // The selection, from its first piece and position to its last; null when none.
    property var selection: null

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    // The view of piece `row`, in the window or not.
    function view(row) {
        const slot = lines.itemAt(row)
        return slot ? slot.view : null
    }

    // The piece under a point of this item, and the position in it.
    function hit(x, y) {
        let row = 0
        while (row < lines.count - 1 && lines.itemAt(row).y + lines.itemAt(row).height <= y)
            ++row
        const slot = lines.itemAt(row)
        return { row: row, position: slot ? slot.view.positionAt(x - slot.x, y - slot.y) : 0 }
    }

    // Only the pieces within a window's height of the window's sight stay in the window: each
    // piece in it is moved and clipped again at every frame the transcript scrolls, which made
    // a long streamed block cost more per line the longer it grew. The others keep their place
    // and their text, selection included.
    function place() {
        const window = root.Window.window
        if (!window)
            return
        const top = root.mapToItem(null, 0, 0).y
        for (let row = 0; row < lines.count; ++row) {
            const slot = lines.itemAt(row)
            if (slot) {
                const y = top + slot.y
                slot.near = y + slot.height >= -window.height && y <= 2 * window.height
            }
        }
    }
    Connections {
        target: lines.count > 2 ? root.Window.window : null
        function onAfterAnimating() { root.place() }
    }

    // Selects from the anchor to `to` across the pieces.
    function selectTo(to) {
        const forward = to.row > root.anchorRow
                || (to.row === root.anchorRow && to.position >= root.anchorPosition)
        const from = forward ? { row: root.anchorRow, position: root.anchorPosition } : to
        const until = forward ? to : { row: root.anchorRow, position: root.anchorPosition }
        for (let row = 0; row < lines.count; ++row) {
            const view = root.view(row)
            if (!view)
                continue
            if (row < from.row || row > until.row)
                view.deselect()
            else
                view.select(row === from.row ? from.position : 0,
                            row === until.row ? until.position : view.length)
        }
        root.selection = { from: from, until: until }
    }

    function selectAll() {
        const last = lines.count - 1
        if (last < 0 || !root.view(last))
            return
        root.anchorRow = 0
        root.anchorPosition = 0
        root.selectTo({ row: last, position: root.view(last).length })
    }

    function deselect() {
        for (let row = 0; row < lines.count; ++row) {
            if (root.view(row))
                root.view(row).deselect()
        }
        root.selection = null
    }

    // The selected text, with the line feeds between the pieces it spans.
    function selectedText() {
        const s = root.selection
        if (!s)
            return ""
        let text = ""
        for (let row = s.from.row; row <= s.until.row && row < lines.count; ++row) {
            const view = root.view(row)
            if (view)
                text += view.getText(row === s.from.row ? s.from.position : 0,
                                     row === s.until.row ? s.until.position : view.length)
            // A piece cut within a line goes on in the next without a line feed.
            if (row < s.until.row && root.chunks.endsLine(row))
                text += "\n"
        }
        return text
    }

    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            const text = root.selectedText()
            if (text !== "")
                CodeWindows.copy(text)
            event.accepted = true
        } else if (event.matches(StandardKey.SelectAll)) {
            root.selectAll()
            event.accepted = true
        }
    }
    onActiveFocusChanged: if (!activeFocus) root.deselect()

    Column {
        id: column

        Repeater {
            id: lines
            model: root.chunks
            delegate: Item {
                id: slot

                required property int index
                readonly property SelectableText view: pieceView
                property bool near: true

                implicitWidth: pieceView.implicitWidth
                implicitHeight: pieceView.implicitHeight

                SelectableText {
                    id: pieceView
                    parent: slot.near ? slot : null
                    font.family: "monospace"
                    font.pixelSize: 12
                    // The block selects across its pieces itself.
                    selectByMouse: false
                    activeFocusOnPress: false
                    persistentSelection: true
                    Component.onCompleted: root.chunks.show(slot.index, textDocument)
                }
            }
        }
    }

    MouseArea {
        anchors.fill: column
        cursorShape: Qt.IBeamCursor
        preventStealing: true
        onPressed: mouse => {
            root.forceActiveFocus(Qt.MouseFocusReason)
            const at = root.hit(mouse.x, mouse.y)
            if (!(mouse.modifiers & Qt.ShiftModifier) || root.anchorRow < 0) {
                root.anchorRow = at.row
                root.anchorPosition = at.position
            }
            root.selectTo(at)
        }
        onPositionChanged: mouse => {
            if (pressed)
                root.selectTo(root.hit(mouse.x, mouse.y))
        }
        onDoubleClicked: mouse => {
            const at = root.hit(mouse.x, mouse.y)
            const view = root.view(at.row)
            if (!view)
                return
            root.deselect()
            view.cursorPosition = at.position
            view.selectWord()
            root.anchorRow = at.row
            root.anchorPosition = view.selectionStart
            root.selection = { from: { row: at.row, position: view.selectionStart },
                               until: { row: at.row, position: view.selectionEnd } }
        }
    }
}
