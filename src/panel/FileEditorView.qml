import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The file open in the middle pane: the header with the path, the unsaved mark, the agent's
// requests for a media file, the save confirmation, save, revert and close; below it the text
// editor, the read or write error, or the media preview.
Rectangle {
    id: view

    property FileEditorController editor: null
    // Whether the agent's requests are offered.
    property bool canAsk: true

    readonly property bool isMedia: editor ? editor.isMedia : false
    readonly property bool hasError: editor ? editor.loadError !== "" : false
    readonly property bool readOnly: editor ? editor.readOnly : false

    color: Theme.bg
    onEditorChanged: textArea.pull()

    Shortcut {
        enabled: view.visible && view.editor !== null && !view.isMedia
        sequence: StandardKey.Save
        onActivated: view.editor.save()
    }

    Rectangle {
        id: header
        width: parent.width
        height: 44
        color: Theme.panel
        Row {
            id: headerLine
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            layoutDirection: Qt.LeftToRight

            SymbolIcon {
                id: docIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "doc.text"
                pointSize: 11
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
            }
            PlainText {
                objectName: "editorPath"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, headerLine.width - docIcon.width - dirtyDot.width - tools.width - 18)
                text: view.editor ? view.editor.shownPath : ""
                font.family: "monospace"
                font.pixelSize: 11
                elide: Text.ElideMiddle
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
            Rectangle {
                id: dirtyDot
                objectName: "dirtyDot"
                anchors.verticalCenter: parent.verticalCenter
                visible: view.editor !== null && view.editor.isDirty
                width: visible ? 5 : 0
                height: 5
                radius: 2.5
                color: Theme.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: "Modifications non enregistrees"
            }
            Row {
                id: tools
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                PillButton {
                    objectName: "describeButton"
                    visible: view.canAsk && view.isMedia
                    symbol: "sparkle.magnifyingglass"
                    text: "Decrire"
                    help: "L'agent regarde (et ecoute) ce fichier et le decrit"
                    onClicked: view.editor.describe()
                }
                PillButton {
                    objectName: "timelineButton"
                    visible: view.canAsk && view.editor !== null && view.editor.isTimed
                    symbol: "timeline.selection"
                    text: "Chronologie"
                    help: "Le deroule horodate : quoi, et quand"
                    onClicked: view.editor.timeline()
                }
                Row {
                    objectName: "savedFlash"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    visible: opacity > 0
                    opacity: view.editor !== null && view.editor.savedFlash ? 1 : 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 150
                        }
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        pointSize: 9
                        color: Theme.success
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Enregistre"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.success
                    }
                }
                SaveButton {
                    objectName: "saveButton"
                    visible: !view.isMedia
                    dirty: view.editor !== null && view.editor.isDirty
                    enabled: view.editor !== null && view.editor.canSave
                    onClicked: view.editor.save()
                }
                IconButton {
                    objectName: "revertButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !view.isMedia
                    systemName: "arrow.uturn.backward"
                    size: 11
                    side: 24
                    help: "Annuler les modifications"
                    enabled: view.editor !== null && view.editor.isDirty
                    opacity: enabled ? 1 : 0.35
                    action: () => view.editor.revert()
                }
                IconButton {
                    objectName: "closeEditor"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    size: 11
                    side: 24
                    help: "Fermer l'editeur"
                    action: () => view.editor.close()
                }
            }
        }
    }
    Rectangle {
        id: divider
        y: header.height
        width: parent.width
        height: 1
        color: Theme.border
    }

    Item {
        id: body
        y: divider.y + 1
        width: parent.width
        height: parent.height - y

        Loader {
            anchors.fill: parent
            active: view.isMedia && view.visible
            sourceComponent: MediaPreview {
                kind: view.editor.kind
                url: view.editor.fileUrl
                refusal: view.editor.mediaRefusal
                pixelSize: view.editor.pixelSize
            }
        }
        Column {
            objectName: "editorError"
            visible: !view.isMedia && view.hasError
            anchors.centerIn: parent
            width: parent.width
            spacing: 9
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "exclamationmark.triangle"
                pointSize: 21
                color: Theme.warning
                opacity: 0.7
            }
            PlainText {
                width: parent.width
                leftPadding: 24
                rightPadding: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.editor ? view.editor.loadError : ""
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
        // A text too large for the text view, or with a line too long for it: its lines cut
        // into rows as wide as the pane, in a list that lays out only the rows in sight, under
        // a line that says why it cannot be edited. It scrolls by keyboard, selects with the
        // mouse (Ctrl+A: all) and copies with Ctrl+C.
        Column {
            objectName: "largeText"
            anchors.fill: parent
            visible: !view.isMedia && !view.hasError && view.readOnly
            Rectangle {
                width: parent.width
                height: 26
                color: Theme.panel
                PlainText {
                    objectName: "readOnlyNotice"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: parent.width - 24
                    elide: Text.ElideRight
                    text: view.editor ? view.editor.readOnlyNotice : ""
                    font.pixelSize: 11
                    color: Theme.warning
                }
            }
            Item {
                width: parent.width
                height: parent.height - 26

                ListView {
                    id: lineList
                    objectName: "largeTextLines"
                    anchors.fill: parent
                    clip: true
                    activeFocusOnTab: true
                    model: view.readOnly ? view.editor.lines : null
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    // No row is current: the current row would take the keys, and a row's own
                    // Ctrl+A and Ctrl+C know only its piece of the text.
                    currentIndex: -1
                    keyNavigationEnabled: false
                    onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
                    Accessible.role: Accessible.List
                    Accessible.name: view.editor ? view.editor.shownPath : ""

                    // The selection, as places in the whole text.
                    property int anchorAt: 0
                    property int cursorAt: 0
                    readonly property int selectionStart: Math.min(anchorAt, cursorAt)
                    readonly property int selectionEnd: Math.max(anchorAt, cursorAt)
                    readonly property real rowHeight: Math.max(1, metrics.height)
                    readonly property real textWidth: Math.max(0, width - 24)
                    readonly property int columns: Math.max(8, Math.floor(textWidth / Math.max(1, metrics.advanceWidth("0"))))

                    FontMetrics {
                        id: metrics
                        font.family: "monospace"
                        font.pixelSize: 13
                    }

                    // New rows for a new width, the first row in sight kept in sight.
                    function cut() {
                        if (!model || model.columns === columns)
                            return
                        const top = indexAt(6, contentY + 1)
                        const item = top >= 0 ? itemAtIndex(top) : null
                        const first = item ? item.start : 0
                        model.columns = columns
                        positionViewAtIndex(model.rowOf(first), ListView.Beginning)
                    }
                    onColumnsChanged: cut()
                    onModelChanged: {
                        anchorAt = 0
                        cursorAt = 0
                        cut()
                    }
                    // Another file read into the same rows starts unselected.
                    Connections {
                        target: lineList.model
                        function onTextChanged() {
                            lineList.anchorAt = 0
                            lineList.cursorAt = 0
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
                        objectName: "largeTextScrollBar"
                        policy: ScrollBar.AsNeeded
                    }
                    delegate: SelectableText {
                        id: row
                        required property string line
                        required property int start
                        x: 6
                        width: lineList.textWidth
                        text: line
                        selectByMouse: false
                        activeFocusOnPress: false
                        persistentSelection: true
                        // A row of characters wider than most (tabs, wide signs) goes on below.
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: "monospace"
                        font.pixelSize: 13
                        color: Theme.text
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
                }
                MouseArea {
                    objectName: "largeTextMouse"
                    anchors.fill: lineList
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
        }
        Flickable {
            id: scroller
            anchors.fill: parent
            visible: !view.isMedia && !view.hasError && !view.readOnly
            clip: true
            // Grows by steps: a new width lays the whole text out again, which a key in the
            // widest line would otherwise do each time.
            contentWidth: Math.max(Math.ceil((textArea.contentWidth + textArea.leftPadding + textArea.rightPadding) / 1024) * 1024, width)
            contentHeight: Math.max(textArea.contentHeight + textArea.topPadding + textArea.bottomPadding, height)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            // Keeps the cursor in sight as the user types or moves it.
            function ensureVisible(r) {
                // Not yet laid out: no place is in sight, and the text would start scrolled.
                if (width <= 0 || height <= 0)
                    return
                if (contentX >= r.x)
                    contentX = r.x
                else if (contentX + width <= r.x + r.width)
                    contentX = r.x + r.width - width
                if (contentY >= r.y)
                    contentY = r.y
                else if (contentY + height <= r.y + r.height)
                    contentY = r.y + r.height - height
            }
            // The plain-text element made editable: the file's text is never read as markup.
            SelectableText {
                id: textArea
                objectName: "editorText"
                width: scroller.contentWidth
                height: scroller.contentHeight
                readOnly: false
                activeFocusOnTab: true
                leftPadding: 6
                rightPadding: 6
                topPadding: 8
                bottomPadding: 8
                wrapMode: TextEdit.NoWrap
                font.family: "monospace"
                font.pixelSize: 13
                color: Theme.text
                persistentSelection: true
                Accessible.role: Accessible.EditableText
                Accessible.name: view.editor ? view.editor.path : ""
                // The text goes to the controller as the user types, and comes from it only when
                // the controller changes it (a load, a revert). The view holds the text with one
                // kind of line end, and a long line as pieces: the controller knows which line
                // end each line stands after, and joins the lines again into the file's text.
                property bool pushing: false
                property bool pulling: false
                onTextChanged: {
                    if (pulling || !view.editor || view.editor.readOnly)
                        return
                    // The controller's marks change the text too, within its own call.
                    const outer = pushing
                    pushing = true
                    view.editor.edited(textDocument)
                    pushing = outer
                }
                function pull() {
                    if (pushing)
                        return
                    pulling = true
                    const editable = view.editor !== null && !view.editor.readOnly
                    text = editable ? view.editor.editorText : ""
                    if (editable)
                        view.editor.showPieces(textDocument)
                    pulling = false
                }
                Component.onCompleted: pull()
                Connections {
                    target: view.editor
                    function onContentChanged() {
                        textArea.pull()
                    }
                }
                // Between two pieces of one line there is no character: Backspace and Delete
                // take the character beyond it, and the clipboard gets the text as the file
                // holds it.
                Keys.onShortcutOverride: event => {
                    event.accepted = event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)
                }
                Keys.onPressed: event => {
                    if (!view.editor)
                        return
                    const none = selectionStart === selectionEnd
                    if (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)) {
                        if (!none) {
                            view.editor.copyText(textDocument, selectionStart, selectionEnd)
                            if (event.matches(StandardKey.Cut))
                                remove(selectionStart, selectionEnd)
                        }
                    } else if (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier && none
                               && cursorPosition > 1 && view.editor.joinsBefore(textDocument, cursorPosition)) {
                        remove(cursorPosition - 2, cursorPosition - 1)
                    } else if (event.key === Qt.Key_Delete && event.modifiers === Qt.NoModifier && none
                               && view.editor.joinsAfter(textDocument, cursorPosition)) {
                        remove(cursorPosition + 1, cursorPosition + 2)
                    } else {
                        return
                    }
                    event.accepted = true
                }
                onCursorRectangleChanged: scroller.ensureVisible(cursorRectangle)
            }
        }
    }
}
