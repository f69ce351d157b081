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
                id: noticeBar
                width: parent.width
                // Wrapped, not elided: the end of the line says what to do.
                height: Math.max(26, notice.implicitHeight + 10)
                color: Theme.panel
                PlainText {
                    id: notice
                    objectName: "readOnlyNotice"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: parent.width - 24
                    wrapMode: Text.Wrap
                    text: view.editor ? view.editor.readOnlyNotice : ""
                    font.pixelSize: 11
                    color: Theme.warning
                }
            }
            Item {
                width: parent.width
                height: parent.height - noticeBar.height

                TextLines {
                    id: lineList
                    objectName: "largeTextLines"
                    scrollBarName: "largeTextScrollBar"
                    anchors.fill: parent
                    model: view.readOnly ? view.editor.lines : null
                    name: view.editor ? view.editor.shownPath : ""
                }
            }
        }
        // A paste refused, and why: the text stays as it was.
        Rectangle {
            id: refusalBar
            readonly property string refusal: view.editor ? view.editor.pasteRefusal : ""
            width: parent.width
            visible: refusal !== "" && !view.isMedia && !view.hasError && !view.readOnly
            height: visible ? Math.max(26, refusalText.implicitHeight + 10) : 0
            color: Theme.panel
            // Read as an alert, as every failure line is.
            FailureLine {
                id: refusalText
                objectName: "pasteRefusal"
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                text: refusalBar.refusal
                color: Theme.warning
            }
        }
        Flickable {
            id: scroller
            anchors.top: refusalBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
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
                // Its pastes are measured against its pieces (see the controller); a drop or a
                // text typed in at once is measured as in every field.
                readonly property bool judgesItsPaste: true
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
                // A change the controller makes in the view itself: the view keeps its text.
                function push(change) {
                    const outer = pushing
                    pushing = true
                    change()
                    pushing = outer
                }
                function pasteAt(from, to, selection) {
                    push(() => {
                        const after = view.editor.paste(textDocument, from, to, selection)
                        if (after >= 0)
                            cursorPosition = after
                    })
                }
                // The bus reads a line shown as pieces whole.
                function lineEdge(position, end) {
                    return view.editor ? view.editor.lineEdge(textDocument, position, end) : position
                }
                Connections {
                    target: view.editor
                    function onContentChanged() {
                        textArea.pull()
                    }
                }
                // Between two pieces of one line there is no character: Backspace and Delete
                // take the character beyond it, Home and End go to the line's edges, and the
                // clipboard and the window's selection get the text as the file holds it. A
                // paste is measured before the view takes it, and an undo takes back a key with
                // the cut into pieces it caused.
                Keys.onShortcutOverride: event => {
                    event.accepted = event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)
                        || event.matches(StandardKey.Paste) || event.matches(StandardKey.Undo)
                        || event.matches(StandardKey.Redo)
                }
                Keys.onPressed: event => {
                    if (!view.editor)
                        return
                    const none = selectionStart === selectionEnd
                    const plain = event.modifiers === Qt.NoModifier
                    if (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)) {
                        if (!none) {
                            view.editor.copyText(textDocument, selectionStart, selectionEnd)
                            if (event.matches(StandardKey.Cut))
                                remove(selectionStart, selectionEnd)
                        }
                    } else if (event.matches(StandardKey.Paste)) {
                        pasteAt(selectionStart, selectionEnd, false)
                    } else if (event.matches(StandardKey.Undo) || event.matches(StandardKey.Redo)) {
                        push(() => view.editor.undo(textDocument, event.matches(StandardKey.Redo)))
                    } else if (event.key === Qt.Key_Backspace && plain && none) {
                        if (!view.editor.removeAcross(textDocument, cursorPosition, false))
                            return
                    } else if (event.key === Qt.Key_Delete && plain && none) {
                        if (!view.editor.removeAcross(textDocument, cursorPosition, true))
                            return
                    } else if ((event.key === Qt.Key_End || event.key === Qt.Key_Home)
                               && (plain || event.modifiers === Qt.ShiftModifier)) {
                        const edge = view.editor.lineEdge(textDocument, cursorPosition, event.key === Qt.Key_End)
                        if (plain)
                            cursorPosition = edge
                        else
                            moveCursorSelection(edge, TextEdit.SelectCharacters)
                    } else {
                        return
                    }
                    event.accepted = true
                }
                onSelectionStartChanged: view.editor && view.editor.selectionChanged(textDocument, selectionStart, selectionEnd)
                onSelectionEndChanged: view.editor && view.editor.selectionChanged(textDocument, selectionStart, selectionEnd)
                onCursorRectangleChanged: scroller.ensureVisible(cursorRectangle)
                // The middle click pastes the window's selection where it falls, measured as
                // any paste is.
                Item {
                    anchors.fill: parent
                    TapHandler {
                        acceptedButtons: Qt.MiddleButton
                        gesturePolicy: TapHandler.WithinBounds
                        onTapped: (eventPoint, button) => {
                            const at = textArea.positionAt(eventPoint.position.x, eventPoint.position.y)
                            textArea.forceActiveFocus()
                            textArea.pasteAt(at, at, true)
                        }
                    }
                }
            }
        }
    }
}
