import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// A text of any size and shape, its lines cut into rows as wide as the view (TextLinesModel),
// in a list that lays out only the rows in sight. It scrolls by wheel and by keyboard (arrows,
// PageUp, PageDown, Space, Home, End, Ctrl+Home, Ctrl+End), selects with the mouse (Ctrl+A:
// all) and copies with Ctrl+C. Its name on the accessibility bus is `name`, never its text.
ListView {
    id: lineList

    property string name
    property real fontSize: 13
    property color textColor: Theme.text
    property string fontFamily: "monospace"
    // Room left of and right of the rows.
    property real sidePadding: 6
    // The scroll bar's object name, for the window's tests and placement.
    property string scrollBarName: "textLinesScrollBar"

    clip: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    // No row is current: the current row would take the keys, and a row's own Ctrl+A and
    // Ctrl+C know only its piece of the text.
    currentIndex: -1
    keyNavigationEnabled: false
    onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
    Accessible.role: Accessible.List
    Accessible.name: TextBounds.name(name)

    // The selection, as places in the whole text.
    property int anchorAt: 0
    property int cursorAt: 0
    readonly property int selectionStart: Math.min(anchorAt, cursorAt)
    readonly property int selectionEnd: Math.max(anchorAt, cursorAt)
    readonly property real rowHeight: Math.max(1, metrics.height)
    readonly property real textWidth: Math.max(0, width - 2 * sidePadding - 12)
    readonly property int columns: Math.max(8, Math.floor(textWidth / Math.max(1, metrics.advanceWidth("0"))))
    // The first character in sight, put back in sight when the rows are cut anew.
    property int keptAt: -1

    FontMetrics {
        id: metrics
        font.family: lineList.fontFamily
        font.pixelSize: lineList.fontSize
    }

    // New rows for a new width (cut aside for a large text), the first row in sight kept.
    function cut() {
        if (!model || model.columns === columns)
            return
        const top = indexAt(6, contentY + 1)
        const item = top >= 0 ? itemAtIndex(top) : null
        keptAt = item ? item.start : 0
        model.columns = columns
    }
    onColumnsChanged: cut()
    onModelChanged: {
        anchorAt = 0
        cursorAt = 0
        keptAt = -1
        cut()
    }
    Connections {
        target: lineList.model
        // Another text read into the same rows starts unselected.
        function onTextChanged() {
            lineList.anchorAt = 0
            lineList.cursorAt = 0
            lineList.keptAt = -1
        }
        function onRowsCut() {
            if (lineList.keptAt > 0)
                lineList.positionViewAtIndex(lineList.model.rowOf(lineList.keptAt), ListView.Beginning)
            lineList.keptAt = -1
        }
    }

    function scrollBy(dy) {
        const end = originY + contentHeight - height
        contentY = Math.max(originY, Math.min(end, contentY + dy))
        returnToBounds()
    }
    // The place in the text under a point of the list.
    function offsetAt(x, y) {
        const row = indexAt(6, contentY + Math.max(0, Math.min(height - 1, y)))
        if (row < 0)
            return y > 0 && model ? model.length : 0
        const item = itemAtIndex(row)
        if (!item)
            return 0
        const at = item.mapFromItem(lineList, x, Math.max(0, Math.min(height - 1, y)))
        if (y >= height && row === count - 1)
            return item.start + item.length
        return item.start + item.positionAt(at.x, at.y)
    }

    // Shift with an arrow, Home or End moves the selection's end by a character or
    // a row, or to the row's ends; whether the key was one of those.
    function extendSelection(key) {
        const rowAt = offset => {
            const row = model.rowOf(offset)
            positionViewAtIndex(row, ListView.Contain)
            return itemAtIndex(row)
        }
        const here = rowAt(cursorAt)
        if (!here)
            return false
        let to = cursorAt
        if (key === Qt.Key_Left) {
            to = cursorAt - 1
        } else if (key === Qt.Key_Right) {
            to = cursorAt + 1
        } else if (key === Qt.Key_Home) {
            to = here.start
        } else if (key === Qt.Key_End) {
            to = here.start + here.length
        } else if (key === Qt.Key_Down || key === Qt.Key_Up) {
            const row = model.rowOf(cursorAt) + (key === Qt.Key_Down ? 1 : -1)
            if (row < 0) {
                to = 0
            } else if (row >= count) {
                to = model.length
            } else {
                positionViewAtIndex(row, ListView.Contain)
                const next = itemAtIndex(row)
                if (!next)
                    return false
                to = next.start + Math.min(cursorAt - here.start, next.length)
            }
        } else {
            return false
        }
        cursorAt = Math.max(0, Math.min(model.length, to))
        positionViewAtIndex(model.rowOf(cursorAt), ListView.Contain)
        return true
    }

    // Copy and select-all come here before any shortcut of the window takes them.
    Keys.onShortcutOverride: event => {
        event.accepted = event.matches(StandardKey.Copy)
                || event.matches(StandardKey.SelectAll)
    }
    Keys.onPressed: event => {
        const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
        if (event.matches(StandardKey.Copy)) {
            model.copy(selectionStart, selectionEnd)
        } else if (event.matches(StandardKey.SelectAll)) {
            anchorAt = 0
            cursorAt = model ? model.length : 0
        } else if ((event.modifiers & Qt.ShiftModifier) && model
                   && extendSelection(event.key)) {
            // The selection grows or shrinks from its anchor, in sight.
        } else if (event.key === Qt.Key_Down) {
            scrollBy(rowHeight)
        } else if (event.key === Qt.Key_Up) {
            scrollBy(-rowHeight)
        } else if (event.key === Qt.Key_PageDown || (event.key === Qt.Key_Space && !ctrl)) {
            scrollBy(height - rowHeight)
        } else if (event.key === Qt.Key_PageUp) {
            scrollBy(-(height - rowHeight))
        } else if (event.key === Qt.Key_End) {
            positionViewAtEnd()
        } else if (event.key === Qt.Key_Home) {
            positionViewAtBeginning()
        } else {
            return
        }
        event.accepted = true
    }

    ScrollBar.vertical: ScrollBar {
        objectName: lineList.scrollBarName
        policy: ScrollBar.AsNeeded
    }
    delegate: SelectableText {
        id: row
        required property string line
        required property int start
        x: lineList.sidePadding
        width: lineList.textWidth
        text: line
        selectByMouse: false
        activeFocusOnPress: false
        persistentSelection: true
        // A row of characters wider than most (tabs, wide signs) goes on below.
        wrapMode: TextEdit.WrapAnywhere
        font.family: lineList.fontFamily
        font.pixelSize: lineList.fontSize
        color: lineList.textColor
        selectionColor: Theme.accent
        selectedTextColor: Theme.bg
        // Its part of the selection, set when the selection or the row changes.
        readonly property int selectionFrom: lineList.selectionStart
        readonly property int selectionTo: lineList.selectionEnd
        function showSelection() {
            const from = Math.max(0, Math.min(length, selectionFrom - start))
            const to = Math.max(0, Math.min(length, selectionTo - start))
            if (from !== selectionStart || to !== selectionEnd)
                select(from, to)
        }
        onSelectionFromChanged: showSelection()
        onSelectionToChanged: showSelection()
        onStartChanged: showSelection()
        Component.onCompleted: showSelection()
    }

    MouseArea {
        objectName: "textLinesMouse"
        parent: lineList
        anchors.fill: parent
        anchors.rightMargin: 14
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => {
            lineList.forceActiveFocus()
            const at = lineList.offsetAt(mouse.x, mouse.y)
            if (!(mouse.modifiers & Qt.ShiftModifier))
                lineList.anchorAt = at
            lineList.cursorAt = at
        }
        onPositionChanged: mouse => {
            if (mouse.y < 0)
                lineList.scrollBy(-lineList.rowHeight)
            else if (mouse.y > height)
                lineList.scrollBy(lineList.rowHeight)
            lineList.cursorAt = lineList.offsetAt(mouse.x, mouse.y)
        }
    }
}
